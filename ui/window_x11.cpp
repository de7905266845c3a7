// Apart from the rest of the window code: Xlib's macros (None, Bool, Status)
// must not meet other code.
#include "ui/window_x11.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "ui/window.h"

#if defined(KVL_HAVE_X11)
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#endif

namespace kvl {

#if defined(KVL_HAVE_X11)

namespace {

// Gets the Xlib display and window behind an SDL window. It is false for a null window, a failed
// query or a video driver other than X11, so each X11 helper below then returns its fallback.
bool x11_display_of(SDL_Window* window, Display** display, ::Window* xwindow) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo reads the caller's SDL version from info.version, so it must be filled in
  // first.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return true;
}

// Used as the Xlib error handler: it prints the error code and request numbers, and returning 0
// lets the process carry on instead of exiting.
int report_x_error(Display*, XErrorEvent* error) {
  std::fprintf(stderr, "KazvelLauncher: the window system refused a request (X error %d, request %d.%d); going on\n",
               error->error_code, error->request_code, error->minor_code);
  std::fflush(stderr);
  return 0;
}

// The title's Latin-1 bytes, or nothing when a character has no Latin-1 form.
bool latin1_of(std::string_view utf8, std::string* latin1) {
  // Works on UTF-16 units, so any unit above 0xFF, surrogates included, has no Latin-1 form. Units
  // pushed before that point are left in the string, and the caller then uses the UTF-8 title
  // instead.
  for (char16_t unit : utf8_to_wide(utf8)) {
    if (unit > 0xFF) return false;
    latin1->push_back(static_cast<char>(unit));
  }
  return true;
}

// The 32-bit items of a root or window property of type `type`; empty when it is missing.
std::vector<long> long_property(Display* display, ::Window window, const char* name, Atom type) {
  std::vector<long> items;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // With False, XInternAtom makes the atom if it does not exist yet; the read then finds no
  // property and the result is empty.
  const Atom property = XInternAtom(display, name, False);
  // The length is counted in 32-bit units, so at most 4096 items are read. Nothing is deleted, and
  // a different type or format leaves the result empty.
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data && actual == type && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as longs
    items.assign(values, values + count);
  }
  // Xlib can return data even when the type did not match, so it is freed on every path.
  if (data) XFree(data);
  return items;
}

bool window_manager_offers(Display* display, const char* request) {
  const ::Window root = DefaultRootWindow(display);
  // With no supporting-WM-check window, no EWMH window manager is running, so nothing counts as
  // offered.
  if (long_property(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()) return false;
  const Atom wanted = XInternAtom(display, request, False);
  for (long atom : long_property(display, root, "_NET_SUPPORTED", XA_ATOM)) {
    if (static_cast<Atom>(atom) == wanted) return true;
  }
  return false;
}

}  // namespace

// Returns the Xft.dpi value from the X resource string, or 0 when it cannot be read. For example,
// "Xft.dpi:\t144" gives 144, which scale_for_dpi turns into 1.5.
float x11_desktop_dpi(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11_display_of(window, &display, &xwindow)) return 0.0f;
  const char* resources = XResourceManagerString(display);
  if (!resources) return 0.0f;
  // One resource a line, "name:<white space>value".
  const std::string_view text(resources);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string line(text.substr(at, end - at));
    at = end + 1;
    if (!line.starts_with("Xft.dpi:")) continue;
    char* stop = nullptr;
    // The name prefix is 8 characters long, and strtof skips the white space after it. If stop has
    // not moved, there was no number. Only the first Xft.dpi line counts.
    const float dpi = std::strtof(line.c_str() + 8, &stop);
    return stop != line.c_str() + 8 && dpi > 0.0f && dpi < 10000.0f ? dpi : 0.0f;
  }
  return 0.0f;
}

