#include "ui/window.h"

#include "ui/clipboard_size.h"
#include "ui/window_x11.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/text.h"

namespace kvl {

namespace {

std::u16string sdl_error() { return utf8_to_wide(SDL_GetError()); }

void set_error(std::u16string* error, std::u16string_view prefix) {
  if (error) *error = std::u16string(prefix) + sdl_error();
}

// An OpenGL renderer on a software rasterizer (Mesa's llvmpipe, as on a
// virtual display or a machine without a graphics driver) composes the whole
// window on the processor for every frame, at many times the cost of SDL's
// own software renderer, which can also copy only what changed.
bool renders_gl_in_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  if (!std::string_view(info.name).starts_with("opengl")) return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* name = get_string(kGlRenderer);
  if (!name) return false;
  const std::string_view text(reinterpret_cast<const char*>(name));
  return text.find("llvmpipe") != std::string_view::npos || text.find("softpipe") != std::string_view::npos ||
         text.find("Software Rasterizer") != std::string_view::npos;
}

SDL_Renderer* software_renderer(SDL_Window* window) {
  // The software renderer's picture then goes to the display directly (a
  // shared-memory image on X11), not through another OpenGL texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

bool is_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  return SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

// Below half its size the text of a page is no longer legible: on a display
// too small even for that, the minimum is cut to the usable area instead.
constexpr float kLowestFitScale = 0.5f;

// How long the window manager may take to say what it draws around the
// window. Only a manager that offers the answer is asked, and it answers at
// once unless the machine is busy; one that stays silent leaves the window
// at the guess below.
constexpr int kFrameAnswerLimitMs = 2000;

// Where the frame is not known: about the title bar and borders of common
// window managers at their usual size, so that the title bar stays on the
// screen.
constexpr FrameExtents kFrameGuess{4, 40, 4, 8};

int scaled(int units, float scale) { return static_cast<int>(std::lround(static_cast<float>(units) * scale)); }

// `pixels` no larger than the room; a room with a side of 0 or less is
// unknown and limits nothing.
WindowSize inside(WindowSize pixels, WindowSize room) {
  if (room.width <= 0 || room.height <= 0) return pixels;
  return WindowSize{std::min(pixels.width, room.width), std::min(pixels.height, room.height)};
}

// A window size in pixels, no smaller than the minimum, no larger than the room.
WindowSize size_within(WindowSize pixels, WindowSize minimum, WindowSize room) {
  return inside(WindowSize{std::max(pixels.width, minimum.width), std::max(pixels.height, minimum.height)}, room);
}

bool is_driver(const char* name) {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && SDL_strcasecmp(driver, name) == 0;
}

// The dummy and offscreen drivers show nothing; the display they report is
// made up and limits no window.
bool on_a_screen() { return !is_driver("dummy") && !is_driver("offscreen"); }

}  // namespace

float scale_for_dpi(bool known, float dpi) {
  if (!known) return 1.0f;
  return dpi > 48.0f ? dpi / 96.0f : 1.0f;
}

WindowFit fit_window(float dpi_scale, WindowSize room, WindowSize wanted, WindowSize minimum) {
  WindowFit fit;
  const float dpi = dpi_scale > 0.0f ? dpi_scale : 1.0f;
  fit.scale = dpi;
  const bool room_known = room.width > 0 && room.height > 0;
  if (room_known) {
    float room_scale = dpi;
    if (minimum.width > 0) room_scale = std::min(room_scale, static_cast<float>(room.width) / minimum.width);
    if (minimum.height > 0) room_scale = std::min(room_scale, static_cast<float>(room.height) / minimum.height);
    fit.scale = std::min(dpi, std::max(room_scale, kLowestFitScale));
  }
  fit.minimum = size_within(WindowSize{scaled(minimum.width, fit.scale), scaled(minimum.height, fit.scale)},
                            WindowSize{1, 1}, room);
  fit.size = size_within(WindowSize{scaled(wanted.width, fit.scale), scaled(wanted.height, fit.scale)}, fit.minimum,
                         room);
  return fit;
}

WindowFit refit_window(float dpi_scale, WindowSize room, WindowSize current, float current_scale, WindowSize minimum) {
  WindowFit fit = fit_window(dpi_scale, room, minimum, minimum);
  // Scaled from the pixels it has in one step, not through whole layout
  // units: where the scale stays, the size the player gave it stays to the pixel.
  const float change = fit.scale / (current_scale > 0.0f ? current_scale : 1.0f);
  fit.size = size_within(WindowSize{scaled(current.width, change), scaled(current.height, change)}, fit.minimum, room);
  return fit;
}

bool Window::open(const std::u16string& title, int width, int height, int min_width, int min_height,
                  std::u16string* error) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    set_error(error, u"SDL could not start: ");
    return false;
  }
  SDL_SetHint("SDL_VIDEO_HIGHDPI_DISABLED", "0");
  minimum_ = WindowSize{min_width, min_height};
  frame_ = FrameExtents{};
  fitted_ = Placement{};
  fitted_scale_ = sized_scale_ = 1.0f;
  size_behind_ = false;
  const WindowSize wanted{width, height};
  // Made hidden: its size and place are settled once the window manager has
  // said what it draws around it, which it tells only for a window that exists.
  const Placement display0 = placement(0, nullptr);
  const WindowFit first = fit_window(display0.dpi_scale, room_of(display0), wanted, minimum_);
  window_ = SDL_CreateWindow(wide_to_utf8(title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             first.size.width, first.size.height,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!window_) {
    set_error(error, u"cannot create the window: ");
    return false;
  }
  keep_x_errors_from_ending(window_);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  // A renderer the player named (SDL_RENDER_DRIVER) is kept as it is.
  if (renderer_ && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && renders_gl_in_software(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = software_renderer(window_);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  }
  if (!renderer_) renderer_ = software_renderer(window_);
  if (!renderer_) {
    set_error(error, u"cannot create a renderer: ");
    return false;
  }
  keeps_picture_ = is_software(renderer_);
  SDL_SetRenderDrawColor(renderer_, 18, 20, 26, 255);
  // Either cursor may be missing on a display without them; the changes are then no-ops.
  hand_cursor_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
  arrow_cursor_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  set_dark_title_bar(window_);
  // After the renderer: a renderer that needs another kind of window makes
  // SDL create it anew and set its title again.
  set_x11_title(window_, wide_to_utf8(title));
  place(wanted);
  SDL_ShowWindow(window_);
  return true;
}

bool Window::Placement::operator==(const Placement& other) const {
  return SDL_RectEquals(&bounds, &other.bounds) && SDL_RectEquals(&usable, &other.usable) &&
         dpi_scale == other.dpi_scale;
}

Window::Placement Window::placement(int display, const SDL_Point* at) const {
  Placement where;
  float dpi = x11_desktop_dpi(window_);
  bool known = dpi > 0.0f;
  if (!known) known = SDL_GetDisplayDPI(display, nullptr, &dpi, nullptr) == 0;
  where.dpi_scale = scale_for_dpi(known, dpi);
  if (!on_a_screen()) return where;
  if (at && x11_monitor_area(window_, at->x, at->y, &where.bounds, &where.usable)) return where;
  if (SDL_GetDisplayBounds(display, &where.bounds) != 0 || SDL_GetDisplayUsableBounds(display, &where.usable) != 0) {
    where.bounds = where.usable = SDL_Rect{0, 0, 0, 0};
  }
  return where;
}

Window::Placement Window::window_placement() const {
  // The corner, not the middle that SDL goes by: fitting keeps the corner
  // where it is, and a middle that a smaller size moves onto the other
  // monitor would have the window fitted back and forth. Only X11 tells a
  // window where it is; elsewhere SDL knows its display.
  SDL_Point corner{0, 0};
  SDL_GetWindowPosition(window_, &corner.x, &corner.y);
  int display = -1;
  for (int i = 0, count = is_driver("x11") ? SDL_GetNumVideoDisplays() : 0; i < count && display < 0; ++i) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&corner, &bounds)) display = i;
  }
  if (display < 0) display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
  return placement(display, &corner);
}

