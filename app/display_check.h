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

// How long SDL's video may take to start before the display counts as one
// that never answers: a server that accepts the connection and then says
// nothing would otherwise hold the launcher forever. The limit counts SDL's
// whole start, libraries included, which on a busy machine (a build running
// beside it, a sanitizer build) can take several seconds with a display that
// answers; a silent display is rare, and waiting longer for it costs little.
inline constexpr int kDisplayAnswerLimitMs = 20000;

// Starts SDL's video and checks the driver it took, as above; SDL's video is
// shut down again when the driver is refused. True when SDL cannot start at
// all: opening the window then says why. When SDL's video has not started
// within `limit_ms`, `silent` is called on another thread with the same
// sentence as for a display that cannot be opened, and the process ends
// with 1 (the UI thread is still waiting on the display and cannot be freed).
bool display_reachable(std::u16string* error, void (*silent)(const std::u16string& error),
                       int limit_ms = kDisplayAnswerLimitMs);

}  // namespace kvl
