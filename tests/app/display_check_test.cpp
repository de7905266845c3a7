// A display that cannot be reached: SDL would quietly take its offscreen
// driver and the launcher would run on with no window. The real launcher must
// name the display on standard error and end with 1 at once; the driver rule
// itself is checked in-process.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/display_check.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "project/fetch_test_util.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "tests/app/launcher_child.h"

namespace kvl {
namespace {

using test::read_bytes;

TEST(DisplayCheck, DriversThatShowNothingAreRefusedUnlessAskedFor) {
  test::EnvGuard env;
  env.set("SDL_VIDEODRIVER", std::nullopt);
  env.set("DISPLAY", ":99");
  env.set("WAYLAND_DISPLAY", std::nullopt);
  const struct {
    const char* driver;
    bool shows;
  } rows[] = {{"x11", true}, {"wayland", true}, {"KMSDRM", true}, {"offscreen", false}, {"dummy", false},
              {"Offscreen", false}};
  for (const auto& row : rows) {
    std::u16string error;
    EXPECT_EQ(video_driver_shows_window(row.driver, &error), row.shows) << row.driver;
    if (!row.shows) {
      EXPECT_EQ(error,
                u"could not open the display DISPLAY=:99: no window system answers there. Start the launcher "
                u"from a desktop session, or point DISPLAY or WAYLAND_DISPLAY at a running one.");
    }
  }
  env.set("WAYLAND_DISPLAY", "wayland-7");
  std::u16string error;
  EXPECT_FALSE(video_driver_shows_window("offscreen", &error));
  EXPECT_EQ(error.rfind(u"could not open the display DISPLAY=:99 or WAYLAND_DISPLAY=wayland-7: ", 0), 0u)
      << wide_to_utf8(error);
  // The tests' own choice of driver is taken as asked.
  env.set("SDL_VIDEODRIVER", "dummy");
  EXPECT_TRUE(video_driver_shows_window("dummy", &error));
  EXPECT_TRUE(display_named(&error));
  env.set("SDL_VIDEODRIVER", std::nullopt);
  env.set("DISPLAY", std::nullopt);
  env.set("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_FALSE(display_named(&error));
}

// A display number that no server holds.
int free_display() {
  for (int n = 400 + static_cast<int>(::getpid() % 200); n < 700; ++n) {
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
        !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
      return n;
    }
  }
  return -1;
}

TEST(DisplayCheck, TheLauncherEndsAtOnceWhenTheDisplayCannotBeOpened) {
  test::TempDir temp;
  // A copy in a folder of its own, so nothing it might write lands in the build.
  const fs::path exe = temp / "launcher" / fs::path(KVL_LAUNCHER_EXE).filename();
  fs::create_directories(exe.parent_path());
  fs::copy_file(KVL_LAUNCHER_EXE, exe);
  // Stand-ins that note being run: nothing may be fetched, and no message
  // box helper started.
  const fs::path ran = temp / "ran.txt";
  for (const char* tool : {"curl", "zenity", "kdialog"}) {
    test::put_script(temp / "bin" / tool,
                     std::string("#!/bin/sh\necho ") + tool + " >> '" + ran.string() + "'\nexit 1\n");
  }
  const int display = free_display();
  ASSERT_GE(display, 0);
  const std::string x_display = ":" + std::to_string(display);
  const std::string wayland = "kvl-missing-" + std::to_string(::getpid());

  const struct {
    std::optional<std::string> display, wayland;
    std::string named;
  } rows[] = {{x_display, std::nullopt, "DISPLAY=" + x_display},
              {std::nullopt, wayland, "WAYLAND_DISPLAY=" + wayland},
              {x_display, wayland, "DISPLAY=" + x_display + " or WAYLAND_DISPLAY=" + wayland}};
  for (const auto& row : rows) {
    test::EnvGuard env;
    env.set("SDL_VIDEODRIVER", std::nullopt);
    env.set("DISPLAY", row.display);
    env.set("WAYLAND_DISPLAY", row.wayland);
    env.set("XDG_RUNTIME_DIR", temp.path().string());
    env.set("APPDATA", (temp / "appdata").string());
    env.set("PATH", (temp / "bin").string() + ":/usr/bin:/bin");
    // The desktop libraries keep allocations past exit in a sanitizer build.
    env.set("ASAN_OPTIONS", "detect_leaks=0");
    const fs::path err = temp / "err.txt";
    std::string out;
    int code = -1;
    bool timed_out = false;
    ASSERT_TRUE(run_capture(u"/bin/sh",
                            {u"-c", u"err=$1; shift; exec \"$@\" 2>\"$err\"", u"sh", path_text(err), path_text(exe)},
                            &out, &code, 30000, &timed_out));
    EXPECT_FALSE(timed_out) << row.named << ": the launcher ran on without a window";
    EXPECT_EQ(code, 1) << row.named;
    EXPECT_EQ(read_bytes(err),
              "KazvelLauncher: could not open the display " + row.named +
                  ": no window system answers there. Start the launcher from a desktop session, or point "
                  "DISPLAY or WAYLAND_DISPLAY at a running one.\n")
        << row.named;
  }
  EXPECT_FALSE(fs::exists(ran)) << read_bytes(ran);
  EXPECT_FALSE(fs::exists(exe.parent_path() / "covers"));
}

// An X server that accepts connections and never says a word: a listening
// socket where clients look for display `number`.
class FrozenDisplay {
 public:
  explicit FrozenDisplay(int number) : path_("/tmp/.X11-unix/X" + std::to_string(number)) {
    std::error_code ec;
    if (fs::create_directories(path_.parent_path(), ec)) {
      fs::permissions(path_.parent_path(), fs::perms::all | fs::perms::sticky_bit, ec);
    }
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0) {
      close();
    }
  }
  ~FrozenDisplay() {
    close();
    std::error_code ec;
    fs::remove(path_, ec);
  }
  bool listening() const { return fd_ >= 0; }
  // Whether a client has connected within `limit` (the connection is left
  // waiting in the backlog, unanswered).
  bool connected_within(std::chrono::milliseconds limit) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  fs::path path_;
  int fd_ = -1;
};

// Environment of the launcher runs below: a display that does not answer and
// nothing of the test machine's own desktop.
void isolate(test::EnvGuard& env, const test::TempDir& temp, const std::string& display) {
  env.set("SDL_VIDEODRIVER", std::nullopt);
  env.set("DISPLAY", display);
  env.set("WAYLAND_DISPLAY", std::nullopt);
  env.set("XDG_RUNTIME_DIR", temp.path().string());
  env.set("APPDATA", (temp / "appdata").string());
  env.set("PATH", (temp / "bin").string() + ":/usr/bin:/bin");
  env.set("ASAN_OPTIONS", "detect_leaks=0");
}

TEST(DisplayCheck, ADisplayThatNeverAnswersEndsTheLauncherWithItsMessage) {
  test::TempDir temp;
  const int display = free_display();
  ASSERT_GE(display, 0);
  FrozenDisplay frozen(display);
  ASSERT_TRUE(frozen.listening());
  test::EnvGuard env;
  isolate(env, temp, ":" + std::to_string(display));
  const fs::path err = temp / "err.txt";
  std::string out;
  int code = -1;
  bool timed_out = false;
  ASSERT_TRUE(run_capture(u"/bin/sh", {u"-c", u"err=$1; shift; exec \"$@\" 2>\"$err\"", u"sh", path_text(err),
                                       utf8_to_wide(KVL_LAUNCHER_EXE)},
                          &out, &code, 60000, &timed_out));
  ASSERT_FALSE(timed_out) << "the launcher waited on the silent display";
  EXPECT_EQ(code, 1);
  EXPECT_EQ(read_bytes(err), "KazvelLauncher: could not open the display DISPLAY=:" + std::to_string(display) +
                                 ": no window system answers there. Start the launcher from a desktop session, or "
                                 "point DISPLAY or WAYLAND_DISPLAY at a running one.\n");
}

TEST(DisplayCheck, StopSignalsEndTheLauncherWhileItWaitsOnTheDisplay) {
  for (int sig : {SIGTERM, SIGINT}) {
    test::TempDir temp;
    const int display = free_display();
    ASSERT_GE(display, 0);
    FrozenDisplay frozen(display);
    ASSERT_TRUE(frozen.listening());
    test::EnvGuard env;
    isolate(env, temp, ":" + std::to_string(display));
    test::LauncherChild launcher;
    ASSERT_TRUE(launcher.start());
    // Connected means it is inside the display check, past every start-up
    // step before it.
    EXPECT_TRUE(frozen.connected_within(std::chrono::seconds(30))) << "the launcher never reached the display";
    launcher.signal(sig);
    const std::optional<int> status = launcher.wait_for_end(std::chrono::seconds(3));
    if (!status) {
      ADD_FAILURE() << "signal " << sig << " did not end the launcher";
      continue;
    }
    // Well before the display check's own limit would have ended it with 1.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << "signal " << sig << ", status " << *status;
  }
}

}  // namespace
}  // namespace kvl
