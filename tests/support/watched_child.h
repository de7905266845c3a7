// A child whose output lines and end a test waits on, and a private X server
// (Xvfb or another) on a display number no other server holds, for the tests
// that run a real window.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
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
  ~Watched() {
    process_.stop();
    if (claim_ != -1) ::close(claim_);
  }

  bool start(const std::u16string& program, const std::vector<std::u16string>& args) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      exit_code_.reset();  // a child started again has not ended yet
    }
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
  // Keeps an open claim (a locked file) for as long as this child is kept.
  void keep_claim(int fd) {
    if (claim_ != -1) ::close(claim_);
    claim_ = fd;
  }

 private:
  int claim_ = -1;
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

// A display number claimed among the tests of this machine: an exclusive
// lock on a file of its own, which the system lets go when the test ends,
// however it ends. Xvfb's own display lock cannot serve: two servers started
// at once on one number can both pass it (each removes the other's
// half-made lock), and the later one takes over the socket of the first,
// whose test then loses its display when the other test ends. -1 when the
// number is taken.
inline int claim_display(int n) {
  const std::string path = "/tmp/.kvl-test-display-" + std::to_string(n) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd == -1) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether an X server accepts connections on `socket`. Its file appears when
// the server binds it, a moment before it listens: a client that connects in
// between is refused, and X clients such as openbox give up at once.
inline bool accepts_connections(const std::string& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.size() >= sizeof(address.sun_path)) return false;
  socket.copy(address.sun_path, socket.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd == -1) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

// Starts the X server `program` in `server` on the first free display from
// `first` (spread by the test's pid, so parallel tests pick apart), with
// `options` after the display's name, and waits until it accepts
// connections or has ended.
// A number is tried only once this test holds its claim, so no two tests
// start a server on one number; the display also counts as ours only when
// its lock names our server (a server started outside the tests may hold
// it), otherwise the next is tried. The claim is kept with the server. The
// display's name (":N"), or empty when none could be started.
inline std::string start_x_server(Watched& server, int first, const std::u16string& program,
                                  const std::vector<std::u16string>& options) {
  namespace fs = std::filesystem;
  int n = first + static_cast<int>(::getpid() % 200);
  for (int tries = 0; tries < 20 && n < first + 300; ++tries, ++n) {
    int claim = -1;
    while (n < first + 300) {
      if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        claim = claim_display(n);
        // Looked at again under the claim: a test that held it may have
        // just started its server there.
        if (claim != -1 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
          break;
        if (claim != -1) ::close(claim);
        claim = -1;
      }
      ++n;
    }
    if (n >= first + 300) break;
    server.keep_claim(claim);
    // Appended: GCC 12 misjudges a one-character literal put before a string (-Wrestrict).
    std::string name = ":";
    name += std::to_string(n);
    std::vector<std::u16string> args{utf8_to_wide(name)};
    args.insert(args.end(), options.begin(), options.end());
    if (!server.start(program, args)) return {};
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!accepts_connections(socket) && !server.wait_for_exit(std::chrono::seconds(0)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream lock_file(lock);
    long holder = 0;
    if (accepts_connections(socket) && (lock_file >> holder) && holder > 0 && started_by_us(static_cast<pid_t>(holder)))
      return name;
    server.stop();
  }
  return {};
}

// Xvfb, as start_x_server starts it. -noreset: a server resets when its last
// client leaves, and a client that connects meanwhile is dropped; the probe
// above is such a client.
inline std::string start_xvfb(Watched& server, int first, const std::vector<std::u16string>& options) {
  std::vector<std::u16string> args{u"-noreset"};
  args.insert(args.end(), options.begin(), options.end());
  return start_x_server(server, first, u"/usr/bin/Xvfb", args);
}

}  // namespace kvl::test
