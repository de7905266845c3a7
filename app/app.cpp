// The App's lifetime: construction, start-up with a window, layout, refresh,
// the settings save and the orderly end of every thread.
#include "app/app.h"

#include "app/display_check.h"
#include "app/start_notes.h"
#include "app/window_metrics.h"

#include <cstdio>

#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"
#include "project/project_writer.h"
#include "ui/wake_event.h"

namespace kvl {

namespace {

// Titles the error box when the window cannot be set up; the game title is
// what a player knows the launcher by.
constexpr char kErrorBoxTitle[] = "Kazvel: Skarnfall";

// The smallest window, in layout units, that every page fits.
constexpr int kMinimumWidth = 940;
constexpr int kMinimumHeight = 700;

void report_on_stderr(const std::u16string& error) {
  std::fprintf(stderr, "KazvelLauncher: %s\n", wide_to_utf8(error).c_str());
  std::fflush(stderr);
}

void report_start_failure(const std::u16string& error, SDL_Window* parent) {
  // Standard error first: without a display the message box cannot show.
  report_on_stderr(error);
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kErrorBoxTitle, wide_to_utf8(error).c_str(), parent);
}

}  // namespace

App::App() { fill_host(); }

App::~App() {
  games.request_stop();
  update_screen.join();
  geckos.stop();
  // Ends the controller query's game and joins its thread, whose answer would
  // otherwise wake a window that is gone.
  players.stop();
  games.stop();
  job.stop();
  game.stop();
  // Every thread has ended and no post may touch SDL any more, so the window
  // and SDL can go before the other members; what is still queued is dropped
  // with the queue, never run.
  queue.set_wake(nullptr);
  window.destroy();
}

bool App::create() {
  // Before anything reads the install: an update cut short is undone first.
  const UpdateNotice update_notice = remove_update_leftovers();
  if (update_notice.busy) {
    std::u16string no_display;
    if (display_reachable(&no_display, report_on_stderr)) report_start_failure(update_notice.text, nullptr);
    else report_on_stderr(update_notice.text);
    return false;
  }
  trace_clicks = !get_env(u"KVL_TRACE_CLICKS").empty();
  std::u16string settings_problem;
  state.reload_settings(&settings_problem);
  tool_checks = check_tools();
  if (std::optional<std::filesystem::path> root = default_project_root()) {
    state.open_project(*root, state.settings.game);
  }
  if (state.project) state.settings.game = state.project->game;

  std::u16string error;
  // No message box here: with no display to show it, SDL would try helper
  // programs that cannot show it either.
  if (!display_reachable(&error, report_on_stderr)) {
    report_on_stderr(error);
    return false;
  }
  // The window opens inside the screen: its scale and size fit the minimum
  // and the saved size to the display's usable area.
  if (!window.open(games.title() + u" — Launcher", state.settings.window_width, state.settings.window_height,
                   kMinimumWidth, kMinimumHeight, &error)) {
    report_start_failure(error, nullptr);
    return false;
  }
  window.set_minimum_size(kMinimumWidth, kMinimumHeight);
  wake_event = install_wake_event(queue);
  if (!canvas.init([this](const std::uint32_t* pixels, int width, int height) {
        window.present(pixels, width, height);
      },
                   &error)) {
    report_start_failure(error, window.handle());
    return false;
  }
  relayout();
  refresh();
  window.show();
  window.request_redraw();
  if (!update_notice.title.empty()) {
    update_screen.told_at_start = true;
    show_message(update_notice.title, update_notice.text, u"Close");
  }
  if (state.settings.check_updates) update_screen.start(false);
  games.fetch_covers();

  for (const std::u16string& line : start_notes(state, settings_problem)) log(line);
  return true;
}

void App::relayout() {
  int w = 1, h = 1;
  window.pixel_size(&w, &h);
  const LayoutFit fit = fit_layout(w, h, window.display_scale());
  window.set_user_scale(fit.zoom);
  canvas.resize(w, h, fit.canvas_scale);
  window.request_redraw();
  logical_size = LogicalSize{fit.width, fit.height};
}

void App::refresh() {
  // Another launcher or the player may have changed settings.ini since: the
  // pages and the runtime files below follow what is chosen now, and this
  // launcher's own changes not yet saved stay.
  refresh_settings(state.settings);
  mods.reload();
  geckos.load_codes();
  // A running setup may be swapping the disc folder these files live in; the
  // job's end refreshes again and writes them then.
  if (!busy) write_runtime_files();
  state.refresh_status();
  window.request_redraw();
}

void App::save_settings() {
  // Nothing here tells the player the choice is kept, but the log says when
  // it was not.
  std::u16string error;
  if (!kvl::save_settings(state.settings, &error)) log(settings_not_saved_line(error));
}

}  // namespace kvl
