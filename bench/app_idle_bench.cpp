// Idle cost of the launcher: the real program under Xvfb with a project open
// and nothing animating, its CPU time (user + system from /proc) over 10 s
// printed beside the goal of under 1% of one core.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/xvfb_launcher.h"

namespace {

namespace fs = std::filesystem;
using kvl::bench::cpu_ticks;
using kvl::bench::end;
using kvl::bench::spawn;

}  // namespace

int main(int argc, char** argv) {
  const fs::path launcher =
      argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path().parent_path() / "KazvelLauncher";
  kvl::bench::Xvfb xvfb;
  if (xvfb.name.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const std::string& name = xvfb.name;
  const fs::path appdata = fs::temp_directory_path() / ("kvl-idle-bench-" + std::to_string(getpid()));
  fs::create_directories(appdata / "KazvelLauncher");
  // No update check: the measure is of the launcher waiting for the player.
  std::ofstream(appdata / "KazvelLauncher" / "settings.ini") << "checkUpdates=0\n";
  setenv("DISPLAY", name.c_str(), 1);
  setenv("APPDATA", appdata.c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  // Box art is fetched at start-up; a curl that fails at once keeps the
  // launcher from reaching outside and from spending the measure on it.
  const fs::path bin = appdata / "bin";
  fs::create_directories(bin);
  { std::ofstream(bin / "curl") << "#!/bin/sh\nexit 7\n"; }
  fs::permissions(bin / "curl", fs::perms::owner_all);
  const char* old_path = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + (old_path ? old_path : "/usr/bin:/bin")).c_str(), 1);

  // The launcher opens its own folder as the project.
  const pid_t app = spawn({launcher.string()});
  if (app <= 0) {
    std::fprintf(stderr, "the launcher did not start\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up and first frame
  const long long before = cpu_ticks(app);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const long long after = cpu_ticks(app);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  end(app);
  fs::remove_all(appdata);
  if (before < 0 || after < 0) {
    std::fprintf(stderr, "the launcher ended early\n");
    return 1;
  }
  const double cpu = kvl::bench::ticks_to_seconds(after - before);
  std::printf("idle launcher under Xvfb, project open, nothing animating\n");
  std::printf("  CPU over %.1f s        %6.3f s  (%.2f%% of one core; goal under 1%%)\n", wall, cpu,
              100.0 * cpu / wall);
  return 0;
}