// Finds, through XRandR, the monitor whose area holds the point (x, y), then cuts its bounds to
// the current desktop's work area.
bool x11_monitor_area(SDL_Window* window, int x, int y, SDL_Rect* bounds, SDL_Rect* usable) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11_display_of(window, &display, &xwindow)) return false;
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return false;
  const ::Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) return false;
  bool found = false;
  for (int i = 0; i < resources->ncrtc && !found; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    if (!crtc) continue;
    const int width = static_cast<int>(crtc->width), height = static_cast<int>(crtc->height);
    // A CRTC with no mode or no outputs drives nothing, so it is skipped. The loop stops at the
    // first CRTC that holds the point.
    if (crtc->mode != 0 && crtc->noutput > 0 && x >= crtc->x && y >= crtc->y && x < crtc->x + width &&
        y < crtc->y + height) {
      *bounds = SDL_Rect{crtc->x, crtc->y, width, height};
      found = true;
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  if (!found) return false;
  *usable = *bounds;
  // Four items per desktop; a window manager that sets none leaves the whole monitor.
  const std::vector<long> desktop = long_property(display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  const std::vector<long> areas = long_property(display, root, "_NET_WORKAREA", XA_CARDINAL);
  std::size_t at = 0;
  // _NET_WORKAREA holds x, y, width and height for each desktop. With 12 items, desktop 2 gives at
  // = 8, while desktop 3 is out of range and falls back to the first entry.
  if (!desktop.empty() && desktop[0] > 0 && static_cast<unsigned long>(desktop[0]) < areas.size() / 4) {
    at = static_cast<std::size_t>(desktop[0]) * 4;
  }
  if (areas.size() >= at + 4) {
    const SDL_Rect work{static_cast<int>(areas[at]), static_cast<int>(areas[at + 1]), static_cast<int>(areas[at + 2]),
                        static_cast<int>(areas[at + 3])};
    SDL_Rect cut;
    // The work area covers the whole X screen, so the intersection narrows it to this monitor. If
    // they do not overlap, usable stays the whole monitor.
    if (SDL_IntersectRect(bounds, &work, &cut)) *usable = cut;
  }
  return true;
}

// Before the window is mapped, this asks the window manager for the frame it will draw and polls
// for the answer until limit_ms runs out. With no EWMH window manager there is no frame at all.
FrameAnswer x11_frame_extents(SDL_Window* window, FrameExtents* frame, int limit_ms) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11_display_of(window, &display, &xwindow)) return FrameAnswer::not_x11;
  const ::Window root = DefaultRootWindow(display);
  if (long_property(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()) return FrameAnswer::no_frame;
  if (!window_manager_offers(display, "_NET_REQUEST_FRAME_EXTENTS")) return FrameAnswer::unknown;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = xwindow;
  request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  // EWMH requests to the window manager are client messages sent to the root window with these two
  // masks.
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(display);
  // The answer is a property on the window; reading it does not take SDL's events.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    const std::vector<long> sides = long_property(display, xwindow, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (sides.size() == 4) {
      *frame = FrameExtents{static_cast<int>(sides[0]), static_cast<int>(sides[2]), static_cast<int>(sides[1]),
                            static_cast<int>(sides[3])};
      return FrameAnswer::known;
    }
    // The property is always read at least once, so a limit of 0 still catches an answer that is
    // already there.
    if (std::chrono::steady_clock::now() >= deadline) return FrameAnswer::unknown;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Writes the title as _NET_WM_NAME in UTF-8, and also as WM_NAME for window managers that read
// only that.
void set_x11_title(SDL_Window* window, std::string_view utf8_title) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11_display_of(window, &display, &xwindow)) return;
  const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const auto put = [&](Atom property, Atom type, const std::string& bytes) {
    // Format 8 means the length counts bytes; PropModeReplace replaces the whole old value.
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
  // Sends the queued property changes to the server now rather than at SDL's next event read.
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

// Without X11 support, each helper reports nothing: no DPI, no monitor area, not X11, and nothing
// is set.
void keep_x_errors_from_ending(SDL_Window*) {}
void set_x11_title(SDL_Window*, std::string_view) {}
float x11_desktop_dpi(SDL_Window*) { return 0.0f; }
bool x11_monitor_area(SDL_Window*, int, int, SDL_Rect*, SDL_Rect*) { return false; }
FrameAnswer x11_frame_extents(SDL_Window*, FrameExtents*, int) { return FrameAnswer::not_x11; }

#endif

}  // namespace kvl
