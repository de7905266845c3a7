// The player's requests to end the launcher from outside the window: SIGINT
// (Ctrl+C in a terminal) and SIGTERM (a desktop logging out, `kill`). Until
// the main loop runs they keep the system's own effect and end the process at
// once, wherever start-up is waiting; the loop then takes them over and ends
// in its orderly way.
#pragma once

#include <atomic>

namespace kvl {

// From now on SIGINT and SIGTERM only set a flag that the main loop reads.
// A signal the launcher was started with ignored stays ignored.
void catch_stop_signals();

// A stop signal has arrived since catch_stop_signals.
bool stop_signal_arrived();

// The flag behind stop_signal_arrived, for a wait on the UI thread that the
// loop cannot see past (a child it waits for): such a wait ends on it.
const std::atomic<bool>& stop_signal_flag();

}  // namespace kvl
