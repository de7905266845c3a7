// Apart from the rest of the window code: Xlib's macros (None, Bool, Status)
// must not meet other code.
#include "ui/clipboard_size.h"

#include <SDL.h>

#include <chrono>
#include <cstring>

#if defined(KVL_HAVE_X11)
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace kvl {

#if defined(KVL_HAVE_X11)

namespace {

// A connection of its own, so that no event meant for SDL is taken. It stays
// open while the window does: a probe window whose request went unanswered
// must outlive the owner's late answer, or that answer (a property written on
// the window) fails in the owner, which may end it.
struct Connection {
  bool tried = false;
  Display* display = nullptr;
  Atom clipboard = None, utf8 = None, incr = None, slot = None;
  // SDL keeps one hidden window for the clipboard for as long as its video
  // runs; this is that window once the launcher has copied something.
  Window own_owner = None;
};

Connection g_held;

Connection* connection() {
  if (!g_held.tried) {
    g_held.tried = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) g_held.display = XOpenDisplay(nullptr);
    if (g_held.display) {
      g_held.clipboard = XInternAtom(g_held.display, "CLIPBOARD", False);
      g_held.utf8 = XInternAtom(g_held.display, "UTF8_STRING", False);
      g_held.incr = XInternAtom(g_held.display, "INCR", False);
      g_held.slot = XInternAtom(g_held.display, "KVL_CLIPBOARD_SIZE", False);
    }
  }
  return g_held.display ? &g_held : nullptr;
}

}  // namespace

void end_clipboard_checks() {
  if (g_held.display) XCloseDisplay(g_held.display);
  g_held = Connection{};
}

void note_own_clipboard(SDL_Window* window) {
  Connection* x = connection();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!x || !window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // SDL has only queued its claim on the selection; once the server has taken
  // it, the server names the new owner to this connection too.
  XSync(info.info.x11.display, False);
  x->own_owner = XGetSelectionOwner(x->display, x->clipboard);

}

bool clipboard_text_too_large() {
  Connection* x = connection();
  if (!x) return false;
  Display* display = x->display;
  const Window owner = XGetSelectionOwner(display, x->clipboard);
  if (owner == None || owner == x->own_owner) return false;

  // Late answers to earlier probes are of no use any more.
  while (XPending(display) > 0) {
    XEvent stale;
    XNextEvent(display, &stale);
  }
  const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(display, x->clipboard, x->utf8, x->slot, probe, CurrentTime);
  XFlush(display);
  // The owner answered SDL a moment ago; a second as SDL itself allows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  bool answered = false, converted = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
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
  bool too_large = false;
  if (converted) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, probe, x->slot, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success) {
      too_large = type == x->incr;
      if (data) XFree(data);
    }
  }
  // An owner that has answered writes nothing more unless asked, so its
  // probe can go; an unanswered one stays, for the answer that may still
  // come (one 1x1 window per owner that did not answer in time).
  if (answered) {
    XDestroyWindow(display, probe);
    XFlush(display);
  }
  return too_large;
}

#else

bool clipboard_text_too_large() { return false; }
void note_own_clipboard(SDL_Window*) {}
void end_clipboard_checks() {}

#endif

}  // namespace kvl
