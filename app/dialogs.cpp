// The App's dialogs and overlay pages: opening a message or confirm dialog,
// dismissing whatever is open, and the Settings page.
#include "app/app.h"

#include <utility>

namespace kvl {

// Like confirm and dismiss_overlay, this closes any open list, takes geckos out of text focus and
// stops text input before redrawing, so typing does not go on into a field behind the dialog.
void App::show_message(const std::u16string& title, const std::u16string& text,
                       const std::u16string& label) {
  overlay.set_message(title, text, label);
  reset_menus();
  geckos.leave_text_focus();
  host.set_text_input(false);
  window.request_redraw();
}

void App::confirm(const std::u16string& title, const std::u16string& text,
                  const std::u16string& label, std::function<void()> action,
                  const std::u16string& second_label, std::function<void()> second_action) {
  overlay.set_confirm(title, text, label, std::move(action), second_label,
                      std::move(second_action));
  reset_menus();
  geckos.leave_text_focus();
  host.set_text_input(false);
  window.request_redraw();
}

void App::dismiss_overlay() {
  overlay.close();
  geckos.leave_text_focus();
  host.set_text_input(false);
  reset_menus();
  window.request_redraw();
}

// Unlike the dialogs, this leaves text input as it is; clearing the note drops any message left
// from the page's last visit.
void App::open_settings() {
  overlay.set_page(OverlayPage::settings);
  reset_menus();
  settings_screen.note.clear();
  window.request_redraw();
}

// -1 means no player's list is open.
void App::reset_menus() {
  players.open_list = -1;
  settings_screen.scale_list_open = false;
}

}  // namespace kvl
