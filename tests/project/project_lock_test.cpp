#include "project/project_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include "core/launcher_marks.h"
#include "core/platform.h"
#include "core/text.h"
#include "support/timed_fork.h"
#include "support/unprivileged_child.h"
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
  EXPECT_EQ(message.find(u"Remove"), std::u16string::npos);
}

// The holder writes its note anew while refused launchers read it: each of
// them finds a note that names the holder, never an empty file.
TEST(GameFolderLock, ARefusedLauncherAlwaysFindsTheHoldersNote) {
  test::ProjectTempDir tmp;
  const fs::path game = tmp.path() / "kazvel";
  fs::create_directories(game);
  GameFolderLock holder;
  ASSERT_EQ(holder.take(game, u"Extracting the disc…", nullptr), FileLock::Result::Taken);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 3000; ++i)
      holder.take(game, i % 2 ? u"Building the game…" : u"Extracting the disc from the image…", nullptr);
    done = true;
  });
  int reads = 0, without_note = 0;
  while (!done) {
    ++reads;
    if (game_folder_busy_text(game_folder_lock_path(game)).find(u"\n\nIt runs: ") == std::u16string::npos)
      ++without_note;
  }
  writer.join();
  EXPECT_EQ(without_note, 0) << reads << " reads";
}

// A lock file this user may not write still keeps a second launcher out; its
// holder cannot note itself, and what an earlier holder noted there, now
// gone, is not shown as running. One that cannot be used at all is named with
// what to do.
TEST(GameFolderLock, ALockFileThisUserMayNotWriteStillKeepsOthersOut) {
  test::ProjectTempDir tmp;
  const fs::path game = tmp.path() / "kazvel";
  const fs::path file = game_folder_lock_path(game);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string earlier = std::to_string(gone) + "\nBuilding the game…\n";
  test::put_file(file, earlier);
  fs::permissions(file, fs::perms(0444), fs::perm_options::replace);

  std::string report;
  EXPECT_EQ(test::run_without_privileges(
                [&](std::string& out) {
                  GameFolderLock first, second;
                  std::u16string message;
                  if (first.take(game, u"Compiling the game…", &message) != FileLock::Result::Taken) {
                    out = wide_to_utf8(message);
                    return 1;
                  }
                  if (second.take(game, u"Extracting the disc…", &message) != FileLock::Result::Busy) return 2;
                  out = wide_to_utf8(message);
                  return 0;
                },
                &report),
            0)
      << report;
  EXPECT_EQ(report,
            "Another launcher is already working in this game folder, so this job was not started.\n\nOne job at "
            "a time changes a game folder. Try again once that one has finished.");
  EXPECT_EQ(test::file_bytes(file), earlier);

  // The earlier holder's process number now belongs to another process
  // that lives (this one): that is still not who holds the lock.
  fs::permissions(file, fs::perms(0644), fs::perm_options::replace);
  const std::string reused = std::to_string(current_pid()) + "\nBuilding the game…\n";
  test::put_file(file, reused);
  fs::permissions(file, fs::perms(0444), fs::perm_options::replace);
  EXPECT_EQ(test::run_without_privileges(
                [&](std::string& out) {
                  GameFolderLock first, second;
                  std::u16string message;
                  if (first.take(game, u"Compiling the game…", &message) != FileLock::Result::Taken) return 1;
                  if (second.take(game, u"Extracting the disc…", &message) != FileLock::Result::Busy) return 2;
                  out = wide_to_utf8(message);
                  return 0;
                },
                &report),
            0)
      << report;
  EXPECT_EQ(report.find("It runs"), std::string::npos) << report;
  EXPECT_EQ(test::file_bytes(file), reused);

  fs::permissions(file, fs::perms::none, fs::perm_options::replace);
  EXPECT_EQ(test::run_without_privileges(
                [&](std::string& out) {
                  GameFolderLock lock;
                  std::u16string message;
                  const FileLock::Result taken = lock.take(game, u"Compiling the game…", &message);
                  out = wide_to_utf8(message);
                  return taken == FileLock::Result::Failed ? 0 : 1;
                },
                &report),
            0);
  EXPECT_EQ(report, "cannot lock " + file.string() + ": Permission denied. Remove " + file.string() +
                        " and try again.");
}

