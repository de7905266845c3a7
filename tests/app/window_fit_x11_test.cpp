// The real launcher's first window under a window manager that keeps size
// hints (openbox), on the screens players have: it opens with its frame and
// title bar inside the screen, its minimum size fits there too, and a size
// saved on a larger screen opens inside a smaller one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "support/watched_child.h"
#include "tests/app/launcher_child.h"
#include "tests/app/launcher_display.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Screen {
  const char* name;
  int width, height, dpi;
  int saved_width, saved_height;  // windowWidth / windowHeight in settings.ini; 0 for none
  // 940 x 700 layout units at dpi / 96 would not fit: the scale is lowered
  // until the minimum's height fills the room.
  bool lowered;
  int desktop_dpi = 0;  // Xft.dpi among the X resources; 0 for none
};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

// The window as the X server and the window manager see it.
struct Seen {
  int x = 0, y = 0, width = 0, height = 0;  // the window's inside
  int left = -1, right = -1, top = -1, bottom = -1;  // its frame
  int min_width = 0, min_height = 0;
};

int field(const std::string& text, const char* label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::atoi(text.c_str() + at + std::strlen(label));
}

std::optional<Seen> look(const std::u16string& id) {
  Seen seen;
  const std::string info = x_tool("xwininfo", {u"-id", id});
  if (info.find("IsViewable") == std::string::npos) return std::nullopt;
  seen.x = field(info, "Absolute upper-left X:");
  seen.y = field(info, "Absolute upper-left Y:");
  seen.width = field(info, "Width:");
  seen.height = field(info, "Height:");
  const std::string props = x_tool("xprop", {u"-id", id, u"_NET_FRAME_EXTENTS", u"WM_NORMAL_HINTS"});
  const std::size_t at = props.find("_NET_FRAME_EXTENTS(CARDINAL) = ");
  if (at == std::string::npos ||
      std::sscanf(props.c_str() + at, "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &seen.left, &seen.right,
                  &seen.top, &seen.bottom) != 4) {
    return std::nullopt;
  }
  const std::size_t min_at = props.find("program specified minimum size: ");
  if (min_at == std::string::npos || std::sscanf(props.c_str() + min_at, "program specified minimum size: %d by %d",
                                                 &seen.min_width, &seen.min_height) != 2) {
    return std::nullopt;
  }
  return seen;
}

bool same(const Seen& a, const Seen& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.top == b.top &&
         a.min_width == b.min_width && a.min_height == b.min_height;
}

class WindowOnScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(WindowOnScreen, OpensInsideTheScreenWithItsTitleBar) {
  for (const char* tool : {"Xvfb", "xdotool", "xprop", "xwininfo", "openbox"}) {
    if (!fs::exists(fs::path("/usr/bin") / tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const Screen& screen = GetParam();
  Watched xvfb;
  const std::string name = start_xvfb(
      xvfb, 100,
      {u"-screen", u"0", utf8_to_wide(std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24"),
       u"-nolisten", u"tcp", u"-dpi", utf8_to_wide(std::to_string(screen.dpi))});
  ASSERT_FALSE(name.empty()) << "Xvfb did not start";
  TempDir temp;
  EnvGuard env;
  launcher_environment(env, temp, name);
  // Xvfb's RandR output has no size in millimetres; without RandR SDL reads
  // the DPI from the screen's size, which -dpi sets, as it reads a real
  // panel's from RandR.
  env.set("SDL_VIDEO_X11_XRANDR", "0");
  // openbox with its packaged settings, writing nothing into the home folder.
  env.set("XDG_CONFIG_HOME", (temp / "config").string());
  env.set("XDG_CACHE_HOME", (temp / "cache").string());
  Watched wm;
  ASSERT_TRUE(wm.start(u"/usr/bin/openbox", {}));
  bool managing = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(20); !managing && Clock::now() < deadline;) {
    managing = x_tool("xprop", {u"-root", u"_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
    if (!managing) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(managing) << "openbox did not start: " << wide_to_utf8(wm.output());
  if (screen.desktop_dpi > 0) {
    const std::string resources = "Xft.dpi:\t" + std::to_string(screen.desktop_dpi) + "\n";
    ASSERT_EQ(x_tool("xprop", {u"-root", u"-f", u"RESOURCE_MANAGER", u"8s", u"-set", u"RESOURCE_MANAGER",
                                utf8_to_wide(resources)}),
              "");
  }
  if (screen.saved_width > 0) {
    fs::create_directories(temp / "appdata" / "KazvelLauncher");
    std::ofstream(temp / "appdata" / "KazvelLauncher" / "settings.ini")
        << "windowWidth=" << screen.saved_width << "\nwindowHeight=" << screen.saved_height << "\n";
  }

  const fs::path errors = temp / "errors.txt";
  LauncherChild launcher;
  ASSERT_TRUE(launcher.start(errors.string()));
  // The same geometry read twice in a row, once the window manager has framed the window.
  std::optional<Seen> settled;
  std::optional<Seen> last;
  for (const auto deadline = Clock::now() + std::chrono::seconds(45); !settled && Clock::now() < deadline;) {
    const std::string found = xdotool({u"search", u"--onlyvisible", u"--name", u"Launcher"});
    const std::string first = found.substr(0, found.find('\n'));
    std::optional<Seen> now = first.empty() ? std::nullopt : look(utf8_to_wide(first));
    if (now && last && same(*now, *last)) settled = now;
    last = now;
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  launcher.signal(SIGTERM);
  EXPECT_TRUE(launcher.wait_for_end(std::chrono::seconds(20)).has_value()) << "SIGTERM did not end the launcher";
  wm.stop();
  xvfb.stop();
  ASSERT_TRUE(settled.has_value()) << read_bytes(errors);
  const Seen& w = *settled;

  // The frame, title bar included, lies on the screen.
  EXPECT_GE(w.y - w.top, 0) << "title bar above the screen";
  EXPECT_GE(w.x - w.left, 0);
  EXPECT_LE(w.x + w.width + w.right, screen.width);
  EXPECT_LE(w.y + w.height + w.bottom, screen.height);
  // So does the smallest window the player can make of it.
  const int room_width = screen.width - w.left - w.right, room_height = screen.height - w.top - w.bottom;
  EXPECT_LE(w.min_width, room_width);
  EXPECT_LE(w.min_height, room_height);
  EXPECT_LE(w.min_width, w.width);
  EXPECT_LE(w.min_height, w.height);
  // openbox's title bar grows with the DPI, so the room is measured; the
  // DPI that SDL reads comes from a screen size in whole millimetres. The
  // desktop's own DPI, where it sets one, comes first.
  const int dpi = screen.desktop_dpi > 0 ? screen.desktop_dpi : screen.dpi;
  const double scale = screen.lowered ? static_cast<double>(room_height) / 700 : dpi / 96.0;
  if (820 * scale > room_height) {
    EXPECT_EQ(w.height, room_height);
  } else {
    EXPECT_NEAR(w.height, 820 * scale, 3);
  }
  if (screen.lowered) {
    EXPECT_EQ(w.min_height, room_height);
    EXPECT_NEAR(w.min_width, 940 * scale, 2);
  } else {
    EXPECT_NEAR(w.min_width, 940 * scale, 4);
    EXPECT_NEAR(w.min_height, 700 * scale, 3);
  }
  if (screen.saved_width > 0) {
    EXPECT_EQ(w.width, room_width);
  } else {
    EXPECT_NEAR(w.width, 1060 * scale, 4);
  }
  // Centred across.
  EXPECT_NEAR(w.x - w.left, screen.width - (w.x + w.width + w.right), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowOnScreen,
    ::testing::Values(Screen{"Laptop1366x768At96Dpi", 1366, 768, 96, 0, 0, false},
                      Screen{"Laptop1366x768At120Dpi", 1366, 768, 120, 0, 0, true},
                      Screen{"Laptop1366x768At135Dpi", 1366, 768, 135, 0, 0, true},
                      Screen{"FullHd1920x1080At144Dpi", 1920, 1080, 144, 0, 0, false},
                      Screen{"FullHd1920x1080At157Dpi", 1920, 1080, 157, 0, 0, true},
                      Screen{"Qhd2560x1440At192Dpi", 2560, 1440, 192, 0, 0, false},
                      Screen{"SizeSavedOnALargerScreen", 1366, 768, 96, 2400, 1400, false},
                      Screen{"DesktopScale150OnA96DpiScreen", 2560, 1440, 96, 0, 0, false, 144},
                      Screen{"DesktopScale100OnA157DpiPanel", 1920, 1080, 157, 0, 0, false, 96}),
    [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvl::test
