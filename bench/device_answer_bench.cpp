// device_answer_bench: the launcher's memory and its UI thread while a game
// answers "--list-devices" badly. A stand-in game (a shell script in a
// temporary project) prints 400 MB of device lines, or device lines without
// stopping; the Players page asks it as the launcher does, its answer coming
// back through the Host's post hook to this thread, which plays the UI
// thread. Printed for each: the peak resident memory of this process (Linux's
// VmHWM, reset before each run) beside its resting value, how long the query
// took, the longest single step the UI thread ran for it, and what the page
// then says. A well-behaved game that lists two pads is the anchor, and the
// longest answer still taken (17 000 lines) shows the most the UI thread
// does for one.
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "bench/disc_measures.h"
#include "core/game_table.h"
#include "core/platform.h"
#include "core/text.h"
#include "settings/players_screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

struct Scenario {
  const char* label;
  const char* script;  // after "#!/bin/sh"
};

const Scenario kScenarios[] = {
    {"two pads (anchor)", "printf 'keyboard\\t1\\ndevice\\t1\\t0\\tPad A\\ndevice\\t1\\t2\\tPad B\\n'\n"},
    {"just under the bound", "yes \"$(printf 'device\\t1\\t0\\tPad')\" | head -n 17000\n"},
    {"400 MB of device lines", "yes \"$(printf 'device\\t1\\t0\\tPad')\" | head -c 419430400\n"},
    {"device lines without end", "exec yes \"$(printf 'device\\t1\\t0\\tPad')\"\n"},
};

}  // namespace

int main() {
  char pattern[] = "/tmp/kvl-device-bench-XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  const fs::path root = pattern;
  const std::u16string folder = kvl::game_table().front().folder;
  fs::create_directories(root / kvl::to_path(folder));
  std::ofstream(root / kvl::to_path(folder) / "CMakeLists.txt") << "project(game)\n";

  std::mutex lock;
  std::deque<std::function<void()>> posted;
  kvl::Host host;
  host.redraw = [] {};
  host.log = [](const std::u16string&) {};
  host.open_page = [](kvl::OverlayPage, const std::u16string&) {};
  host.show_message = [](const std::u16string&, const std::u16string&) {};
  host.demo_mode = [] { return false; };
  host.post = [&](std::function<void()> fn) {
    std::lock_guard<std::mutex> hold(lock);
    posted.push_back(std::move(fn));
  };
  kvl::LauncherState state;
  state.project.emplace(root, folder);
  const fs::path exe = state.project->game_exe_path();
  fs::create_directories(exe.parent_path());

  std::printf("%-28s %10s %10s %9s %12s  %s\n", "game", "rest MiB", "peak MiB", "query s", "UI step ms", "page says");
  for (const Scenario& s : kScenarios) {
    std::ofstream(exe, std::ios::trunc) << "#!/bin/sh\n" << s.script;
    fs::permissions(exe, fs::perms::owner_all);
    kvl::PlayersScreen screen(&host, &state);
    const double rest = resident_mib();
    kvl::bench::reset_peak_rss();
    const auto start = Clock::now();
    screen.refresh_devices();
    double longest_step = 0;
    while (screen.querying()) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (!posted.empty()) {
          fn = std::move(posted.front());
          posted.pop_front();
        }
      }
      if (!fn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const auto step = Clock::now();
      fn();
      longest_step = std::max(longest_step, std::chrono::duration<double, std::milli>(Clock::now() - step).count());
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double peak = kvl::bench::peak_rss_mib();
    const std::string says =
        screen.controls.note.empty() ? std::to_string(screen.controls.devices.size()) + " controller(s)"
                                     : kvl::wide_to_utf8(screen.controls.note);
    std::printf("%-28s %10.1f %10.1f %9.2f %12.2f  %s\n", s.label, rest, peak, took, longest_step, says.c_str());
    screen.stop();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
