// What the launcher's window needs from X11 beyond SDL 2.26: errors that do
// not end the program, a title that window managers read as the text it is,
// the desktop's own DPI and the frame the window manager draws. Each call
// does nothing when the window is not on X11.
#pragma once

#include <string_view>

struct SDL_Window;
struct SDL_Rect;

namespace kvl {

struct FrameExtents;

// From now until SDL's video ends, an error the X server reports (a request
// on a window another program has just destroyed, say) is written to
// standard error and the launcher goes on; Xlib's own handler would end it.
void keep_x_errors_from_ending(SDL_Window* window);

// Writes the title where window managers read it: _NET_WM_NAME as UTF-8, and
// WM_NAME as Latin-1 text when every character has a Latin-1 form, else as
// UTF-8 too. SDL 2.26 converts the title through the C library's locale,
// which the launcher leaves at "C": WM_NAME then holds the UTF-8 bytes read
// as Latin-1 and _NET_WM_NAME is left out. Called after every title SDL sets.
void set_x11_title(SDL_Window* window, std::string_view utf8_title);

// The DPI the desktop sets for its programs (Xft.dpi among the X resources,
// which GTK and Qt follow, and which desktops set from their scale
// setting); 0 when it sets none or the window is not on X11.
float x11_desktop_dpi(SDL_Window* window);

// The monitor (a RandR CRTC's rectangle) that holds the point (x, y) of the
// screen, and its part of the work area the window manager leaves to windows
// (_NET_WORKAREA of the current desktop), read from the server now: SDL 2.26
// reads the monitors once, when its video starts, and keeps a monitor's old
// size after its mode changes. False when the window is not on X11 or no
// monitor holds the point.
bool x11_monitor_area(SDL_Window* window, int x, int y, SDL_Rect* bounds, SDL_Rect* usable);

enum class FrameAnswer {
  not_x11,    // the window is not on X11
  no_frame,   // no window manager runs: nothing is drawn around the window
  known,      // the window manager said what it will draw
  unknown,    // a window manager runs but did not say
};

// Asks the window manager what it will draw around `window`, which must not
// be shown yet (_NET_REQUEST_FRAME_EXTENTS), waiting for its answer at most
// `limit_ms`; `frame` is set when the answer is known.
FrameAnswer x11_frame_extents(SDL_Window* window, FrameExtents* frame, int limit_ms);

}  // namespace kvl
