#include "settings/players_screen.h"

#include "ui/screen_ids.h"

namespace kvl {

bool PlayersScreen::owns_action(int id) { return screen_owns_id(ScreenKind::players, id); }

void PlayersScreen::on_action(int /*id*/) {}

void PlayersScreen::open() {
  (void)state_;
  host_->open_page(OverlayPage::players, u"Players");
  host_->redraw();
}

void PlayersScreen::paint(const PaintContext& /*ctx*/, const Rect& /*page*/, bool /*busy*/) {}

void PlayersScreen::paint_choice_list(const PaintContext& /*ctx*/) {}

}  // namespace kvl
