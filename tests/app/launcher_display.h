// The real launcher on a test's own X display: the environment it runs in
// there, the X tools (xdotool, xprop, xwininfo) run with a time limit, and an
// Xorg server on the dummy driver for the tests that need several monitors.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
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

// Starts Xorg on the dummy driver with `config` (an xorg.conf text) on a
// display claimed as start_xvfb claims one, its log in `folder`. Xvfb has a
// single RandR output, so SDL sees one display whatever monitors are
// defined; the dummy driver has sixteen, each one a display to SDL. Xorg
// shares the console it finds and adds no input devices, so a test run on a
// desktop takes neither its screen nor its keyboard. The display's name, or
// empty when no server could be started (Xorg needs root or a console).
inline std::string start_xorg_dummy(Watched& server, int first, const std::filesystem::path& folder,
                                    const std::string& config) {
  namespace fs = std::filesystem;
  const fs::path conf = folder / "xorg.conf";
  std::ofstream(conf) << "Section \"ServerFlags\"\n"
                         "  Option \"AutoAddDevices\" \"false\"\n"
                         "  Option \"AutoEnableDevices\" \"false\"\n"
                         "  Option \"DontVTSwitch\" \"true\"\n"
                         "EndSection\n"
                      << config;
  int n = first + static_cast<int>(::getpid() % 200);
  for (int tries = 0; tries < 20 && n < first + 300; ++tries, ++n) {
    int claim = -1;
    for (; n < first + 300; ++n) {
      const auto taken = [n] {
        return fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock");
      };
      if (taken()) continue;
      claim = claim_display(n);
      if (claim != -1 && !taken()) break;
      if (claim != -1) ::close(claim);
      claim = -1;
    }
    if (n >= first + 300) break;
    server.keep_claim(claim);
    // Appended: GCC 12 misjudges a one-character literal put before a string (-Wrestrict).
    std::string name = ":";
    name += std::to_string(n);
    const std::vector<std::u16string> args{utf8_to_wide(name), u"-noreset", u"-nolisten", u"tcp", u"-sharevts",
                                           u"-novtswitch", u"-config", path_text(conf), u"-configdir",
                                           path_text(folder / "xorg.conf.d"), u"-logfile",
                                           path_text(folder / ("xorg" + std::to_string(n) + ".log"))};
    if (!server.start(u"/usr/lib/xorg/Xorg", args)) return {};
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!accepts_connections(socket) && !server.wait_for_exit(std::chrono::seconds(0)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream lock_file("/tmp/.X" + std::to_string(n) + "-lock");
    long holder = 0;
    if (accepts_connections(socket) && (lock_file >> holder) && holder > 0 && started_by_us(static_cast<pid_t>(holder)))
      return name;
    const bool ended = server.wait_for_exit(std::chrono::seconds(0)).has_value();
    server.stop();
    // A server that could not start at all (no permission, no console)
    // fails the same way on every display.
    if (ended && !fs::exists(socket)) return {};
  }
  return {};
}

}  // namespace kvl::test
