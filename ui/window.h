// The launcher's one window through SDL2: opened DPI-aware, shows each
// software-drawn frame through one streaming ARGB8888 texture, and offers the
// display scale, the user zoom, events, cursors, text input and the
// clipboard. The App owns it; UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include <SDL.h>

namespace kvl {

// Pixels per logical unit for a display's horizontal DPI: dpi / 96 above
// 48 DPI, else 1 (also when the display gives no DPI).
float scale_for_dpi(bool known, float dpi);

class Window {
 public:
  Window() = default;
  ~Window() = default;  // the App calls destroy(); SDL must not be touched after it quits
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // width and height are logical units, scaled by the display's DPI.
  bool open(const std::u16string& title, int width, int height, std::u16string* error = nullptr);
  void show();
  void set_title(const std::u16string& title);
  void set_minimum_size(int width, int height);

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
  void request_redraw() { redraw_ = true; }
  bool take_redraw();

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
  void release();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Cursor* hand_cursor_ = nullptr;
  SDL_Cursor* arrow_cursor_ = nullptr;
  bool hand_shown_ = false;
  bool redraw_ = true;
  int texture_width_ = 0, texture_height_ = 0;
  float user_scale_ = 1.0f;
};

// Asks the desktop for a dark title bar; 0 when it cannot (always here:
// Linux desktops have no such request).
int set_dark_title_bar(SDL_Window* window);

}  // namespace kvl