// A lock file that is a named pipe or a device, at its name or behind a
// link, is left alone: nothing opens it (a lock on a device would be one for
// the whole machine, which any other process may hold) and the job runs
// without the lock, as on a file system without locks. The player is told
// once what to remove, and nothing waits.
TEST(GameFolderLock, ALockFileThatIsNoFileIsLeftAloneAndTheJobRuns) {
  test::ProjectTempDir tmp;
  const fs::path pipe = tmp.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string what;
  } cases[] = {
      {"a named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "is a named pipe (FIFO)"},
      {"a link to a named pipe", [&](const fs::path& f) { fs::create_symlink(pipe, f); },
       "links to " + pipe.string() + ", which is a named pipe (FIFO)"},
      {"a link to a device", [](const fs::path& f) { fs::create_symlink("/dev/null", f); },
       "links to /dev/null, which is a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path game = tmp.path() / c.name, file = game_folder_lock_path(game);
    fs::create_directories(game);
    c.make(file);
    const fs::file_type kind = fs::symlink_status(file).type();
    std::chrono::milliseconds took{};
    const int code = test::run_forked_within(
        std::chrono::seconds(5),
        [&] {
          GameFolderLock lock;
          std::u16string message;
          if (lock.take(game, u"Building the game…", &message) != FileLock::Result::Taken || lock.guards()) return 1;
          if (wide_to_utf8(message) !=
              file.string() + " " + c.what + ", not a file, so jobs in " + game.string() +
                  " run without the lock: another launcher working in the same game folder is not kept out. "
                  "Remove " + file.string() + " to have the lock again.")
            return 2;
          lock.release();
          if (lock.take(game, u"Compiling the game…", &message) != FileLock::Result::Taken || !message.empty())
            return 3;
          return 0;
        },
        &took);
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(fs::symlink_status(file).type(), kind);
  }
}

// The job a launcher holds a game folder for is what its running mark says
// it runs, until the lock goes.
TEST(GameFolderLock, TheJobIsNotedInTheLaunchersMark) {
  test::ProjectTempDir tmp;
  const fs::path game = tmp.path() / "kazvel", marks = tmp.path() / "marks";
  fs::create_directories(game);
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    char byte = 'x';
    if (!mark_launcher_running(marks)) ::_exit(1);
    GameFolderLock lock;
    if (lock.take(game, u"Building the game…", nullptr) != FileLock::Result::Taken) ::_exit(1);
    if (::write(go[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) ::_exit(1);
    lock.release();
    if (::write(go[1], &byte, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char byte = 'x';
  ASSERT_EQ(::read(go[0], &byte, 1), 1);
  std::vector<RunningLauncher> others = other_running_launchers(marks);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].pid, static_cast<std::uint32_t>(child));
  EXPECT_EQ(others[0].job, u"Building the game… (" + path_text(game) + u")");
  ASSERT_EQ(::write(done[1], &byte, 1), 1);
  ASSERT_EQ(::read(go[0], &byte, 1), 1);
  others = other_running_launchers(marks);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].job, u"");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(other_running_launchers(marks).empty());
  for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
}

// On a share without a lock service every job still runs, and the first
// take of a folder says, once, that another launcher is then not kept out.
TEST(GameFolderLock, WithoutLocksJobsRunAndSaySoOnce) {
  test::ProjectTempDir tmp;
  const fs::path game = tmp.path() / "kazvel";
  fs::create_directories(game);
  const LockRefusal no_locks = [](const fs::path&) { return ENOLCK; };
  set_lock_refusal(&no_locks);
  GameFolderLock lock, other;
  std::u16string message;
  EXPECT_EQ(lock.take(game, u"Extracting the disc…", &message), FileLock::Result::Taken);
  EXPECT_FALSE(lock.guards());
  EXPECT_EQ(message, path_text(game) + u" cannot be locked on this file system (No locks available), so jobs there "
                                       u"run without the lock: another launcher working in the same game folder is "
                                       u"not kept out.");
  EXPECT_EQ(other.take(game, u"Building the game…", nullptr), FileLock::Result::Taken);
  lock.release();
  EXPECT_EQ(lock.take(game, u"Building the game…", &message), FileLock::Result::Taken);
  EXPECT_EQ(message, u"");
  set_lock_refusal(nullptr);
}

}  // namespace
}  // namespace kvl
