// A child whose output lines and end a test waits on, and a private Xvfb on a
// display number no other server holds, for the tests that run a real window.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/game_process.h"
#include "core/text.h"

namespace kvl::test {

class Watched {
 public:
  // The reader thread calls back into the members below, so it is ended
  // before they go.
  ~Watched() { process_.stop(); }

  bool start(const std::u16string& program, const std::vector<std::u16string>& args) {
    return process_.start(
        program, args, {},
        [this](const std::u16string& line) {
          std::lock_guard<std::mutex> hold(lock_);
          output_ += line;
          changed_.notify_all();
        },
        [this](int code, bool) {
          std::lock_guard<std::mutex> hold(lock_);
          exit_code_ = code;
          changed_.notify_all();
        });
  }
  bool wait_for_text(const std::u16string& text, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return output_.find(text) != std::u16string::npos; });
  }
  std::optional<int> wait_for_exit(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, limit, [&] { return exit_code_.has_value(); });
    return exit_code_;
  }
  std::u16string output() {
    std::lock_guard<std::mutex> hold(lock_);
    return output_;
  }
  void stop() { process_.stop(); }

 private:
  GameProcess process_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::u16string output_;
  std::optional<int> exit_code_;
};

// Whether `pid` is this process or one it started (through a guard or two).
inline bool started_by_us(pid_t pid) {
  for (int depth = 0; depth < 4 && pid > 1; ++depth) {
    if (pid == ::getpid()) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (!(rest >> state >> parent)) return false;
    pid = parent;
  }
  return false;
}

// Starts Xvfb in `server` on the first free display from `first` (spread by
// the test's pid, so parallel tests pick apart) and waits for its socket.
// Two tests can still pick one free number at once: the server that loses
// the display's lock exits, and the socket seen is the other test's, whose
// end would take the display from under this one. So the display counts as
// ours only when its lock names our server; otherwise the next is tried.
// The display's name (":N"), or empty when none could be started.
inline std::string start_xvfb(Watched& server, int first, const std::vector<std::u16string>& options) {
  namespace fs = std::filesystem;
  int n = first + static_cast<int>(::getpid() % 200);
  for (int tries = 0; tries < 20 && n < first + 300; ++tries, ++n) {
    while (n < first + 300 &&
           (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")))
      ++n;
    if (n >= first + 300) break;
    const std::string name = ":" + std::to_string(n);
    std::vector<std::u16string> args{utf8_to_wide(name)};
    args.insert(args.end(), options.begin(), options.end());
    if (!server.start(u"/usr/bin/Xvfb", args)) return {};
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream lock_file(lock);
    long holder = 0;
    if (fs::exists(socket) && (lock_file >> holder) && holder > 0 && started_by_us(static_cast<pid_t>(holder)))
      return name;
    server.stop();
  }
  return {};
}

}  // namespace kvl::test
