// The real launcher under Xvfb: its window appears, a click on the header's
// Settings button reaches the App, and closing the window the way a window
// manager does ends the program with 0 and saves the window size. Window
// managers read its title as the text it is, whatever the locale, and
// SIGTERM ends it in the same orderly way.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/game_process.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "support/watched_child.h"
#include "tests/app/launcher_child.h"
#include "tests/app/launcher_display.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(LauncherWindow, OpensTakesAClickAndClosesCleanly) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) {
    GTEST_SKIP() << "Xvfb and xdotool are not installed";
  }
  Watched xvfb;
  const std::string name =
      start_xvfb(xvfb, 100, {u"-screen", u"0", u"1400x1100x24", u"-nolisten", u"tcp", u"-dpi", u"96"});
  ASSERT_FALSE(name.empty()) << "Xvfb did not start";

  TempDir temp;
  EnvGuard env;
  launcher_environment(env, temp, name);

  Watched launcher;
  ASSERT_TRUE(launcher.start(path_text(fs::path(KVL_LAUNCHER_EXE)), {}));

  // The window the search finds can still be replaced while SDL settles on a
  // renderer (a software fallback makes a new one), so it is looked up again
  // before every try.
  auto find_window = [&] {
    std::string found;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (found.empty() && Clock::now() < deadline) {
      found = xdotool({u"search", u"--onlyvisible", u"--name", u"Launcher"});
      if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
  };
  // Every window the search lists gets the click: a stale one is refused by
  // the server, the live one reaches the App.
  auto each_window = [](const std::string& list, auto&& fn) {
    std::size_t at = 0;
    while (at < list.size()) {
      std::size_t end = list.find('\n', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) fn(utf8_to_wide(list.substr(at, end - at)));
      at = end + 1;
    }
  };
  std::string windows = find_window();
  ASSERT_FALSE(windows.empty()) << wide_to_utf8(launcher.output());
  std::u16string id;

  // The header's Settings button: 104 x 34 at (W - 128, 24) in a 1060-wide
  // window at zoom 1.
  // The window can be mapped before its first frame has laid the button
  // out, so the click is tried again until one lands.
  bool clicked = false;
  for (int attempt = 0; attempt < 20 && !clicked; ++attempt) {
    if (attempt > 0) windows = find_window();
    each_window(windows, [&](const std::u16string& candidate) {
      if (clicked) return;
      xdotool({u"mousemove", u"--window", candidate, u"984", u"41"});
      xdotool({u"click", u"1"});
      clicked = launcher.wait_for_text(u"[trace] click 6 page 5", std::chrono::seconds(1));
      if (clicked) id = candidate;
    });
  }
  EXPECT_TRUE(clicked) << wide_to_utf8(launcher.output());
  if (id.empty()) each_window(windows, [&](const std::u16string& candidate) { id = candidate; });

  xdotool({u"windowsize", id, u"1200", u"900"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string ignored;
  int code = -1;
  bool timed_out = false;
  ASSERT_TRUE(run_capture(path_text(fs::path(KVL_X11_CLOSE)), {id}, &ignored, &code, 10000, &timed_out));
  EXPECT_EQ(code, 0);
  const std::optional<int> exit_code = launcher.wait_for_exit(std::chrono::seconds(30));
  launcher.stop();
  xvfb.stop();
  ASSERT_TRUE(exit_code.has_value()) << "the launcher did not end";
  EXPECT_EQ(*exit_code, 0) << wide_to_utf8(launcher.output());

  const std::string settings = read_bytes(temp / "appdata" / "KazvelLauncher" / "settings.ini");
  EXPECT_NE(settings.find("windowWidth=1200"), std::string::npos) << settings;
  EXPECT_NE(settings.find("windowHeight=900"), std::string::npos) << settings;
}

// What a window manager reads: the title properties, as xprop prints them in
// the C locale (bytes outside ASCII as octal escapes).
std::string title_properties(const std::u16string& window) {
  std::string out;
  int code = -1;
  bool timed_out = false;
  test::EnvGuard env;
  env.set("LANG", "C");
  env.set("LC_ALL", std::nullopt);
  if (!run_capture(u"/usr/bin/xprop", {u"-id", window, u"_NET_WM_NAME", u"WM_NAME"}, &out, &code, 10000, &timed_out) ||
      timed_out || code != 0) {
    return {};
  }
  return out;
}

TEST(LauncherWindow, WindowManagersReadTheTitleAsItIsAndSigtermEndsInOrder) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/xprop")) {
    GTEST_SKIP() << "Xvfb, xdotool and xprop are not installed";
  }
  Watched xvfb;
  const std::string name = start_xvfb(xvfb, 100, {u"-screen", u"0", u"1400x1100x24", u"-nolisten", u"tcp"});
  ASSERT_FALSE(name.empty()) << "Xvfb did not start";
  const std::string expected =
      "_NET_WM_NAME(UTF8_STRING) = \"Kazvel: Skarnfall \\342\\200\\224 Launcher\"\n"
      "WM_NAME(UTF8_STRING) = \"Kazvel: Skarnfall \\342\\200\\224 Launcher\"\n";
  for (const char* locale : {"C", "C.UTF-8"}) {
    TempDir temp;
    EnvGuard env;
    launcher_environment(env, temp, name);
    env.set("LANG", locale);
    env.set("LC_ALL", std::nullopt);
    env.set("LC_CTYPE", std::nullopt);
    const fs::path errors = temp / "errors.txt";
    LauncherChild launcher;
    ASSERT_TRUE(launcher.start(errors.string()));
    // The window can be made anew while SDL settles on a renderer, so it is
    // looked up again until its title reads as expected.
    std::string seen;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (seen != expected && Clock::now() < deadline) {
      const std::string found = xdotool({u"search", u"--onlyvisible", u"--name", u"Launcher"});
      const std::string first = found.substr(0, found.find('\n'));
      if (!first.empty()) seen = title_properties(utf8_to_wide(first));
      if (seen != expected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(seen, expected) << "LANG=" << locale;

    // Until its loop runs the launcher ends at once on SIGTERM; a click that
    // reaches the App (the header's Settings button) shows the loop runs.
    bool clicked = false;
    for (int attempt = 0; attempt < 100 && !clicked; ++attempt) {
      const std::string found = xdotool({u"search", u"--onlyvisible", u"--name", u"Launcher"});
      const std::string first = found.substr(0, found.find('\n'));
      if (!first.empty()) {
        xdotool({u"mousemove", u"--window", utf8_to_wide(first), u"984", u"41"});
        xdotool({u"click", u"1"});
      }
      for (int i = 0; i < 20 && !clicked; ++i) {
        clicked = read_bytes(errors).find("[trace] click 6") != std::string::npos;
        if (!clicked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    ASSERT_TRUE(clicked) << read_bytes(errors);

    launcher.signal(SIGTERM);
    const std::optional<int> status = launcher.wait_for_end(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the launcher";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    // The orderly end saves the settings with the window's size.
    const std::string settings = read_bytes(temp / "appdata" / "KazvelLauncher" / "settings.ini");
    EXPECT_NE(settings.find("windowWidth="), std::string::npos) << settings;
  }
  xvfb.stop();
}

// On a display of twice the usual DPI the window opens at twice its size in
// pixels, and its smallest size must be scaled the same way: the layout
// divides the window by that scale, and 940 x 700 pixels would leave it
// half the smallest page it fits.
TEST(LauncherWindow, MinimumSizeFollowsTheDisplayScale) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/xprop")) {
    GTEST_SKIP() << "Xvfb, xdotool and xprop are not installed";
  }
  Watched xvfb;
  const std::string name =
      start_xvfb(xvfb, 100, {u"-screen", u"0", u"2400x1900x24", u"-nolisten", u"tcp", u"-dpi", u"192"});
  ASSERT_FALSE(name.empty()) << "Xvfb did not start";
  TempDir temp;
  EnvGuard env;
  launcher_environment(env, temp, name);
  // Xvfb's RandR output has no size in millimetres; without RandR SDL reads
  // the DPI from the screen's size, which -dpi sets.
  env.set("SDL_VIDEO_X11_XRANDR", "0");
  const fs::path errors = temp / "errors.txt";
  LauncherChild launcher;
  ASSERT_TRUE(launcher.start(errors.string()));
  std::string hints;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (hints.find("minimum size") == std::string::npos && Clock::now() < deadline) {
    const std::string found = xdotool({u"search", u"--onlyvisible", u"--name", u"Launcher"});
    const std::string first = found.substr(0, found.find('\n'));
    if (!first.empty()) {
      std::string out;
      int code = -1;
      bool timed_out = false;
      if (run_capture(u"/usr/bin/xprop", {u"-id", utf8_to_wide(first), u"WM_NORMAL_HINTS"}, &out, &code, 10000,
                      &timed_out) &&
          !timed_out && code == 0) {
        hints = out;
      }
    }
    if (hints.find("minimum size") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The screen's size in millimetres is whole, so the scale comes out a
  // little under 2.
  int min_width = 0, min_height = 0;
  const std::size_t at = hints.find("program specified minimum size: ");
  ASSERT_NE(at, std::string::npos) << hints << read_bytes(errors);
  ASSERT_EQ(std::sscanf(hints.c_str() + at, "program specified minimum size: %d by %d", &min_width, &min_height), 2);
  EXPECT_NEAR(min_width, 1880, 8) << hints;
  EXPECT_NEAR(min_height, 1400, 6) << hints;
  launcher.signal(SIGTERM);
  EXPECT_TRUE(launcher.wait_for_end(std::chrono::seconds(30)).has_value()) << "SIGTERM did not end the launcher";
  xvfb.stop();
}

}  // namespace
}  // namespace kvl::test
