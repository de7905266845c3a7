// The UI thread's loop: the spinner, painting when asked, waiting for
// events (briefly only while a spinner turns), the main-thread queue, and
// the orderly end that stores the window size and saves the settings.
#include "app/app.h"

#include "app/window_metrics.h"

namespace kvl {

namespace {

constexpr Uint32 kSpinnerStepMs = 33;
constexpr int kAnimatingWaitMs = 16;
constexpr int kIdleWaitMs = 250;

}  // namespace

int App::run() {
  while (!quit) {
    const bool spinning = busy && activity.progress < 0;
    if (spinning) {
      const Uint32 now = SDL_GetTicks();
      if (now >= next_spinner_tick) {
        next_spinner_tick = now + kSpinnerStepMs;
        activity.advance_spinner();
        window.request_redraw();
      }
    }
    if (window.take_redraw()) paint();

    SDL_Event event;
    bool closing = false;
    if (window.wait_event(&event, spinning ? kAnimatingWaitMs : kIdleWaitMs)) {
      do {
        if (event.type == SDL_QUIT) {
          queue.run_all();
          closing = true;
          break;
        }
        handle_event(event);
      } while (window.poll_event(&event));
    }
    if (closing) break;
    queue.run_all();
  }

  int w = 1, h = 1;
  window.pixel_size(&w, &h);
  const StoredSize size = stored_window_size(w, h, window.display_scale());
  state.settings.window_width = size.width;
  state.settings.window_height = size.height;
  save_settings();
  job.stop();
  game.stop();
  window.close();
  return 0;
}

void App::log(const std::u16string& text) {
  activity.append(text);
  window.request_redraw();
}

void App::copy_activity() { window.set_clipboard(activity.clipboard_text()); }

void App::set_step(const std::u16string& title) {
  activity.step = title;
  window.request_redraw();
}

void App::set_progress(int percent) {
  activity.progress = percent <= 0 ? -1 : percent;
  window.request_redraw();
}

}  // namespace kvl
