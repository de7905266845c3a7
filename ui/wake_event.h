// The main-thread queue's wake-up through SDL: a registered user event that a
// post pushes, so the UI loop's event wait returns at once.
#pragma once

#include <cstdint>

#include "core/main_queue.h"

namespace kvl {

// Call on the UI thread once SDL runs. Returns the event type the loop answers
// by running the queue; 0 when SDL has no user event left (the queue then
// runs only when the loop wakes for another reason).
std::uint32_t install_wake_event(MainQueue& queue);

}  // namespace kvl
