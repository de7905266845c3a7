/*
 * Makes SIGINT and SIGTERM only store true into one lock-free atomic flag, which
 * stop_signal_arrived and stop_signal_flag read; nothing here clears the flag once it is set.
 */
#include "core/stop_signal.h"

#include <signal.h>

#include <atomic>

namespace kvl {

namespace {

std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void on_stop_signal(int) { g_stop_requested.store(true); }

}  // namespace

void catch_stop_signals() {
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    // A signal that is ignored, or whose current action cannot be read, is left as it is.
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets a slow system call the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

bool stop_signal_arrived() { return g_stop_requested.load(); }

const std::atomic<bool>& stop_signal_flag() { return g_stop_requested; }

}  // namespace kvl
