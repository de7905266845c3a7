// The real launcher under Xvfb for the benchmarks that measure what it costs
// the player's processor: a private X server, programs started directly, and
// a process's CPU time read from /proc.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kvl::bench {

inline pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// utime + stime of the process (all its threads) in clock ticks; -1 when it is gone.
inline long long cpu_ticks(pid_t pid) {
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

inline double ticks_to_seconds(long long ticks) {
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// An X server on a free display; its name (":N") is empty when it did not start.
// The screen's size in pixels is a whole number of millimetres at 96 and 192
// dpi, so that the density the X server reports is exactly the one asked for.
struct Xvfb {
  pid_t pid = -1;
  std::string name;

  explicit Xvfb(int dpi = 96) {
    int display = 400 + getpid() % 200;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock")) {
      ++display;
    }
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
    pid = spawn({"/usr/bin/Xvfb", ":" + std::to_string(display), "-screen", "0", "2880x1920x24", "-dpi",
                 std::to_string(dpi), "-nolisten", "tcp"});
    if (pid <= 0) return;
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (std::filesystem::exists(socket)) name = ":" + std::to_string(display);
  }
  ~Xvfb() { end(pid); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
};

}  // namespace kvl::bench
