#include "core/file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/core/scratch_dir.h"

namespace kvl {
namespace {

using test::ScratchDir;

TEST(FileLock, OneHolderAtATimeAndFreedWithItsHolder) {
  ScratchDir dir;
  const auto file = dir.path() / "game.lock";
  FileLock first;
  ASSERT_EQ(first.try_lock(file), FileLock::Result::Taken);
  FileLock second;
  EXPECT_EQ(second.try_lock(file), FileLock::Result::Busy);
  first.release();
  EXPECT_EQ(second.try_lock(file), FileLock::Result::Taken);

  // A holder that dies without a word frees the lock.
  const pid_t child = ::fork();
  if (child == 0) {
    FileLock held;
    _exit(held.try_lock(file) == FileLock::Result::Busy ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  second.release();
  const pid_t killed = ::fork();
  if (killed == 0) {
    FileLock held;
    if (held.try_lock(file) != FileLock::Result::Taken) _exit(1);
    ::pause();
    _exit(0);
  }
  FileLock third;
  bool seen_busy = false;
  for (int i = 0; i < 2500 && !seen_busy; ++i) {
    seen_busy = third.try_lock(file) == FileLock::Result::Busy;
    third.release();
    if (!seen_busy) ::usleep(2000);
  }
  EXPECT_TRUE(seen_busy);
  ::kill(killed, SIGKILL);
  ::waitpid(killed, &status, 0);
  EXPECT_EQ(third.try_lock(file), FileLock::Result::Taken);
}

TEST(FileLock, AFileThatCannotBeHadSaysWhy) {
  ScratchDir dir;
  FileLock lock;
  std::u16string error;
  EXPECT_EQ(lock.try_lock(dir.path() / "missing" / "x.lock", &error), FileLock::Result::Failed);
  EXPECT_NE(error.find(u"cannot lock "), std::u16string::npos);
  EXPECT_FALSE(lock.held());
}

TEST(FileLock, AFolderIsLockedAsItIsAndKeepsNoFile) {
  ScratchDir dir;
  const auto folder = dir.path() / "rom";
  std::filesystem::create_directories(folder);
  FileLock first, second;
  ASSERT_EQ(first.try_lock(folder), FileLock::Result::Taken);
  EXPECT_EQ(second.try_lock(folder), FileLock::Result::Busy);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  first.release();
  EXPECT_EQ(second.try_lock(folder), FileLock::Result::Taken);
}

}  // namespace
}  // namespace kvl
