// The real launcher's window under a window manager that keeps size hints
// (openbox), on the screens players have: it opens with its frame and title
// bar inside the screen, its minimum size fits there too, and a size saved on
// a larger screen opens inside a smaller one. Moved to a second, smaller
// monitor, or on a monitor that shrinks, it fits again, so the player can
// bring the whole window inside the monitor it is on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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

std::ostream& operator<<(std::ostream& out, const Seen& w) {
  return out << w.width << "x" << w.height << "+" << w.x << "+" << w.y << " frame " << w.left << "," << w.right << ","
             << w.top << "," << w.bottom << " minimum " << w.min_width << "x" << w.min_height;
}

// The launcher's window once the same geometry is read twice in a row and
// `ready` holds for it, looked at until `limit`; `last` keeps what was seen last.
std::optional<Seen> settle(std::chrono::seconds limit, const std::function<bool(const Seen&)>& ready,
                           std::u16string* id = nullptr, std::optional<Seen>* last = nullptr) {
  // Plain values rather than optionals: GCC 12 takes the latter's compared
  // fields for uninitialized in an optimized build.
  Seen before;
  bool seen_before = false;
  for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
    const std::string found = xdotool({u"search", u"--onlyvisible", u"--name", u"Launcher"});
    const std::string first = found.substr(0, found.find('\n'));
    const std::optional<Seen> looked = first.empty() ? std::nullopt : look(utf8_to_wide(first));
    const Seen now = looked.value_or(Seen{});
    if (looked && last) *last = now;
    if (looked && seen_before && same(now, before) && ready(now)) {
      if (id) *id = utf8_to_wide(first);
      return now;
    }
    before = now;
    seen_before = looked.has_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// openbox with its packaged settings, writing nothing into the home folder,
// managing windows on the display the environment names.
bool start_openbox(Watched& wm, EnvGuard& env, const TempDir& temp) {
  env.set("XDG_CONFIG_HOME", (temp / "config").string());
  env.set("XDG_CACHE_HOME", (temp / "cache").string());
  if (!wm.start(u"/usr/bin/openbox", {})) return false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline;) {
    if (x_tool("xprop", {u"-root", u"_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The desktop's own DPI, as desktops set it among the X resources.
bool set_desktop_dpi(int dpi) {
  const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  return x_tool("xprop", {u"-root", u"-f", u"RESOURCE_MANAGER", u"8s", u"-set", u"RESOURCE_MANAGER",
                          utf8_to_wide(resources)}) == "";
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
  Watched wm;
  ASSERT_TRUE(start_openbox(wm, env, temp)) << "openbox did not start: " << wide_to_utf8(wm.output());
  if (screen.desktop_dpi > 0) {
    ASSERT_TRUE(set_desktop_dpi(screen.desktop_dpi));
  }
  if (screen.saved_width > 0) {
    fs::create_directories(temp / "appdata" / "KazvelLauncher");
    std::ofstream(temp / "appdata" / "KazvelLauncher" / "settings.ini")
        << "windowWidth=" << screen.saved_width << "\nwindowHeight=" << screen.saved_height << "\n";
  }

  const fs::path errors = temp / "errors.txt";
  LauncherChild launcher;
  ASSERT_TRUE(launcher.start(errors.string()));
  // Once the window manager has framed the window.
  const std::optional<Seen> settled = settle(std::chrono::seconds(45), [](const Seen&) { return true; });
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


// Two monitors side by side as RandR outputs of Xorg's dummy driver: a
// 1920 x 1080 one and a 1366 x 768 one to its right.
const char kTwoMonitors[] =
    "Section \"Device\"\n"
    "  Identifier \"card\"\n"
    "  Driver \"dummy\"\n"
    "  VideoRam 64000\n"
    "  Option \"Monitor-DUMMY0\" \"large\"\n"
    "  Option \"Monitor-DUMMY1\" \"small\"\n"
    "EndSection\n"
    "Section \"Monitor\"\n"
    "  Identifier \"large\"\n"
    "  HorizSync 5.0-1000.0\n"
    "  VertRefresh 5.0-200.0\n"
    "  Modeline \"1920x1080\" 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync\n"
    "  Option \"PreferredMode\" \"1920x1080\"\n"
    "  Option \"Primary\" \"true\"\n"
    "EndSection\n"
    "Section \"Monitor\"\n"
    "  Identifier \"small\"\n"
    "  HorizSync 5.0-1000.0\n"
    "  VertRefresh 5.0-200.0\n"
    "  Modeline \"1366x768\" 85.25 1366 1440 1576 1784 768 771 781 798 -hsync +vsync\n"
    "  Modeline \"1024x600\" 49.00 1024 1072 1168 1312 600 603 613 624 -hsync +vsync\n"
    "  Option \"PreferredMode\" \"1366x768\"\n"
    "  Option \"Enable\" \"true\"\n"
    "  Option \"RightOf\" \"large\"\n"
    "EndSection\n"
    "Section \"Screen\"\n"
    "  Identifier \"screen\"\n"
    "  Device \"card\"\n"
    "  Monitor \"large\"\n"
    "  DefaultDepth 24\n"
    "  SubSection \"Display\"\n"
    "    Depth 24\n"
    "    Virtual 3286 1080\n"
    "  EndSubSection\n"
    "EndSection\n";

struct Monitor {
  int x, y, width, height;
};

bool frame_inside(const Seen& w, const Monitor& m) {
  return w.x - w.left >= m.x && w.y - w.top >= m.y && w.x + w.width + w.right <= m.x + m.width &&
         w.y + w.height + w.bottom <= m.y + m.height;
}

// Whether the whole window, at its smallest, and as it is, fits the monitor.
bool fits(const Seen& w, const Monitor& m) {
  const int room_width = m.width - w.left - w.right, room_height = m.height - w.top - w.bottom;
  return w.min_width <= room_width && w.min_height <= room_height && w.width <= room_width &&
         w.height <= room_height;
}

// Moves the window so that its frame's corner lies at (x, y): openbox may
// place the inside or the frame where a client asks, so the move is
// corrected by what it did.
void move_frame_to(const std::u16string& id, int x, int y) {
  xdotool({u"windowmove", id, utf8_to_wide(std::to_string(x)), utf8_to_wide(std::to_string(y))});
  // Either way the frame's corner ends up within the frame's width of (x, y).
  const auto near = [x, y](const Seen& w) {
    return std::abs(w.x - w.left - x) <= w.left + w.right + 1 && std::abs(w.y - w.top - y) <= w.top + w.bottom + 1;
  };
  const std::optional<Seen> moved = settle(std::chrono::seconds(5), near);
  if (!moved) return;
  const int dx = x - (moved->x - moved->left), dy = y - (moved->y - moved->top);
  if (dx == 0 && dy == 0) return;
  xdotool({u"windowmove", id, utf8_to_wide(std::to_string(x + dx)), utf8_to_wide(std::to_string(y + dy))});
}

bool maximized(const std::u16string& id) {
  return x_tool("xprop", {u"-id", id, u"_NET_WM_STATE"}).find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

// A double click on the title bar, which maximizes or restores the window in openbox.
void double_click_title(const Seen& w) {
  xdotool({u"mousemove", utf8_to_wide(std::to_string(w.x + w.width / 2)), utf8_to_wide(std::to_string(w.y - w.top / 2)),
           u"click", u"--repeat", u"2", u"--delay", u"80", u"1"});
}

// A player with a second, smaller monitor at a desktop scale of 150 %: the
// window opens on the first, is dragged to the second, and must then fit
// there (its minimum and its size lowered to that monitor), so the whole
// window can be brought inside it; back on the first it takes its scale
// again. When the second monitor then shrinks, the window fits it again.
TEST(WindowOnTwoMonitors, FitsTheSmallerMonitorItIsMovedTo) {
  for (const char* tool : {"xdotool", "xprop", "xwininfo", "openbox"}) {
    if (!fs::exists(fs::path("/usr/bin") / tool)) GTEST_SKIP() << tool << " is not installed";
  }
  if (!xorg_dummy_installed()) GTEST_SKIP() << "Xorg's dummy driver is not installed";
  TempDir temp;
  Watched xorg;
  const std::string name = start_xorg_dummy(xorg, 400, temp.path(), kTwoMonitors);
  if (name.empty()) GTEST_SKIP() << "Xorg could not start here: " << wide_to_utf8(xorg.output());
  EnvGuard env;
  launcher_environment(env, temp, name);
  Watched wm;
  ASSERT_TRUE(start_openbox(wm, env, temp)) << "openbox did not start: " << wide_to_utf8(wm.output());
  ASSERT_TRUE(set_desktop_dpi(144));
  const Monitor large{0, 0, 1920, 1080}, small{1920, 0, 1366, 768};

  const fs::path errors = temp / "errors.txt";
  LauncherChild launcher;
  ASSERT_TRUE(launcher.start(errors.string()));
  std::u16string id;
  std::optional<Seen> last;
  const std::optional<Seen> opened =
      settle(std::chrono::seconds(30), [](const Seen&) { return true; }, &id, &last);
  ASSERT_TRUE(opened.has_value()) << read_bytes(errors);
  EXPECT_TRUE(frame_inside(*opened, large)) << *opened;
  EXPECT_NEAR(opened->min_width, 1410, 4) << *opened;
  EXPECT_NEAR(opened->min_height, 1050, 4) << *opened;

  // Dragged onto the second monitor.
  move_frame_to(id, small.x + 20, small.y + 10);
  const std::optional<Seen> moved = settle(
      std::chrono::seconds(10), [&](const Seen& w) { return w.x >= small.x && fits(w, small); }, nullptr, &last);
  ASSERT_TRUE(moved.has_value()) << "on the second monitor: " << *last << "\n" << read_bytes(errors);
  // The scale is lowered until the smallest window fits, not further.
  EXPECT_EQ(moved->min_height, small.height - moved->top - moved->bottom) << *moved;
  // The player puts it inside.
  move_frame_to(id, small.x, small.y);
  const std::optional<Seen> inside =
      settle(std::chrono::seconds(8), [&](const Seen& w) { return frame_inside(w, small); }, nullptr, &last);
  EXPECT_TRUE(inside.has_value()) << "inside the second monitor: " << *last;

  // Back on the first monitor it takes the desktop's scale again.
  move_frame_to(id, large.x + 100, large.y + 10);
  const std::optional<Seen> back = settle(
      std::chrono::seconds(10), [](const Seen& w) { return w.x < 1920 && w.min_height > 1000; }, nullptr, &last);
  ASSERT_TRUE(back.has_value()) << "back on the first monitor: " << *last;
  EXPECT_NEAR(back->min_width, 1410, 4) << *back;
  EXPECT_NEAR(back->min_height, 1050, 4) << *back;

  // Maximized, then taken to the second monitor, where openbox maximizes it
  // again; restored, openbox puts it back where it was on the first. The
  // size it has there is the player's, fitted to the first monitor, and stays.
  double_click_title(*back);
  ASSERT_TRUE(settle(std::chrono::seconds(10), [&](const Seen& w) { return maximized(id) && w.width == large.width; },
                     nullptr, &last))
      << "maximized on the first monitor: " << *last;
  xdotool({u"windowmove", id, utf8_to_wide(std::to_string(small.x + 20)), u"10"});
  const std::optional<Seen> maximized_on_small = settle(
      std::chrono::seconds(10),
      [&](const Seen& w) { return maximized(id) && w.x >= small.x && w.min_height < 800; }, nullptr, &last);
  ASSERT_TRUE(maximized_on_small.has_value()) << "maximized on the second monitor: " << *last;
  double_click_title(*maximized_on_small);
  const std::optional<Seen> restored = settle(
      std::chrono::seconds(10), [&](const Seen& w) { return !maximized(id) && w.x < small.x && w.min_height > 1000; },
      nullptr, &last);
  ASSERT_TRUE(restored.has_value()) << "restored on the first monitor: " << *last;
  EXPECT_EQ(restored->width, back->width) << *restored;
  EXPECT_EQ(restored->height, back->height) << *restored;

  // Across both monitors, its corner on the first: it stays fitted to the
  // first, though its middle lies on the second, and is not fitted back and
  // forth as its size moves its middle.
  move_frame_to(id, 1300, large.y + 10);
  const std::optional<Seen> across =
      settle(std::chrono::seconds(8), [](const Seen& w) { return w.x < 1920 && w.x + w.width > 1920; }, nullptr, &last);
  ASSERT_TRUE(across.has_value()) << "across both monitors: " << *last;
  for (int i = 0; i < 15; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::optional<Seen> now = look(id);
    ASSERT_TRUE(now.has_value());
    ASSERT_TRUE(same(*now, *across)) << "was " << *across << ", now " << *now;
  }
  EXPECT_NEAR(across->min_height, 1050, 4) << *across;

  // The second monitor, with the window on it, changes to 1024 x 600.
  if (fs::exists("/usr/bin/xrandr")) {
    move_frame_to(id, small.x, small.y);
    ASSERT_TRUE(settle(std::chrono::seconds(8), [&](const Seen& w) { return frame_inside(w, small) && fits(w, small); },
                       nullptr, &last))
        << *last;
    std::string out;
    int code = -1;
    bool timed_out = false;
    ASSERT_TRUE(run_capture(u"/usr/bin/xrandr", {u"--output", u"DUMMY1", u"--mode", u"1024x600"}, &out, &code, 10000,
                            &timed_out) &&
                code == 0)
        << out;
    const Monitor shrunk{1920, 0, 1024, 600};
    const std::optional<Seen> refitted =
        settle(std::chrono::seconds(10), [&](const Seen& w) { return fits(w, shrunk); }, nullptr, &last);
    EXPECT_TRUE(refitted.has_value()) << "on the shrunk monitor: " << *last;
  }

  launcher.signal(SIGTERM);
  EXPECT_TRUE(launcher.wait_for_end(std::chrono::seconds(10)).has_value()) << "SIGTERM did not end the launcher";
  wm.stop();
  xorg.stop();
}

}  // namespace
}  // namespace kvl::test