WindowSize Window::room_of(const Placement& where) const {
  if (where.usable.w <= 0 || where.usable.h <= 0) return {};
  return WindowSize{where.usable.w - frame_.left - frame_.right, where.usable.h - frame_.top - frame_.bottom};
}

void Window::place(WindowSize wanted) {
  const FrameAnswer answer = x11_frame_extents(window_, &frame_, kFrameAnswerLimitMs);
  // Wayland desktops draw a title bar too, and tell no program its size.
  if (answer == FrameAnswer::unknown || (answer == FrameAnswer::not_x11 && is_driver("wayland"))) {
    frame_ = kFrameGuess;
  }
  // Made centred on the first display, whose middle the window's middle is
  // then, whatever its size; the window is put inside that display below.
  SDL_Point middle{0, 0};
  int w = 0, h = 0;
  SDL_GetWindowPosition(window_, &middle.x, &middle.y);
  SDL_GetWindowSize(window_, &w, &h);
  middle.x += w / 2;
  middle.y += h / 2;
  const Placement where = placement(std::max(SDL_GetWindowDisplayIndex(window_), 0), &middle);
  const WindowFit fit = fit_window(where.dpi_scale, room_of(where), wanted, minimum_);
  SDL_SetWindowMinimumSize(window_, fit.minimum.width, fit.minimum.height);
  SDL_SetWindowSize(window_, fit.size.width, fit.size.height);
  fitted_ = where;
  fitted_scale_ = sized_scale_ = fit.scale;
  const SDL_Rect& usable = where.usable;
  if (usable.w <= 0 || usable.h <= 0) return;
  int x = usable.x + (usable.w - (fit.size.width + frame_.left + frame_.right)) / 2;
  int y = usable.y + (usable.h - (fit.size.height + frame_.top + frame_.bottom)) / 2;
  // An X11 window manager puts the frame's corner where a window that is
  // not yet shown was placed; elsewhere SDL places the window's inside.
  if (answer == FrameAnswer::not_x11) {
    x += frame_.left;
    y += frame_.top;
  }
  SDL_SetWindowPosition(window_, x, y);
}

