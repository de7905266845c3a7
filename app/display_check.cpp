/*
 * Checks at start-up that the launcher's window will reach a screen. display_named looks only at
 * the environment, before SDL runs. display_reachable starts SDL's video while a SilenceTimer's
 * thread waits, and that thread ends the process with 1 if the start outlasts the limit.
 * Afterwards video_driver_shows_window refuses a driver that draws nowhere, unless SDL_VIDEODRIVER
 * chose it.
 */
#include "app/display_check.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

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

// Names only the variables that are set, joined by "or"; with just DISPLAY=:0 set, the sentence
// begins "could not open the display DISPLAY=:0:".
std::u16string cannot_open_sentence() {
  std::u16string named;
  for (const char16_t* variable : {u"DISPLAY", u"WAYLAND_DISPLAY"}) {
    const std::u16string value = get_env(variable);
    if (value.empty()) continue;
    if (!named.empty()) named += u" or ";
    named += std::u16string(variable) + u"=" + value;
  }
  return u"could not open the display " + named +
         u": no window system answers there. Start the launcher from a desktop session, or point "
         u"DISPLAY or WAYLAND_DISPLAY at a running one.";
}

// Ends the process when SDL's video has not started in time. The sentence is
// made before the wait, so the timer's thread reads no environment.
class SilenceTimer {
 public:
  SilenceTimer(void (*silent)(const std::u16string&), int limit_ms)
      : sentence_(cannot_open_sentence()), thread_([this, silent, limit_ms] {
          std::unique_lock<std::mutex> hold(lock_);
          // True when the destructor set done_ before the limit passed, so the thread leaves
          // quietly; false only on timeout.
          if (changed_.wait_for(hold, std::chrono::milliseconds(limit_ms), [this] { return done_; })) return;
          if (silent) silent(sentence_);
          // _Exit runs no destructors or exit handlers, so nothing waits on the UI thread still
          // inside SDL.
          std::_Exit(1);
        }) {}
  // Sets done_ under the lock before waking the thread, so the predicate cannot miss it; the join
  // ends the timer's scope only after its thread has finished.
  ~SilenceTimer() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::u16string sentence_;
  std::thread thread_;
};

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
  *error = cannot_open_sentence();
  return false;
}

bool display_reachable(std::u16string* error, void (*silent)(const std::u16string&), int limit_ms) {
  if (!display_named(error)) return false;
  int started = 0;
  {
    // Also when SDL_VIDEODRIVER names the driver: the display it opens can
    // be just as silent.
    SilenceTimer timer(silent, limit_ms);
    started = SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  // A failed start returns true: opening the window then reports SDL's error.
  if (started != 0 || driver_asked_for()) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (video_driver_shows_window(driver ? driver : "", error)) return true;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return false;
}

}  // namespace kvl
