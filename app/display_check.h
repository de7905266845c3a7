// Whether the window the launcher opens will be seen by anyone. SDL takes its
// offscreen driver by itself when the desktop named by DISPLAY or
// WAYLAND_DISPLAY cannot be reached, and the launcher would then run on with
// no window and no message; these checks turn that into a start-up failure.
#pragma once

#include <string>
#include <string_view>

namespace kvl {

// Before SDL starts: false with the player's sentence when neither DISPLAY
// nor WAYLAND_DISPLAY names a desktop (and SDL_VIDEODRIVER asks for no driver).
bool display_named(std::u16string* error);

// After SDL's video has started with `driver`: false with a sentence naming
// the display that could not be opened when the driver shows nothing
// (offscreen, dummy) and SDL_VIDEODRIVER did not ask for a driver.
bool video_driver_shows_window(std::string_view driver, std::u16string* error);

// Starts SDL's video and checks the driver it took, as above; SDL's video is
// shut down again when the driver is refused. True when SDL cannot start at
// all: opening the window then says why.
bool display_reachable(std::u16string* error);

}  // namespace kvl
