#include "settings/update_screen.h"

#include <utility>

#include "ui/screen_ids.h"

namespace kvl {

bool UpdateScreen::owns_action(int id) { return screen_owns_id(ScreenKind::update, id); }

void UpdateScreen::on_action(int id) {
  if (id == 11) show_prompt();
}

void UpdateScreen::start(bool /*manual*/) { (void)settings_; }

void UpdateScreen::show_prompt() { (void)host_; }

void UpdateScreen::install() {}

void UpdateScreen::set_release(ReleaseInfo info) {
  release = std::move(info);
  state = UpdateState::available;
}

void UpdateScreen::join() {}

void remove_update_leftovers() {}

}  // namespace kvl
