// Apart from the rest of the window code: Xlib's macros (None, Bool, Status)
// must not meet other code.
#include "ui/window_x11.h"

#include <SDL.h>

#include <cstdio>

#if defined(KVL_HAVE_X11)
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

namespace kvl {

#if defined(KVL_HAVE_X11)

namespace {

bool x11_display_of(SDL_Window* window, Display** display, ::Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return true;
}

int report_x_error(Display*, XErrorEvent* error) {
  std::fprintf(stderr, "KazvelLauncher: the window system refused a request (X error %d, request %d.%d); going on\n",
               error->error_code, error->request_code, error->minor_code);
  std::fflush(stderr);
  return 0;
}

}  // namespace

void keep_x_errors_from_ending(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  // SDL's video start put its own handler in, which hands every error on to
  // Xlib's (print and exit); SDL's end puts Xlib's back.
  if (x11_display_of(window, &display, &xwindow)) XSetErrorHandler(report_x_error);
}

#else

void keep_x_errors_from_ending(SDL_Window*) {}

#endif

}  // namespace kvl