bool Window::follow_display() {
  if (!window_) return false;
  const Placement where = window_placement();
  // A maximized or full-screen window is sized by the window manager, which
  // gives it back the size it had, at the scale it had, when it restores it.
  const Uint32 managed_flags = SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP;
  const bool managed = (SDL_GetWindowFlags(window_) & managed_flags) != 0;
  if (where == fitted_ && (managed || !size_behind_)) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  const WindowFit fit = refit_window(where.dpi_scale, room_of(where), WindowSize{w, h}, sized_scale_, minimum_);
  fitted_ = where;
  fitted_scale_ = fit.scale;
  if (managed) {
    // Only lowered until then: the window manager keeps the minimum when it
    // gives the size back, on whichever monitor the window is restored to.
    int least_w = 0, least_h = 0;
    SDL_GetWindowMinimumSize(window_, &least_w, &least_h);
    SDL_SetWindowMinimumSize(window_, std::min(fit.minimum.width, least_w), std::min(fit.minimum.height, least_h));
    size_behind_ = true;
    return true;
  }
  SDL_SetWindowMinimumSize(window_, fit.minimum.width, fit.minimum.height);
  sized_scale_ = fit.scale;
  size_behind_ = false;
  if (fit.size.width != w || fit.size.height != h) SDL_SetWindowSize(window_, fit.size.width, fit.size.height);
  return true;
}

bool Window::follow_display_every(std::uint32_t now_ms, std::uint32_t interval_ms) {
  // Compared as a difference, so the tick count may wrap.
  if (static_cast<std::int32_t>(now_ms - next_display_check_) < 0) return false;
  next_display_check_ = now_ms + interval_ms;
  return follow_display();
}

void Window::show() {
  if (window_) SDL_ShowWindow(window_);
}

void Window::set_title(const std::u16string& title) {
  if (!window_) return;
  const std::string utf8 = wide_to_utf8(title);
  SDL_SetWindowTitle(window_, utf8.c_str());
  set_x11_title(window_, utf8);
}

void Window::set_minimum_size(int width, int height) {
  if (!window_) return;
  minimum_ = WindowSize{width, height};
  const Placement where = window_placement();
  const WindowFit fit = fit_window(where.dpi_scale, room_of(where), minimum_, minimum_);
  SDL_SetWindowMinimumSize(window_, fit.minimum.width, fit.minimum.height);
  fitted_ = where;
  fitted_scale_ = fit.scale;
}

// Asked for every mouse event: the scale of the last fit, which follows the
// display through follow_display().
float Window::display_scale() const { return window_ ? fitted_scale_ : 1.0f; }

void Window::set_user_scale(float zoom) { user_scale_ = zoom > 0.05f ? zoom : 1.0f; }

