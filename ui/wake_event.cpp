#include "ui/wake_event.h"

#include <SDL.h>

namespace kvl {

std::uint32_t install_wake_event(MainQueue& queue) {
  const Uint32 type = SDL_RegisterEvents(1);
  if (type == static_cast<Uint32>(-1)) {
    queue.set_wake({});
    return 0;
  }
  queue.set_wake([type] {
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    SDL_PushEvent(&event);  // a full event queue only delays the run to the next wake
  });
  return type;
}

}  // namespace kvl
