#include "core/launcher_marks.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "core/file_lock.h"
#include "core/text.h"
#include "tests/core/scratch_dir.h"

namespace kvl {
namespace {

using test::ScratchDir;
namespace fs = std::filesystem;

// A launcher in a process of its own: it marks itself running in `marks`
// and stays until the end of the test. Without privileges, file permissions
// stop it as they stop a player (the tests run as root).
class MarkedChild {
 public:
  MarkedChild(const fs::path& marks, bool without_privileges) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (without_privileges) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[2] = {};
        if (::syscall(SYS_capset, &header, none) != 0) ::_exit(1);
      }
      std::u16string error;
      const std::string said = mark_launcher_running(marks, &error) ? "marked" : wide_to_utf8(error);
      if (::write(ready[1], said.data(), said.size()) <= 0) ::_exit(1);
      ::close(ready[1]);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    // Whatever the child meets, the test waits for it only so long.
    pollfd p{ready[0], POLLIN, 0};
    if (pid_ > 0 && ::poll(&p, 1, 10000) == 1) {
      char block[512];
      const ssize_t n = ::read(ready[0], block, sizeof block);
      if (n > 0) said_.assign(block, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
  }
  ~MarkedChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  const std::string& said() const { return said_; }

 private:
  pid_t pid_ = -1;
  std::string said_;
};

// Whatever stands at a mark's name, a starting launcher marks itself where
// every look at the marks finds it: only in a regular file at that very
// name, opened without following a link. Anything else there (a folder, a
// named pipe, a link to a file, to a pipe or to a device, a link to
// nothing, a file it may not open) is passed over and left as it was, and
// the search goes on to the next name.
TEST(LauncherMarks, ANameThatIsNoPlainFileIsPassedOverAndTheLauncherIsSeen) {
  ScratchDir dir;
  const fs::path target = dir.path() / "target.lock", pipe = dir.path() / "pipe";
  test::write_bytes(target, "12\nold note\n");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool without_privileges = false;
  } cases[] = {
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }},
      {"a named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"a link to a file", [&](const fs::path& f) { fs::create_symlink(target, f); }},
      {"a link to a named pipe", [&](const fs::path& f) { fs::create_symlink(pipe, f); }},
      // Never opened: nothing takes a lock on the device that other
      // processes of the machine could hold.
      {"a link to a device", [](const fs::path& f) { fs::create_symlink("/dev/null", f); }},
      {"a link to nothing", [&](const fs::path& f) { fs::create_symlink(dir.path() / "nothing", f); }},
      // Root opens a file of mode 000; a launcher without privileges cannot.
      {"a file it may not open",
       [](const fs::path& f) {
         test::write_bytes(f, "");
         fs::permissions(f, fs::perms::none, fs::perm_options::replace);
       },
       true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path marks = dir.path() / ("marks-" + std::to_string(round++));
    fs::create_directories(marks);
    const fs::path first = launcher_mark_file(marks, 0);
    c.make(first);
    const fs::file_type kind = fs::symlink_status(first).type();

    MarkedChild launcher(marks, c.without_privileges);
    EXPECT_EQ(launcher.said(), "marked");
    const std::vector<RunningLauncher> seen = other_running_launchers(marks);
    EXPECT_EQ(seen.size(), 1u);
    if (!seen.empty()) {
      EXPECT_EQ(seen[0].pid, launcher.pid());
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(launcher_mark_file(marks, 1))));
    EXPECT_EQ(fs::symlink_status(first).type(), kind);
  }
  EXPECT_EQ(test::read_bytes(target), "12\nold note\n");
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// With every name taken by something else, no mark is taken, and the
// launcher is told why.
TEST(LauncherMarks, NoNameLeftTellsWhy) {
  ScratchDir dir;
  const fs::path marks = dir.path() / "marks";
  fs::create_directories(marks);
  for (int slot = 0; slot < kLauncherMarkSlots; ++slot) fs::create_directory(launcher_mark_file(marks, slot));
  MarkedChild launcher(marks, false);
  EXPECT_EQ(launcher.said(), "cannot lock " + launcher_mark_file(marks, kLauncherMarkSlots - 1).string() +
                                 ": it is a folder, not a file");
  EXPECT_TRUE(other_running_launchers(marks).empty());
}

// A file system without a lock service refuses every slot alike: the search
// stops at the first, not leaving a file in each of the others.
TEST(LauncherMarks, AFileSystemWithoutLocksEndsTheSearchAtOnce) {
  ScratchDir dir;
  const fs::path marks = dir.path() / "marks";
  const LockRefusal no_locks = [](const fs::path&) { return ENOLCK; };
  set_lock_refusal(&no_locks);
  MarkedChild launcher(marks, false);
  set_lock_refusal(nullptr);
  EXPECT_EQ(launcher.said(), "cannot lock " + launcher_mark_file(marks, 0).string() + ": No locks available");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(marks)) ++files;
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace kvl
