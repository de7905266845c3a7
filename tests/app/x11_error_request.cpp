#include "app/x11_error_request.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kvl::test {

bool make_refused_x_request(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  // Resource ids with no client bits are never handed out.
  XDeleteProperty(display, 0x1, XA_WM_NAME);
  XSync(display, False);
  return true;
}

}  // namespace kvl::test
