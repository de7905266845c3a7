// The real launcher as a child of the test, with the test's environment, for
// the tests that signal it: its process id, a signal, and its end awaited
// with a hard limit (past which it is killed and the end reported missing).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace kvl::test {

class LauncherChild {
 public:
  LauncherChild() = default;
  LauncherChild(const LauncherChild&) = delete;
  LauncherChild& operator=(const LauncherChild&) = delete;
  ~LauncherChild() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  // Standard error goes to `errors` when it is given. `exe`: a copy of the
  // launcher elsewhere, which then runs from there.
  bool start(const std::string& errors = {}, const std::string& exe = KVL_LAUNCHER_EXE) {
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty()) {
      posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const bool started = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
  }
  pid_t pid() const { return pid_; }
  void signal(int sig) const {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
  }
  // The wait status once it has ended within `limit`; nothing (and the child
  // killed) when it has not.
  std::optional<int> wait_for_end(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_ && pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        status_ = status;
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace kvl::test
