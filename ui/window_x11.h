// What the launcher's window needs from X11 beyond SDL 2.26: errors that do
// not end the program, and a title that window managers read as the text it
// is. Each call does nothing when the window is not on X11.
#pragma once

#include <string_view>

struct SDL_Window;

namespace kvl {

// From now until SDL's video ends, an error the X server reports (a request
// on a window another program has just destroyed, say) is written to
// standard error and the launcher goes on; Xlib's own handler would end it.
void keep_x_errors_from_ending(SDL_Window* window);

}  // namespace kvl
