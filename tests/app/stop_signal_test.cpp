// A stop signal that arrives while the system file dialog is open: the App,
// run in a process of its own as the launcher runs it (its window on SDL's
// dummy driver, the stop signals caught, its main loop), ends the dialog's
// program and itself in order at once, however long the dialog would stay.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "core/stop_signal.h"
#include "tests/app/app_flow_util.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using StopSignal = test::AppFlowFixture;

// The wait status of `pid` once it has ended within `limit`; nothing when it
// has not (it still runs).
std::optional<int> ended_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The player presses "Set up the disc…", the system dialog opens (a stand-in
// that says when it has started and then stays open for ten minutes), and
// the session sends SIGTERM: the dialog is ended, the settings are saved as
// on a normal quit and the launcher exits with 0, with no process left.
TEST_F(StopSignal, EndsTheLauncherInOrderWhileTheSystemDialogIsOpen) {
  const fs::path marker = tmp / "dialog-started";
  test::put_script(bin, "zenity",
                   "echo $$ > '" + marker.string() + ".part' && mv '" + marker.string() + ".part' '" +
                       marker.string() + "'\nexec sleep 600\n");
  set_system_dialog_program(bin / "zenity");
  env.set("DISPLAY", ":97");  // the dialog is only tried with a display
  const fs::path settings = tmp / "appdata" / "KazvelLauncher" / "settings.ini";

  const pid_t launcher = ::fork();
  ASSERT_GE(launcher, 0);
  if (launcher == 0) {
    // The launcher: nothing here may return into the test program.
    int code = 2;
    {
      App app;
      app.games.art_base = u"http://127.0.0.1:1/";
      if (app.create()) {
        app.open_folder(root);
        catch_stop_signals();
        // The main button, clicked once the loop runs: with no disc set up
        // it asks for the player's image.
        app.queue.post([&app] { app.click(kIdMainButton); });
        code = app.run();
      }
    }
    ::_exit(code);
  }

  // The dialog is open once the stand-in has written its process id.
  pid_t dialog = 0;
  std::optional<int> early;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (dialog == 0 && !early && Clock::now() < deadline) {
    const std::string text = test::read_bytes(marker);
    if (!text.empty()) dialog = pid_t(std::stol(text));
    else early = ended_within(launcher, std::chrono::milliseconds(5));
  }
  if (dialog == 0) {
    if (!early) {
      ::kill(launcher, SIGKILL);
      ::waitpid(launcher, nullptr, 0);
    }
    FAIL() << "the system dialog never opened";
  }
  // Whatever the launcher saved so far goes; the orderly end saves again.
  fs::remove(settings);

  ::kill(launcher, SIGTERM);
  const std::optional<int> status = ended_within(launcher, std::chrono::seconds(30));
  if (!status) {
    ::kill(dialog, SIGKILL);
    ::kill(launcher, SIGKILL);
    ::waitpid(launcher, nullptr, 0);
    FAIL() << "the launcher went on while the dialog stayed open";
  }
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  errno = 0;
  EXPECT_TRUE(::kill(dialog, 0) != 0 && errno == ESRCH) << "the dialog's program is left running";
  const std::string saved = test::read_bytes(settings);
  EXPECT_NE(saved.find("windowWidth="), std::string::npos) << saved;
}

}  // namespace
}  // namespace kvl
