// Apart from the rest of the window code: Xlib's macros (None, Bool, Status)
// must not meet other code.
#include "ui/clipboard_size.h"

#include <SDL.h>

#include <cstring>

#if defined(KVL_HAVE_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace kvl {

bool clipboard_text_too_large() {
#if defined(KVL_HAVE_X11)
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return false;
  // A connection of its own, so that no event meant for SDL is taken.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  const Atom slot = XInternAtom(display, "KVL_CLIPBOARD_SIZE", False);
  bool too_large = false;
  if (XGetSelectionOwner(display, clipboard) != None) {
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(display, clipboard, utf8, slot, probe, CurrentTime);
    XFlush(display);
    // The owner answered SDL a moment ago; a second as SDL itself allows.
    bool answered = false, converted = false;
    for (int waited = 0; !answered && waited < 1000; waited += 5) {
      while (!answered && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionNotify && event.xselection.requestor == probe) {
          answered = true;
          converted = event.xselection.property != None;
        }
      }
      if (!answered) SDL_Delay(5);
    }
    if (converted) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, probe, slot, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                             &data) == Success) {
        too_large = type == incr;
        if (data) XFree(data);
      }
    }
    XDestroyWindow(display, probe);
  }
  XCloseDisplay(display);
  return too_large;
#else
  return false;
#endif
}

}  // namespace kvl
