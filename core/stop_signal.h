// The player's requests to end the launcher from outside the window: SIGINT
// (Ctrl+C in a terminal) and SIGTERM (a desktop logging out, `kill`). Until
// the main loop runs they keep the system's own effect and end the process at
// once, wherever start-up is waiting; the loop then takes them over and ends
// in its orderly way.
#pragma once

namespace kvl {

// From now on SIGINT and SIGTERM only set a flag that the main loop reads.
// A signal the launcher was started with ignored stays ignored.
void catch_stop_signals();

// A stop signal has arrived since catch_stop_signals.
bool stop_signal_arrived();

}  // namespace kvl
