#include "core/file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/platform.h"
#include "core/text.h"
#include "support/unprivileged_child.h"
#include "tests/core/scratch_dir.h"

namespace kvl {
namespace {

using test::ScratchDir;
namespace fs = std::filesystem;

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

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

// A lock file this user may not write (left read-only, or another user's: a
// launcher once run with sudo made it) and one that is a symbolic link are
// locked for reading, a link followed: it still keeps a second holder out,
// and nothing is written through it. One that cannot be opened at all, or a
// link to nothing, says why.
TEST(FileLock, ALockFileThatCannotBeWrittenIsLockedForReading) {
  ScratchDir dir;
  put(dir.path() / "read-only.lock", "old note\n");
  fs::permissions(dir.path() / "read-only.lock", fs::perms(0444), fs::perm_options::replace);
  put(dir.path() / "others.lock", "old note\n");
  ASSERT_EQ(::chown((dir.path() / "others.lock").c_str(), 65534, 65534), 0);
  put(dir.path() / "target.lock", "old note\n");
  fs::create_symlink(dir.path() / "target.lock", dir.path() / "linked.lock");
  fs::create_directories(dir.path() / "moved" / "rom");
  fs::create_directory_symlink(dir.path() / "moved" / "rom", dir.path() / "rom");
  put(dir.path() / "unreadable.lock", "old note\n");
  fs::permissions(dir.path() / "unreadable.lock", fs::perms::none, fs::perm_options::replace);
  fs::create_symlink(dir.path() / "nothing", dir.path() / "dangling.lock");

  struct Case {
    const char* name;
    const char* locked_too;  // the same lock under its other name, when it has one
    const char* error;       // empty: taken
  };
  const Case cases[] = {
      {"read-only.lock", "", ""},
      {"others.lock", "", ""},
      {"linked.lock", "target.lock", ""},
      {"rom", "moved/rom", ""},
      {"unreadable.lock", "", "Permission denied"},
      {"dangling.lock", "", "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / c.name;
    std::string report;
    const int code = test::run_without_privileges(
        [&](std::string& out) {
          FileLock first;
          std::u16string error;
          const FileLock::Result taken = first.try_lock(file, &error);
          if (taken != FileLock::Result::Taken) {
            out = wide_to_utf8(error);
            return taken == FileLock::Result::Failed ? 1 : 2;
          }
          FileLock second, other_name;
          if (second.try_lock(file) != FileLock::Result::Busy) return 3;
          if (*c.locked_too && other_name.try_lock(dir.path() / c.locked_too) != FileLock::Result::Busy) return 4;
          if (first.write_note("12\nBuilding\n")) return 5;
          return 0;
        },
        &report);
    if (*c.error) {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(report, "cannot lock " + file.string() + ": " + c.error);
    } else {
      EXPECT_EQ(code, 0) << report;
    }
    if (fs::is_regular_file(file)) {
      EXPECT_EQ(bytes_of(file), "old note\n");
    }
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "moved" / "rom"));
}

// A network share without a lock service refuses every lock (ENOLCK, or
// EOPNOTSUPP, ENOSYS elsewhere). Asked to, the lock is then taken without
// keeping anyone out and says why; otherwise it fails as before. A lock that
// another holder has stays busy whatever was asked.
TEST(FileLock, WithoutALockServiceItIsTakenUnguardedOnlyWhenAsked) {
  ScratchDir dir;
  const fs::path file = dir.path() / "game.lock";
  for (const int refused : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
    SCOPED_TRACE(refused);
    const LockRefusal refusal = [refused](const fs::path&) { return refused; };
    set_lock_refusal(&refusal);
    const std::u16string reason = utf8_to_wide(std::strerror(refused));
    FileLock lock;
    std::u16string error;
    EXPECT_EQ(lock.try_lock(file, &error), FileLock::Result::Failed);
    EXPECT_EQ(error, u"cannot lock " + path_text(file) + u": " + reason);
    ASSERT_EQ(lock.try_lock(file, &error, FileLock::NoLocks::take_unguarded), FileLock::Result::Taken);
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(lock.guards());
    EXPECT_EQ(lock.unguarded_reason(), reason);
    FileLock other;
    EXPECT_EQ(other.try_lock(file, nullptr, FileLock::NoLocks::take_unguarded), FileLock::Result::Taken);
    set_lock_refusal(nullptr);
  }
  // Any other refusal is no missing lock service.
  const LockRefusal broken = [](const fs::path&) { return EIO; };
  set_lock_refusal(&broken);
  FileLock lock;
  EXPECT_EQ(lock.try_lock(file, nullptr, FileLock::NoLocks::take_unguarded), FileLock::Result::Failed);
  set_lock_refusal(nullptr);

  FileLock holder, second;
  ASSERT_EQ(holder.try_lock(file), FileLock::Result::Taken);
  EXPECT_TRUE(holder.guards());
  EXPECT_EQ(second.try_lock(file, nullptr, FileLock::NoLocks::take_unguarded), FileLock::Result::Busy);
}

// A child that another thread starts holds a copy of every descriptor until
// it reaches its program. A lock released meanwhile is free at once all the
// same, so a step that takes it right after does not find it busy.
TEST(FileLock, AReleasedLockIsFreeThoughAChildStillHoldsACopy) {
  ScratchDir dir;
  const fs::path file = dir.path() / "game.lock";
  FileLock first;
  ASSERT_EQ(first.try_lock(file), FileLock::Result::Taken);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(go[1]);
    char byte;
    ::_exit(::read(go[0], &byte, 1) < 0 ? 1 : 0);
  }
  ::close(go[0]);
  first.release();
  FileLock second;
  EXPECT_EQ(second.try_lock(file), FileLock::Result::Taken);
  ::close(go[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
}

// The note is written over the previous one and only then cut to its
// length: a shorter note leaves nothing of the longer one behind.
TEST(FileLock, ANoteReplacesThePreviousOneWhole) {
  ScratchDir dir;
  const fs::path file = dir.path() / "game.lock";
  FileLock lock;
  ASSERT_EQ(lock.try_lock(file), FileLock::Result::Taken);
  ASSERT_TRUE(lock.write_note("123\nExtracting the disc\n"));
  ASSERT_TRUE(lock.write_note("45\nBuild\n"));
  EXPECT_EQ(bytes_of(file), "45\nBuild\n");
}

}  // namespace
}  // namespace kvl
