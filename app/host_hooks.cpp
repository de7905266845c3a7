// The 21 Host hooks: each holds only the App's address. Only `post` may be
// called from another thread.
#include "app/app.h"

#include <utility>

#include "ui/clipboard_size.h"
#include "ui/file_dialog.h"

namespace kvl {

void App::fill_host() {
  host.redraw = [this] { window.request_redraw(); };
  host.post = [this](std::function<void()> fn) { queue.post(std::move(fn)); };
  host.clipboard_text = [this] {
    std::u16string text = window.clipboard();
    // An empty answer may hide text too large to hand over; the player is
    // told where the paste was meant to go instead of seeing nothing happen.
    if (text.empty() && window.handle() && clipboard_text_too_large()) {
      const std::u16string why = u"The clipboard holds too much text to paste.";
      if (picker.is_open()) {
        picker.state().message = why;
      } else if (geckos.paste_focus) {
        geckos.status = why;
      } else {
        status_line = why;
      }
      window.request_redraw();
    }
    return text;
  };
  host.set_text_input = [this](bool on) {
    if (window.handle()) window.set_text_input(on);
  };
  host.pick = [this](PickerKind kind, const std::u16string& title,
                     const std::filesystem::path& start) -> PickResult {
    // A render check shows no system dialog, and the own chooser then opens
    // without saying the system one failed.
    if (headless) return PickResult{};
    return pick_through_system_dialog(kind, window.handle(), title, start);
  };
  host.close_overlay = [this] {
    overlay.close();
    reset_menus();
  };
  host.open_page = [this](OverlayPage page, const std::u16string& title) {
    overlay.open_page(page, title);
    reset_menus();
  };
  host.log = [this](const std::u16string& text) { log(text); };
  host.show_message = [this](const std::u16string& title, const std::u16string& text) {
    show_message(title, text, u"Close");
  };
  host.confirm = [this](const std::u16string& title, const std::u16string& text,
                        const std::u16string& action_label, std::function<void()> action) {
    confirm(title, text, action_label, std::move(action), u"", nullptr);
    overlay.skip_on_cancel = true;
  };
  host.job_running = [this] { return busy; };
  host.game_running = [this] { return game.is_running(); };
  host.demo_mode = [this] { return demo; };
  host.refresh = [this] { refresh(); };
  host.set_settings_note = [this](const std::u16string& text) { settings_screen.note = text; };
  host.cancel_pending = [this] { pending_primary = false; };
  host.start_job = [this](std::vector<Task> tasks, JobOptions options) {
    start_job(std::move(tasks), std::move(options));
  };
  host.cancel_job = [this] {
    if (job.is_running()) job.cancel();
  };
  host.elide_middle = [this](const std::u16string& text) {
    return painter.elide_middle(text, 4, 568.0f);
  };
  host.set_window_title = [this](const std::u16string& title) {
    if (window.handle()) window.set_title(title);
  };
  host.set_status = [this](const std::u16string& text) { status_line = text; };
  host.resume_pending = [this] {
    if (!pending_primary) return;
    pending_primary = false;
    primary_action();
  };
  // The folder question is the App's own dialog: its Cancel only closes it,
  // where the Host's confirm would also skip the offered update.
  games.ask_consent = [this](const std::u16string& title, const std::u16string& text,
                             const std::u16string& label, std::function<void()> yes) {
    confirm(title, text, label, std::move(yes), u"", nullptr);
  };
}

}  // namespace kvl
