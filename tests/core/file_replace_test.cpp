// Placing new files and folders: a name is taken only when free, folders
// swap in one step, and what a killed process left is removed or put back.
#include "core/file_replace.h"

#include <gtest/gtest.h>

#include <string>

#include "core/platform.h"
#include "core/text.h"
#include "scratch_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Above any default pid_max, so no process has it.
constexpr const char* kGone = "4194305";

TEST(FileReplace, ANewFileTakesOnlyAFreeName) {
  test::ScratchDir dir;
  dir.write("src.bin", "new bytes");
  dir.write("taken.bin", "the player's");
  dir.write("empty.bin", "");
  std::u16string error;
  bool taken = false;
  EXPECT_TRUE(place_new_file(dir / "src.bin", dir / "free.bin", false, &error, &taken));
  EXPECT_EQ(test::read_bytes(dir / "free.bin"), "new bytes");
  EXPECT_FALSE(place_new_file(dir / "src.bin", dir / "taken.bin", true, &error, &taken));
  EXPECT_TRUE(taken);
  EXPECT_EQ(error, path_text(dir / "taken.bin") + u": a file of that name is already there");
  EXPECT_EQ(test::read_bytes(dir / "taken.bin"), "the player's");
  EXPECT_FALSE(place_new_file(dir / "src.bin", dir / "empty.bin", false, &error, &taken));
  EXPECT_TRUE(place_new_file(dir / "src.bin", dir / "empty.bin", true, &error, &taken));
  EXPECT_EQ(test::read_bytes(dir / "empty.bin"), "new bytes");
  // Nothing is left beside the names.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().native().front(), '.') << entry.path();
  }
}

TEST(FileReplace, FoldersSwapAndAKilledProcessesTemporariesAreTidied) {
  test::ScratchDir dir;
  dir.write("a/new.txt", "new");
  dir.write("b/old.txt", "old");
  std::u16string error;
  ASSERT_TRUE(exchange_paths(dir / "a", dir / "b", &error)) << wide_to_utf8(error);
  EXPECT_TRUE(fs::exists(dir / "b/new.txt"));
  EXPECT_TRUE(fs::exists(dir / "a/old.txt"));

  // A swap cut short moved "m" aside: it goes back. Other temporaries of a
  // process that is gone go; this process's stay.
  dir.write(std::string(".m.kvl-old-") + kGone + "/mod.txt", "old version");
  dir.write(std::string(".m.kvl-new-") + kGone + "/mod.txt", "half a copy");
  dir.write(std::string(".p.xdelta.kvl-part-") + kGone, "cut");
  dir.write(std::string(".q.kvl-old-") + kGone + "/x", "q aside");
  dir.write("q/x", "q whole");
  const fs::path mine = temporary_beside(dir / "r.xdelta", "part");
  dir.write(mine.filename().string(), "being written");
  remove_stale_temporaries(dir.path());
  EXPECT_EQ(test::read_bytes(dir / "m/mod.txt"), "old version");
  EXPECT_EQ(test::read_bytes(dir / "q/x"), "q whole");
  EXPECT_TRUE(fs::exists(mine));
  int dotted = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) dotted += entry.path().filename().native()[0] == '.';
  EXPECT_EQ(dotted, 1);
}

}  // namespace
}  // namespace kvl
