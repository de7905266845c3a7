// Idle cost of the launcher: the real program under Xvfb with a project open
// and nothing animating, its CPU time (user + system from /proc) over 10 s
// printed beside the goal of under 1% of one core.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// utime + stime of the process in clock ticks.
long long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  return utime + stime;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path launcher =
      argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path().parent_path() / "KazvelLauncher";
  int display = 400 + getpid() % 200;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display))) ++display;
  const std::string name = ":" + std::to_string(display);
  const pid_t xvfb = spawn({"/usr/bin/Xvfb", name, "-screen", "0", "1400x1100x24", "-nolisten", "tcp"});
  if (xvfb <= 0) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  for (int i = 0; i < 500 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(display)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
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
    end(xvfb);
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
  end(xvfb);
  fs::remove_all(appdata);
  if (before < 0 || after < 0) {
    std::fprintf(stderr, "the launcher ended early\n");
    return 1;
  }
  const double cpu = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("idle launcher under Xvfb, project open, nothing animating\n");
  std::printf("  CPU over %.1f s        %6.3f s  (%.2f%% of one core; goal under 1%%)\n", wall, cpu,
              100.0 * cpu / wall);
  return 0;
}
