#include "app/display_check.h"

#include <SDL.h>

#include "core/platform.h"
#include "core/text.h"

namespace kvl {

namespace {

bool driver_asked_for() { return !get_env(u"SDL_VIDEODRIVER").empty(); }

// SDL compares driver names without regard to case.
bool shows_nothing(std::string_view driver) {
  const std::u16string name = to_lower(utf8_to_wide(driver));
  return name == u"offscreen" || name == u"dummy";
}

}  // namespace

bool display_named(std::u16string* error) {
  if (driver_asked_for()) return true;
  if (!get_env(u"DISPLAY").empty() || !get_env(u"WAYLAND_DISPLAY").empty()) return true;
  *error = u"no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set. Start "
           u"the launcher from a desktop session.";
  return false;
}

bool video_driver_shows_window(std::string_view driver, std::u16string* error) {
  if (driver_asked_for() || !shows_nothing(driver)) return true;
  std::u16string named;
  for (const char16_t* variable : {u"DISPLAY", u"WAYLAND_DISPLAY"}) {
    const std::u16string value = get_env(variable);
    if (value.empty()) continue;
    if (!named.empty()) named += u" or ";
    named += std::u16string(variable) + u"=" + value;
  }
  *error = u"could not open the display " + named +
           u": no window system answers there. Start the launcher from a desktop session, or point "
           u"DISPLAY or WAYLAND_DISPLAY at a running one.";
  return false;
}

bool display_reachable(std::u16string* error) {
  if (!display_named(error)) return false;
  if (driver_asked_for()) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (video_driver_shows_window(driver ? driver : "", error)) return true;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return false;
}

}  // namespace kvl
