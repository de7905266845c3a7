// The launcher's one window through SDL2: opened DPI-aware, shows each
// software-drawn frame through one streaming ARGB8888 texture, and offers the
// display scale, the user zoom, events, cursors, text input and the
// clipboard. The App owns it; UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>

#include "ui/frame_damage.h"

namespace kvl {

// Pixels per logical unit for a display's horizontal DPI: dpi / 96 above
// 48 DPI, else 1 (also when the display gives no DPI).
float scale_for_dpi(bool known, float dpi);

struct WindowSize {
  int width = 0;
  int height = 0;
};

// What the window manager draws around the window (title bar, borders), in pixels.
struct FrameExtents {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowFit {
  float scale = 1.0f;  // pixels per logical unit
  WindowSize size;     // the first size, pixels
  WindowSize minimum;  // pixels
};

// The window's scale and sizes on a display whose room (its usable area less
// the window manager's frame, pixels) is `room`: the DPI scale, lowered until
// the minimum (logical units) fits the room, though never below half; the
// wanted size (logical units; a saved one may come from a larger screen) at
// that scale, at least the minimum and inside the room, as the minimum is.
// A room with a side of 0 or less is unknown and limits nothing.
WindowFit fit_window(float dpi_scale, WindowSize room, WindowSize wanted, WindowSize minimum);

// The same rule for a window that is already open, when its display or that
// display's room or DPI changes: it keeps its size in logical units (the
// pixels it has, `current`, at the scale it was fitted at) and is fitted
// again, so that its smallest size and its size fit the new room.
WindowFit refit_window(float dpi_scale, WindowSize room, WindowSize current, float current_scale, WindowSize minimum);

class Window {
 public:
  Window() = default;
  ~Window() = default;  // the App calls destroy(); SDL must not be touched after it quits
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The size and the minimum are logical units, scaled as display_scale()
  // says; the window opens visible, centred in the display's usable area and
  // with its frame inside it (fit_window).
  bool open(const std::u16string& title, int width, int height, int min_width, int min_height,
            std::u16string* error = nullptr);
  // With no minimum size.
  bool open(const std::u16string& title, int width, int height, std::u16string* error = nullptr) {
    return open(title, width, height, 0, 0, error);
  }
  void show();
  void set_title(const std::u16string& title);
  // Logical units as for open(): the layout divides the window by the same
  // scale, so a minimum in pixels would let a high-DPI window shrink below
  // the smallest page the layout fits. Kept inside the display's usable area.
  void set_minimum_size(int width, int height);

  // Fits the window again (refit_window) when the display it is on, or that
  // display's size, usable area or DPI, is no longer the one it was last
  // fitted to: moved to another monitor, a monitor's mode changed, a panel
  // came or went. The minimum always follows; the size does unless the
  // window is maximized or full screen, and then once it is restored. True
  // when it fitted again, so the layout follows.
  bool follow_display();
  // follow_display at most once every `interval_ms`, for the main loop: a
  // monitor's new mode or a new panel reaches the launcher as no event.
  bool follow_display_every(std::uint32_t now_ms, std::uint32_t interval_ms);

  // The DPI scale of the window's display (the desktop's Xft.dpi where it
  // sets one), lowered where the minimum size would not fit that display;
  // the display is the one the window was last fitted to.
  float display_scale() const;
  void set_user_scale(float zoom);
  float user_scale() const { return user_scale_; }
  float ui_scale() const { return display_scale() * user_scale_; }
  // The drawable size in pixels, each side at least 1; 1 x 1 with no window.
  void pixel_size(int* width, int* height) const;

  bool poll_event(SDL_Event* event);
  bool wait_event(SDL_Event* event, int timeout_ms);

  // Uploads a whole 0xAARRGGBB frame and shows it, stretched to the window.
  void present(const std::uint32_t* pixels, int width, int height);
  // Shows a frame of which only the areas changed since the last one shown:
  // only they are uploaded and, where the renderer keeps its picture between
  // frames, copied. Falls back to the whole frame when the texture is new or
  // sized otherwise.
  void present_areas(const std::uint32_t* pixels, int width, int height, const std::vector<PixelRect>& areas);
  // The whole frame is to be painted again.
  void request_redraw() { damage_.add_full(); }
  // Only this part of the frame (pixels) is to be painted again.
  void request_redraw_area(const PixelRect& area) { damage_.add(area); }
  // Whether any repaint is wanted; clears what was asked.
  bool take_redraw();
  // What is to be painted again, and clears it.
  FrameDamage take_damage();

  void set_hand_cursor(bool hand);
  void set_text_input(bool on);
  void set_clipboard(const std::u16string& text);
  std::u16string clipboard() const;

  // Releases everything and clears the handles (end of the run loop).
  void close();
  // Releases what is left without clearing (the App's last step).
  void destroy();

  SDL_Window* handle() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }
  SDL_Texture* frame_texture() const { return texture_; }

 private:
  static FrameDamage full_damage() {
    FrameDamage d;
    d.add_full();
    return d;
  }
  void release();
  // The texture sized for the frame, made anew when needed; false when none could be made.
  bool ensure_texture(int width, int height, bool* made);
  // A display as the window was fitted to it: its whole area and the part
  // windows may use (pixels; empty on a driver that shows nothing), and the
  // DPI scale.
  struct Placement {
    SDL_Rect bounds{0, 0, 0, 0};
    SDL_Rect usable{0, 0, 0, 0};
    float dpi_scale = 1.0f;
    bool operator==(const Placement& other) const;
  };
  // `display` as it is now; on X11 the monitor that holds the point `at`
  // where one is given.
  Placement placement(int display, const SDL_Point* at) const;
  // The display the window's corner is on, as it is now.
  Placement window_placement() const;
  // The room a placement leaves the window inside the frame; 0 x 0 for unknown.
  WindowSize room_of(const Placement& where) const;
  // Puts the hidden window at its fitted size and minimum, centred with its
  // frame in its display's usable area.
  void place(WindowSize wanted);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Cursor* hand_cursor_ = nullptr;
  SDL_Cursor* arrow_cursor_ = nullptr;
  bool hand_shown_ = false;
  FrameDamage damage_ = full_damage();
  // The renderer draws into a surface that keeps its pixels between frames
  // (SDL's software renderer), so a frame can be copied in part.
  bool keeps_picture_ = false;
  int texture_width_ = 0, texture_height_ = 0;
  float user_scale_ = 1.0f;
  WindowSize minimum_;  // logical units
  FrameExtents frame_;
  // What the minimum was last fitted to, and the scale then.
  Placement fitted_;
  float fitted_scale_ = 1.0f;
  // The scale the window's own size was last fitted at, and whether that
  // size (and the minimum) wait to be fitted again: a window that the
  // window manager sizes (maximized, full screen) is fitted once restored.
  float sized_scale_ = 1.0f;
  bool size_behind_ = false;
  std::uint32_t next_display_check_ = 0;
};

// Asks the desktop for a dark title bar; 0 when it cannot (always here:
// Linux desktops have no such request).
int set_dark_title_bar(SDL_Window* window);

}  // namespace kvl