void Window::pixel_size(int* width, int* height) const {
  int w = 1, h = 1;
  if (window_) SDL_GetWindowSizeInPixels(window_, &w, &h);
  if (width) *width = w < 1 ? 1 : w;
  if (height) *height = h < 1 ? 1 : h;
}

bool Window::poll_event(SDL_Event* event) { return SDL_PollEvent(event) == 1; }

bool Window::wait_event(SDL_Event* event, int timeout_ms) {
  return SDL_WaitEventTimeout(event, timeout_ms) == 1;
}

bool Window::ensure_texture(int width, int height, bool* made) {
  *made = false;
  if (texture_ && (texture_width_ != width || texture_height_ != height)) {
    SDL_DestroyTexture(texture_);
    texture_ = nullptr;
  }
  if (!texture_) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) return false;
    texture_width_ = width;
    texture_height_ = height;
    *made = true;
  }
  return true;
}

void Window::present(const std::uint32_t* pixels, int width, int height) {
  if (!renderer_ || !window_ || !pixels || width < 1 || height < 1) return;
  bool made = false;
  if (!ensure_texture(width, height, &made)) return;  // skip this frame; the next one tries again
  SDL_UpdateTexture(texture_, nullptr, pixels, width * 4);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  damage_.clear();
}

void Window::present_areas(const std::uint32_t* pixels, int width, int height, const std::vector<PixelRect>& areas) {
  if (!renderer_ || !window_ || !pixels || width < 1 || height < 1) return;
  bool made = false;
  if (!ensure_texture(width, height, &made)) return;
  if (made) {
    // A new texture holds nothing of the frames before.
    present(pixels, width, height);
    return;
  }
  int out_w = 0, out_h = 0;
  // A copy in part needs the picture one to one; a stretched one is copied whole.
  const bool in_part = keeps_picture_ && SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) == 0 &&
                       out_w == width && out_h == height;
  const PixelRect frame{0, 0, width, height};
  for (const PixelRect& area : areas) {
    const PixelRect cut = intersect(area, frame);
    if (cut.empty()) continue;
    const SDL_Rect rect{cut.x0, cut.y0, cut.width(), cut.height()};
    SDL_UpdateTexture(texture_, &rect, pixels + static_cast<std::size_t>(cut.y0) * width + cut.x0, width * 4);
    if (in_part) SDL_RenderCopy(renderer_, texture_, &rect, &rect);
  }
  if (!in_part) {
    // Other renderers may hand back any old buffer after a present: the whole picture goes again.
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  }
  SDL_RenderPresent(renderer_);
  damage_.clear();
}

bool Window::take_redraw() { return !take_damage().empty(); }

FrameDamage Window::take_damage() {
  FrameDamage taken = std::move(damage_);
  damage_.clear();
  return taken;
}

void Window::set_hand_cursor(bool hand) {
  if (hand == hand_shown_) return;
  hand_shown_ = hand;
  SDL_Cursor* cursor = hand ? hand_cursor_ : arrow_cursor_;
  if (cursor) SDL_SetCursor(cursor);
}

void Window::set_text_input(bool on) {
  if (on) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

void Window::set_clipboard(const std::u16string& text) {
  if (SDL_SetClipboardText(wide_to_utf8(text).c_str()) == 0) note_own_clipboard(window_);
}

std::u16string Window::clipboard() const {
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::u16string out = utf8_to_wide(text);
  SDL_free(text);
  return out;
}

void Window::release() {
  const bool had_window = window_ || renderer_;
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (hand_cursor_) SDL_FreeCursor(hand_cursor_);
  if (arrow_cursor_) SDL_FreeCursor(arrow_cursor_);
  if (window_) SDL_DestroyWindow(window_);
  if (had_window) {
    end_clipboard_checks();
    SDL_Quit();
  }
}

void Window::close() {
  release();
  window_ = nullptr;
  renderer_ = nullptr;
  texture_ = nullptr;
  hand_cursor_ = nullptr;
  arrow_cursor_ = nullptr;
}

// Clearing here as well costs nothing and makes a second call harmless.
void Window::destroy() { close(); }

int set_dark_title_bar(SDL_Window* window) {
  (void)window;  // only Windows' desktop manager offers a dark title bar
  return 0;
}

}  // namespace kvl
