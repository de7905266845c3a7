/*
 * Keeps what is shown above the main page and the callbacks its dialog buttons run. Each setter
 * sets the page kind and resets confirm and skip_on_cancel, so no flag from an earlier dialog
 * carries over. set_message, open_page and set_page also drop both actions and the second label,
 * while set_confirm installs new ones. The take functions hand an action out once, so a second
 * press finds it empty.
 */
#include "app/overlay_state.h"

#include <utility>

namespace kvl {

void OverlayState::set_message(std::u16string new_title, std::u16string new_text,
                               std::u16string new_label) {
  page = OverlayPage::dialog;
  confirm = false;
  skip_on_cancel = false;
  title = std::move(new_title);
  text = std::move(new_text);
  label = std::move(new_label);
  clear_actions();
}

// An empty new_second_label leaves no second button when painted, even if a second action is
// given.
void OverlayState::set_confirm(std::u16string new_title, std::u16string new_text,
                               std::u16string new_label, std::function<void()> new_action,
                               std::u16string new_second_label,
                               std::function<void()> new_second_action) {
  page = OverlayPage::dialog;
  skip_on_cancel = false;
  confirm = true;
  title = std::move(new_title);
  text = std::move(new_text);
  label = std::move(new_label);
  action = std::move(new_action);
  second_label = std::move(new_second_label);
  second_action = std::move(new_second_action);
}

void OverlayState::open_page(OverlayPage new_page, std::u16string new_title) {
  page = new_page;
  confirm = false;
  skip_on_cancel = false;
  title = std::move(new_title);
  text.clear();
  // Panel pages get a Done primary button.
  label = u"Done";
  clear_actions();
}

void OverlayState::set_page(OverlayPage new_page) {
  page = new_page;
  confirm = false;
  skip_on_cancel = false;
  title.clear();
  text.clear();
  label.clear();
  clear_actions();
}

void OverlayState::close() {
  page = OverlayPage::none;
  confirm = false;
  skip_on_cancel = false;
  clear_actions();
}

void OverlayState::clear_actions() {
  second_label.clear();
  action = nullptr;
  second_action = nullptr;
}

// std::exchange returns the stored function and leaves null behind, so the caller holds the only
// copy.
std::function<void()> OverlayState::take_action() { return std::exchange(action, nullptr); }

std::function<void()> OverlayState::take_second_action() {
  return std::exchange(second_action, nullptr);
}

}  // namespace kvl
