// Apart from the rest of the window code: Xlib's macros (None, Bool, Status)
// must not meet other code.
#include "ui/window_x11.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "core/text.h"

#if defined(KVL_HAVE_X11)
#include <SDL_syswm.h>
#include <X11/Xatom.h>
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

// The title's Latin-1 bytes, or nothing when a character has no Latin-1 form.
bool latin1_of(std::string_view utf8, std::string* latin1) {
  for (char16_t unit : utf8_to_wide(utf8)) {
    if (unit > 0xFF) return false;
    latin1->push_back(static_cast<char>(unit));
  }
  return true;
}

}  // namespace

void set_x11_title(SDL_Window* window, std::string_view utf8_title) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11_display_of(window, &display, &xwindow)) return;
  const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const auto put = [&](Atom property, Atom type, const std::string& bytes) {
    XChangeProperty(display, xwindow, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  };
  const std::string utf8(utf8_title);
  put(net_wm_name, utf8_string, utf8);
  std::string latin1;
  if (latin1_of(utf8_title, &latin1)) {
    put(XA_WM_NAME, XA_STRING, latin1);
  } else {
    // Window managers that still read WM_NAME take UTF8_STRING there, as
    // most toolkits write it.
    put(XA_WM_NAME, utf8_string, utf8);
  }
  XFlush(display);
}

void keep_x_errors_from_ending(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  // SDL's video start put its own handler in, which hands every error on to
  // Xlib's (print and exit); SDL's end puts Xlib's back.
  if (x11_display_of(window, &display, &xwindow)) XSetErrorHandler(report_x_error);
}

#else

void keep_x_errors_from_ending(SDL_Window*) {}
void set_x11_title(SDL_Window*, std::string_view) {}

#endif

}  // namespace kvl
