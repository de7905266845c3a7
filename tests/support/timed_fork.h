// Runs a piece of a test in a forked child under a hard time limit, for code
// that may hang or grow without end when it is wrong: the child is killed at
// the limit, and the test fails instead of waiting. For code that starts no
// threads of its own in the child.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kvl::test {

// The body's exit code; -1 when the child was killed at `limit` or ended
// otherwise. *took holds how long the child ran.
inline int run_forked_within(std::chrono::milliseconds limit, const std::function<int()>& body,
                             std::chrono::milliseconds* took = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The child never returns into the test runner, whatever the body throws.
    int code = 255;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - start < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    status = -1;
  }
  if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a forked child: a read that grows without end fails at 1 GiB of heap
// instead of taking the machine's memory. Not under AddressSanitizer, whose
// shadow memory needs more address space than that.
inline void cap_heap_of_child() {
#if !defined(__SANITIZE_ADDRESS__)
  const rlimit heap{1u << 30, 1u << 30};
  ::setrlimit(RLIMIT_DATA, &heap);
#endif
}

}  // namespace kvl::test
