#include "core/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/platform.h"
#include "core/text.h"
#include "support/timed_fork.h"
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
  fs::create_directory_symlink("../unmounted/rom", dir.path() / "moved" / "unmounted-rom");
  fs::create_directories(dir.path() / "roots-rom");
  fs::permissions(dir.path() / "roots-rom", fs::perms(0700), fs::perm_options::replace);
  ASSERT_EQ(::chown((dir.path() / "roots-rom").c_str(), 65534, 65534), 0);

  struct Case {
    const char* name;
    const char* locked_too;  // the same lock under its other name, when it has one
    std::string error;       // empty: taken
    bool permission;         // the failure is a refused permission
  };
  const Case cases[] = {
      {"read-only.lock", "", "", false},
      {"others.lock", "", "", false},
      {"linked.lock", "target.lock", "", false},
      {"rom", "moved/rom", "", false},
      {"unreadable.lock", "", "Permission denied", true},
      {"roots-rom", "", "Permission denied", true},
      {"dangling.lock", "", "it links to " + (dir.path() / "nothing").string() + ", which is missing", false},
      {"moved/unmounted-rom", "", "it links to " + (dir.path() / "unmounted" / "rom").string() + ", which is missing",
       false},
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
            if (first.refused_permission() != c.permission) return 6;
            return taken == FileLock::Result::Failed ? 1 : 2;
          }
          FileLock second, other_name;
          if (second.try_lock(file) != FileLock::Result::Busy) return 3;
          if (*c.locked_too && other_name.try_lock(dir.path() / c.locked_too) != FileLock::Result::Busy) return 4;
          if (first.write_note("12\nBuilding\n")) return 5;
          return 0;
        },
        &report);
    if (!c.error.empty()) {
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
// length: a shorter note leaves nothing of the longer one behind, and at no
// moment is the file empty. A holder that may not grow any file (a full
// disk, a size limit) cannot write its note, and the previous one stays
// whole: had the file been emptied first, it would be empty now.
TEST(FileLock, ANoteReplacesThePreviousOneWhole) {
  ScratchDir dir;
  const fs::path file = dir.path() / "game.lock";
  FileLock lock;
  ASSERT_EQ(lock.try_lock(file), FileLock::Result::Taken);
  ASSERT_TRUE(lock.write_note("123\nExtracting the disc\n"));
  ASSERT_TRUE(lock.write_note("45\nBuild\n"));
  EXPECT_EQ(bytes_of(file), "45\nBuild\n");
  lock.release();

  const int code = test::run_forked_within(std::chrono::seconds(10), [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &none) != 0) return 2;
    FileLock holder;
    if (holder.try_lock(file) != FileLock::Result::Taken) return 3;
    return holder.write_note("678\nCompiling the game\n") ? 4 : 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(bytes_of(file), "45\nBuild\n");
}

// Whoever can put something in a lock file's place makes a reader of its
// note neither wait nor grow: a named pipe that a writer keeps open (a read
// would wait for the writer to go), a link to an endless device, a folder.
// A regular file gives at most the longest note. Nothing here takes a lock,
// so no other process of the machine has a say.
TEST(FileLock, ANoteIsReadOnlyFromARegularFileAndBounded) {
  ScratchDir dir;
  const fs::path pipe = dir.path() / "pipe.lock", zero = dir.path() / "zero.lock", big = dir.path() / "big.lock";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);
  put(big, "12\n" + std::string(3 * kLongestLockNote, 'x'));
  const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);

  std::chrono::milliseconds took{};
  const int code = test::run_forked_within(
      std::chrono::seconds(5),
      [&] {
        std::string note = "stale";
        for (const fs::path& file : {pipe, zero, dir.path(), dir.path() / "missing.lock"}) {
          if (read_lock_note(file, &note) || !note.empty()) return 1;
        }
        if (!read_lock_note(big, &note) || note.size() != kLongestLockNote || note.rfind("12\nxxx", 0) != 0) return 2;
        return 0;
      },
      &took);
  ::close(writer);
  EXPECT_EQ(code, 0);
  EXPECT_LT(took, std::chrono::seconds(1));
}

