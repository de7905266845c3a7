// The real launcher on a test's own X display: the environment it runs in
// there, the X tools (xdotool, xprop, xwininfo) run with a time limit, and an
// Xorg server on the dummy driver for the tests that need several monitors.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "support/watched_child.h"

namespace kvl::test {

// An X tool from /usr/bin with a time limit; its standard output, empty on any failure.
inline std::string x_tool(const char* name, const std::vector<std::u16string>& args) {
  std::string out;
  int code = -1;
  bool timed_out = false;
  const std::u16string program = path_text(std::filesystem::path("/usr/bin") / name);
  if (!run_capture(program, args, &out, &code, 10000, &timed_out) || timed_out || code != 0) return {};
  return out;
}

inline std::string xdotool(const std::vector<std::u16string>& args) { return x_tool("xdotool", args); }

// The real launcher on the test's display, kept at home: it checks for
// updates and fetches box art at start-up, and a curl that fails at once
// answers both. In a sanitizer build the desktop libraries (X11, D-Bus) keep
// allocations past exit, through frames without frame pointers that no
// suppression can name; the App's own leaks are checked by the in-process
// tests.
inline void launcher_environment(EnvGuard& env, const TempDir& temp, const std::string& display) {
  namespace fs = std::filesystem;
  env.set("DISPLAY", display);
  env.set("APPDATA", (temp / "appdata").string());
  env.set("KVL_TRACE_CLICKS", "1");
  env.set("SDL_VIDEODRIVER", std::nullopt);
  env.set("WAYLAND_DISPLAY", std::nullopt);
  const fs::path bin = temp / "bin";
  fs::create_directories(bin);
  { std::ofstream(bin / "curl") << "#!/bin/sh\nexit 7\n"; }
  fs::permissions(bin / "curl", fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  env.set("PATH", bin.string() + ":" + (old_path ? old_path : "/usr/bin:/bin"));
  env.set("ASAN_OPTIONS", "detect_leaks=0");
}

// Whether this machine can run Xorg on its dummy driver (Debian's
// xserver-xorg-core and xserver-xorg-video-dummy).
inline bool xorg_dummy_installed() {
  return std::filesystem::exists("/usr/lib/xorg/Xorg") &&
         std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so");
}

// Starts Xorg on the dummy driver with `config` (an xorg.conf text), as
// start_x_server starts a server, its log in `folder`. Xvfb has a single
// RandR output, so SDL sees one display whatever monitors are defined; the
// dummy driver has sixteen, each one a display to SDL. Xorg shares the
// console it finds and adds no input devices, so a test run on a desktop
// takes neither its screen nor its keyboard. The display's name, or empty
// when no server could be started (Xorg needs root or a console).
inline std::string start_xorg_dummy(Watched& server, int first, const std::filesystem::path& folder,
                                    const std::string& config) {
  const std::filesystem::path conf = folder / "xorg.conf";
  std::ofstream(conf) << "Section \"ServerFlags\"\n"
                         "  Option \"AutoAddDevices\" \"false\"\n"
                         "  Option \"AutoEnableDevices\" \"false\"\n"
                         "  Option \"DontVTSwitch\" \"true\"\n"
                         "EndSection\n"
                      << config;
  return start_x_server(server, first, u"/usr/lib/xorg/Xorg",
                        {u"-noreset", u"-nolisten", u"tcp", u"-sharevts", u"-novtswitch", u"-config", path_text(conf),
                         u"-configdir", path_text(folder / "xorg.conf.d"), u"-logfile", path_text(folder / "xorg.log")});
}

}  // namespace kvl::test
