// Apart from the rest of the dialog: SDL_syswm.h brings in Xlib, whose macros
// (None, Bool, Status) must not meet other code.
#include <SDL.h>
#include <SDL_syswm.h>

#include "ui/file_dialog.h"

namespace kvl {

unsigned long x11_window_id(SDL_Window* window) {
  if (!window) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return static_cast<unsigned long>(info.info.x11.window);
#endif
  return 0;
}

}  // namespace kvl
