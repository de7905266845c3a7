#include "project/project_lock.h"

#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/text.h"
#include "tests/project/project_test_util.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

TEST(GameFolderLock, RefusesASecondHolderWithWhatRuns) {
  test::ProjectTempDir tmp;
  const fs::path game = tmp.path() / "kazvel";
  fs::create_directories(game);
  GameFolderLock first;
  ASSERT_EQ(first.take(game, u"Extracting the disc…", nullptr), FileLock::Result::Taken);

  GameFolderLock second;
  std::u16string message;
  EXPECT_EQ(second.take(game, u"Compiling the game…", &message), FileLock::Result::Busy);
  EXPECT_EQ(message, format(u"Another launcher is already working in this game folder, so this job was not "
                            u"started.\n\nIt runs: Extracting the disc… (process %u)\n\nOne job at a time "
                            u"changes a game folder. Try again once that one has finished.",
                            current_pid()));
  EXPECT_FALSE(second.held());

  // A note that says nothing usable leaves only the refusal itself.
  test::put_file(tmp.path() / "other" / "launcher.lock", "not a process\nsomething\n");
  EXPECT_EQ(game_folder_busy_text(tmp.path() / "other" / "launcher.lock").find(u"It runs"), std::u16string::npos);

  first.release();
  EXPECT_EQ(second.take(game, u"Compiling the game…", &message), FileLock::Result::Taken);
  EXPECT_EQ(test::file_bytes(game_folder_lock_path(game)), wide_to_utf8(format(u"%u\nCompiling the game…\n", current_pid())));
}

TEST(GameFolderLock, AFolderThatCannotHoldTheLockSaysWhy) {
  test::ProjectTempDir tmp;
  GameFolderLock lock;
  std::u16string message;
  EXPECT_EQ(lock.take(tmp.path() / "missing", u"Building…", &message), FileLock::Result::Failed);
  EXPECT_EQ(message.rfind(u"cannot lock ", 0), 0u);
  EXPECT_NE(message.find(u"No such file or directory"), std::u16string::npos);
}

}  // namespace
}  // namespace kvl
