// A project as the launcher lays it down and then reads it: the built launcher
// makes the project root from its package, the launcher state opens the game
// folder it wrote, the disc is extracted with the values the game folder
// expects, and the status follows each step.
#include "core/digest.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "project/disc_extract.h"
#include "project/launcher_state.h"
#include "project/project.h"
#include "tests/project/project_test_util.h"
#include "tests/project/synthetic_disc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

namespace kvl {
namespace {

namespace fs = std::filesystem;

// The launcher copied beside a package, run in its command-line mode with a
// time limit; its output when it fails.
std::string make_project(const fs::path& package, const fs::path& root) {
  const fs::path exe = package / fs::path(KVL_LAUNCHER_EXE).filename();
  std::error_code ec;
  fs::copy_file(KVL_LAUNCHER_EXE, exe, fs::copy_options::overwrite_existing, ec);
  std::string output;
  int code = -1;
  bool timed_out = false;
  if (!run_capture(path_text(exe), {u"--make-project", path_text(root)}, &output, &code, 60000, &timed_out))
    return "the launcher did not start";
  if (timed_out) return "the launcher ran past its time limit";
  return code == 0 ? std::string() : "exit code " + std::to_string(code) + ": " + output;
}

// The game folder's CMakeLists.txt as the launcher wrote it, with the
// expected digest replaced, the way a release sets its own build's value.
void expect_digest(const fs::path& cmake_lists, const std::string& sha1) {
  std::string text = test::file_bytes(cmake_lists);
  const std::size_t at = text.find("DOL_SHA1 ");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at + 9, 40, sha1);
  test::put_file(cmake_lists, text);
}

TEST(ProjectFlow, MadeProjectOpensAndFollowsTheExtractedDisc) {
  test::ProjectTempDir tmp;
  test::put_package(tmp / "package");
  const fs::path root = tmp / "My Games ü";
  ASSERT_EQ(make_project(tmp / "package", root), "");
  ASSERT_TRUE(is_project_root(root));

  LauncherState state;
  state.open_project(root, u"");
  ASSERT_TRUE(state.project.has_value());
  const Project& project = *state.project;
  EXPECT_EQ(wide_to_utf8(project.game), "kazvel");
  EXPECT_TRUE(project.is_ready());
  EXPECT_EQ(wide_to_utf8(project.disc_id()), "GKVEQZ");
  const ProjectStatus& status = state.status;
  EXPECT_FALSE(status.dol_present);
  EXPECT_FALSE(status.dol_matches);
  EXPECT_FALSE(status.built);
  EXPECT_EQ(status.expected_sha1.size(), 40u);

  test::SyntheticDisc disc;
  disc.disc_id = "GKVEQZ";
  disc.files = {{"audio/bgm 01.adp", 5000, {}}, {"dir/empty.bin", 0, {}}, {"opening.bnr", 6496, {}}};
  disc.build();
  const fs::path image = tmp / "Kazvel (USA).iso";
  disc.write_iso(image);
  const std::u16string sha1 = sha1_hex(disc.dol().data(), disc.dol().size());
  // The setup flow's request: the project's disc folder and expected values.
  auto extract = [&] {
    return extract_disc({image, project.disc_dir(), project.disc_id(), project.expected_dol_sha1()}, {}, nullptr);
  };

  // The template's digest names another build: nothing is extracted.
  ExtractResult result = extract();
  EXPECT_FALSE(result.ok);
  EXPECT_NE(wide_to_utf8(result.error).find("is not the supported build"), std::string::npos)
      << wide_to_utf8(result.error);
  EXPECT_FALSE(fs::exists(project.disc_dir()));
  state.refresh_status();
  EXPECT_FALSE(status.dol_present);

  // Written in capitals, as a hand-edited file may hold it.
  std::string upper = wide_to_utf8(sha1);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  expect_digest(project.cmake_lists_path(), upper);
  EXPECT_EQ(project.expected_dol_sha1(), sha1);
  result = extract();
  ASSERT_TRUE(result.ok) << wide_to_utf8(result.error);
  EXPECT_EQ(result.dol_sha1, sha1);
  state.refresh_status();
  EXPECT_TRUE(status.dol_present);
  EXPECT_TRUE(status.dol_matches);
  EXPECT_EQ(status.actual_sha1, sha1);
  EXPECT_EQ(status.expected_sha1, sha1);
  EXPECT_FALSE(status.built);
  EXPECT_FALSE(status.mods_stale);

  // Making the project again over it keeps the game folder and the disc.
  ASSERT_EQ(make_project(tmp / "package", root), "");
  state.select_game(u"kazvel");
  EXPECT_TRUE(status.dol_matches);
  EXPECT_FALSE(status.built);
  EXPECT_TRUE(fs::is_regular_file(state.project->disc_manifest_path()));
}

}  // namespace
}  // namespace kvl
