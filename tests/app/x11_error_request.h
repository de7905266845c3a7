// A request the X server refuses, made on the connection of an SDL window, for
// the tests that the launcher outlives such an error. Apart from the tests
// themselves because Xlib's macros must not meet other code.
#pragma once

struct SDL_Window;

namespace kvl::test {

// Deletes a property of a window that does not exist and waits for the
// server's answer (a BadWindow error). False when the window is not on X11.
bool make_refused_x_request(SDL_Window* window);

}  // namespace kvl::test
