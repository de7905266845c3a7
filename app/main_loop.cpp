// The UI thread's loop: the spinner, the window kept fitted to its display,
// painting when asked, waiting for events (briefly only while a spinner
// turns), the main-thread queue, and the orderly end that stores the window
// size and saves the settings (also after SIGINT or SIGTERM).
#include "app/app.h"

#include "app/window_metrics.h"
#include "core/stop_signal.h"

namespace kvl {

namespace {

constexpr Uint32 kSpinnerStepMs = 33;
constexpr int kAnimatingWaitMs = 16;
constexpr int kIdleWaitMs = 250;
// A monitor's new mode or a panel that comes or goes sends no event that
// SDL 2.26 passes on; the window's display is looked at this often.
constexpr Uint32 kDisplayCheckMs = 1000;

}  // namespace

int App::run() {
  while (!quit) {
    const bool animating = spinning();
    if (animating) advance_spinner(SDL_GetTicks());
    if (window.follow_display_every(SDL_GetTicks(), kDisplayCheckMs)) relayout();
    paint_requested();

    SDL_Event event;
    bool closing = false;
    if (window.wait_event(&event, animating ? kAnimatingWaitMs : kIdleWaitMs)) {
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
    if (stop_signal_arrived()) break;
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

void App::advance_spinner(Uint32 now) {
  if (now < next_spinner_tick) return;
  next_spinner_tick = now + kSpinnerStepMs;
  activity.advance_spinner();
  request_progress_areas();
}

App::Painted App::paint_requested() {
  const FrameDamage damage = window.take_damage();
  if (damage.full()) {
    paint();
    return Painted::full;
  }
  if (damage.empty()) return Painted::nothing;
  paint_areas(damage.areas());
  return Painted::areas;
}

void App::request_progress_areas() {
  // The bar's segment and fill stay inside the places the last frame gave
  // the bars; nothing else on the page follows the progress.
  for (const Rect& bar : activity.progress_rects) window.request_redraw_area(pixel_area(bar, canvas.scale()));
}

void App::log(const std::u16string& text) {
  activity.append(text);
  window.request_redraw();
}

void App::append_output(const std::u16string& text) {
  activity.append(text);
  // Lines show only in the line box, and only when the last frame drew it;
  // a hidden log changes nothing on screen.
  window.request_redraw_area(pixel_area(activity.log_box, canvas.scale()));
}

void App::copy_activity() { window.set_clipboard(activity.clipboard_text()); }

void App::set_step(const std::u16string& title) {
  activity.step = title;
  window.request_redraw();
}

void App::set_progress(int percent) {
  activity.progress = percent <= 0 ? -1 : percent;
  request_progress_areas();
}

}  // namespace kvl