// A lock file that is no file, at its name or behind a link, is never
// opened: a device is one file for the whole machine, whose lock any
// process may hold, and a named pipe may be another program's. The lock
// fails and names it, or where asked for is taken without keeping anyone
// out, and the thing stays as it was. A pipe that nobody opened for reading
// refuses a writer that will not wait: that shows it was not opened.
TEST(FileLock, APipeOrADeviceIsNeverOpened) {
  ScratchDir dir;
  const fs::path pipe = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(pipe, dir.path() / "to-pipe.lock");
  fs::create_symlink("/dev/null", dir.path() / "to-device.lock");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.lock").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string what;
  } cases[] = {
      {"pipe.lock", "is a named pipe (FIFO)"},
      {"to-pipe.lock", "links to " + pipe.string() + ", which is a named pipe (FIFO)"},
      {"to-device.lock", "links to /dev/null, which is a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / c.name;
    const fs::file_type kind = fs::symlink_status(file).type();
    std::chrono::milliseconds took{};
    const int code = test::run_forked_within(
        std::chrono::seconds(5),
        [&] {
          FileLock lock;
          std::u16string error;
          if (lock.try_lock(file, &error) != FileLock::Result::Failed || lock.held()) return 1;
          if (error != u"cannot lock " + path_text(file) + u": it " + utf8_to_wide(c.what) + u", not a file") return 2;
          if (lock.try_lock(file, &error, FileLock::NoLocks::take_unguarded) != FileLock::Result::Taken) return 3;
          if (!lock.held() || lock.guards() || lock.write_note("12\n")) return 4;
          if (lock.no_file() != path_text(file) + u" " + utf8_to_wide(c.what) + u", not a file") return 5;
          const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (writer >= 0 || errno != ENXIO) return 6;
          const int own_writer = ::open((dir.path() / "pipe.lock").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (own_writer >= 0 || errno != ENXIO) return 7;
          lock.release();
          return lock.held() || !lock.no_file().empty() ? 8 : 0;
        },
        &took);
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(fs::symlink_status(file).type(), kind);
  }
}

// The process that holds a lock is known by what its own descriptors hold:
// not the process that merely has the file open, nor one whose lock is gone.
TEST(FileLock, TheHolderIsTheProcessThatHoldsTheLockNow) {
  ScratchDir dir;
  const fs::path file = dir.path() / "game.lock";
  FileLock mine;
  ASSERT_EQ(mine.try_lock(file), FileLock::Result::Taken);
  EXPECT_TRUE(lock_held_by(file, current_pid()));
  mine.release();
  EXPECT_FALSE(lock_held_by(file, current_pid()));

  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(go[0]);
    FileLock held;
    if (held.try_lock(file) != FileLock::Result::Taken) ::_exit(1);
    char byte = 'x';
    if (::write(go[1], &byte, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(go[1]);
  char byte = 0;
  ASSERT_EQ(::read(go[0], &byte, 1), 1);
  ::close(go[0]);
  FileLock refused;
  EXPECT_EQ(refused.try_lock(file), FileLock::Result::Busy);
  std::FILE* open_here = std::fopen(file.c_str(), "r");  // open, but no lock
  EXPECT_TRUE(lock_held_by(file, static_cast<std::uint32_t>(child)));
  EXPECT_FALSE(lock_held_by(file, current_pid()));
  EXPECT_FALSE(lock_held_by(dir.path() / "other.lock", static_cast<std::uint32_t>(child)));
  if (open_here) std::fclose(open_here);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(lock_held_by(file, static_cast<std::uint32_t>(child)));
}

}  // namespace
}  // namespace kvl
