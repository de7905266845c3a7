/*
 * Tests make_project_from, which finds the package (a dolforge folder and tools/extract_disc.py)
 * at or above the given start folder and writes the game templates, a copy of the recompiler, the
 * tools and a mods folder under a root. A later run keeps edited files, writes missing ones again
 * and otherwise changes nothing. A failed run takes back only what it wrote, including folders it
 * created, and leaves no partial copy. snapshot turns a tree into a comparable map so "unchanged"
 * can be checked down to write times.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "core/platform.h"
#include "core/text.h"
#include "project/project.h"
#include "project/project_writer.h"
#include "project/templates.h"
#include "project_test_util.h"

namespace kvl {
namespace {

using test::file_bytes;
using test::ProjectTempDir;
using test::put_file;
using test::put_package;

// Every file under a folder with its bytes and write time, to tell "nothing changed".
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& root) {
  // Keys are paths relative to root, so two snapshots of the same tree compare equal wherever it
  // lies.
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    if (entry.is_regular_file()) {
      files[rel] = {file_bytes(entry.path()), entry.last_write_time()};
    } else {
      // Folders get a fixed placeholder and a default time, so a folder added or removed still
      // changes the map while its own time is ignored.
      files[rel] = {"<dir>", {}};
    }
  }
  return files;
}

// The package lives in one temp folder and the root in another; the root itself does not exist
// before make runs.
class MakeProject : public ::testing::Test {
 protected:
  ProjectTempDir package;
  ProjectTempDir work;
  fs::path root = work / "root";
  void SetUp() override { put_package(package.path()); }
  // The search starts at bin below the package folder and must find the package by walking up.
  bool make(std::u16string* error = nullptr) { return make_project_from(package / "bin", root, error); }
};

TEST_F(MakeProject, EmptyRootGetsEverything) {
  std::u16string error;
  ASSERT_TRUE(make(&error)) << wide_to_utf8(error);
  for (const GameTemplate& t : project_templates()) {
    const fs::path dir = root / to_path(t.folder);
    EXPECT_TRUE(fs::is_directory(dir / "analysis"));
    // Each template file must match its text byte for byte, in every game folder.
    for (const TemplateFile& f : t.files) EXPECT_EQ(file_bytes(dir / to_path(f.path)), f.text) << dir;
  }
  EXPECT_EQ(file_bytes(root / "dolforge" / "src" / "runtime.cpp"), "int main() {}\n");
  EXPECT_EQ(file_bytes(root / "tools" / "extract_disc.py"), "print('extract')\n");
  EXPECT_EQ(file_bytes(root / "tools" / "setup.sh"), "#!/bin/sh\n");
  EXPECT_TRUE(fs::is_directory(root / "mods"));
  // No dolforge.partial is left behind once the run succeeds.
  EXPECT_FALSE(fs::exists(root / "dolforge.partial"));
  EXPECT_TRUE(Project(root, u"kazvel").is_ready());
  // The written names table ends without a line feed.
  const std::string names = file_bytes(root / "kazvel" / "recomp" / "names.txt");
  // The last 16 characters are the final entry with no line feed after it.
  EXPECT_EQ(names.substr(names.size() - 16), "800E48E4 OSPanic");
}

TEST_F(MakeProject, SecondRunChangesNothing) {
  ASSERT_TRUE(make());
  const auto before = snapshot(root);
  ASSERT_TRUE(make());
  // The snapshots include write times, so rewriting a file with the same bytes would also fail
  // this check.
  EXPECT_EQ(snapshot(root), before);
}

TEST_F(MakeProject, EditedFileKeptDeletedFileWrittenAgain) {
  ASSERT_TRUE(make());
  put_file(root / "kazvel" / "recomp" / "names.txt", "mine");
  fs::remove(root / "kazvel" / "recomp" / "idle.txt");
  ASSERT_TRUE(make());
  EXPECT_EQ(file_bytes(root / "kazvel" / "recomp" / "names.txt"), "mine");
  // The removed file comes back with the first template's file at index 2, while the edited
  // names.txt is kept.
  EXPECT_EQ(file_bytes(root / "kazvel" / "recomp" / "idle.txt"), project_templates()[0].files[2].text);
}

TEST_F(MakeProject, SomethingInTheWayOfAGameFolder) {
  // The obstacle is tried once as a folder named like a game and once as a plain file at a game
  // folder's name.
  for (const bool as_file : {false, true}) {
    ProjectTempDir again;
    // Each pass gets its own new root, so the first pass leaves nothing behind for the second.
    root = again / "root";
    if (as_file) {
      put_file(root / "bdr3", "a file");
    } else {
      fs::create_directories(root / "kazvel2");
    }
    const fs::path in_the_way = root / (as_file ? "bdr3" : "kazvel2");
    std::u16string error;
    EXPECT_FALSE(make(&error));
    EXPECT_EQ(error, path_text(in_the_way) +
                         u" is already there and is not a game folder. Choose an empty folder, or one the "
                         u"launcher set up before.");
    // The game folder written before it is taken back with the attempt.
    EXPECT_FALSE(fs::exists(root / "kazvel"));
  }
}

// A failed attempt takes back exactly what it wrote: the player's files, a
// game folder that was there (with an edited table) and every folder that
// existed stay as they were; the files added to them go.
TEST_F(MakeProject, AFailedAttemptLeavesWhatWasThereAndNothingElse) {
  put_file(root / "notes.txt", "mine");
  put_file(root / "kazvel" / "CMakeLists.txt", "my own\n");
  put_file(root / "kazvel" / "recomp" / "names.txt", "edited");
  fs::create_directories(root / "mods");
  // A plain file at the bdr4 folder's name makes the run fail after other game folders were
  // already handled.
  put_file(root / "bdr4", "a file in the way");
  const auto before = snapshot(root);
  std::u16string error;
  EXPECT_FALSE(make(&error));
  EXPECT_NE(error.find(u"is already there"), std::u16string::npos) << wide_to_utf8(error);
  // Equal snapshots, times included, mean the edited table, the player's CMakeLists.txt and the
  // notes were not even rewritten.
  EXPECT_EQ(snapshot(root), before);
  // Once the way is clear, the next attempt writes everything.
  fs::remove(root / "bdr4");
  ASSERT_TRUE(make(&error)) << wide_to_utf8(error);
  // A successful run still keeps the edited names table.
  EXPECT_EQ(file_bytes(root / "kazvel" / "recomp" / "names.txt"), "edited");
}

// A failure late in the attempt (the recompiler cannot be copied) removes
// the root and the parents the attempt created, and no stale copy stays.
TEST_F(MakeProject, ALateFailureRemovesTheFoldersItCreated) {
  // A named pipe inside the package's dolforge folder makes the copy fail, after the earlier steps
  // have written their files.
  ASSERT_EQ(::mkfifo((package / "dolforge" / "pipe").c_str(), 0600), 0);
  // Three levels are missing here; all of them must be gone afterwards, while work, which existed,
  // stays.
  root = work / "new" / "deeper" / "root";
  std::u16string error;
  EXPECT_FALSE(make(&error));
  EXPECT_EQ(error.rfind(u"Could not copy the recompiler: ", 0), 0u) << wide_to_utf8(error);
  EXPECT_FALSE(fs::exists(work / "new"));
  EXPECT_TRUE(fs::is_directory(work.path()));
}

TEST_F(MakeProject, DolforgeFileAcceptedWithoutCopy) {
  // A plain file already named dolforge is accepted and left as it was, but the project cannot be
  // ready without the folder.
  put_file(root / "dolforge", "not a folder");
  ASSERT_TRUE(make());
  EXPECT_EQ(file_bytes(root / "dolforge"), "not a folder");
  EXPECT_FALSE(Project(root, u"kazvel").is_ready());
}

TEST_F(MakeProject, PackageWithoutSetupScript) {
  // setup.sh is optional: without it the run succeeds and copies only extract_disc.py.
  fs::remove(package / "tools" / "setup.sh");
  ASSERT_TRUE(make());
  EXPECT_TRUE(fs::exists(root / "tools" / "extract_disc.py"));
  EXPECT_FALSE(fs::exists(root / "tools" / "setup.sh"));
}

TEST_F(MakeProject, PackageFoundByWalkingUp) {
  // The start folder is two levels below the package, and neither level exists.
  EXPECT_TRUE(make_project_from(package / "a" / "b", root));
}

TEST_F(MakeProject, PackageIsTheRootItself) {
  // When the package folder is also the root, the run must succeed and leave a ready project.
  ASSERT_TRUE(make_project_from(package.path(), package.path()));
  EXPECT_TRUE(Project(package.path(), u"kazvel").is_ready());
}

TEST_F(MakeProject, NoPackageFailsBeforeCreatingTheRoot) {
  ProjectTempDir empty;
  std::u16string error;
  // Without a package the run stops before anything is created, so the root never appears.
  EXPECT_FALSE(make_project_from(empty / "x", root, &error));
  EXPECT_EQ(error, u"No dolforge folder and tools/extract_disc.py were found beside the launcher, so the game "
                   u"cannot be built. Unzip the whole package, not just the executable.");
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(MakeProject, RootThatCannotBeCreated) {
  // A plain file in the parent path makes creating the root fail; the message starts with the
  // root's path.
  put_file(work / "file", "x");
  root = work / "file" / "root";
  std::u16string error;
  EXPECT_FALSE(make(&error));
  EXPECT_EQ(error.rfind(u"Could not create " + path_text(root) + u": ", 0), 0u) << wide_to_utf8(error);
}

TEST_F(MakeProject, LeftoverPartialCopyIsReplaced) {
  // A stale dolforge.partial is thrown away rather than reused, so its file never reaches
  // dolforge.
  put_file(root / "dolforge.partial" / "stale.txt", "cut short");
  ASSERT_TRUE(make());
  EXPECT_FALSE(fs::exists(root / "dolforge.partial"));
  EXPECT_FALSE(fs::exists(root / "dolforge" / "stale.txt"));
  EXPECT_TRUE(fs::exists(root / "dolforge" / "CMakeLists.txt"));
}

}  // namespace
}  // namespace kvl
