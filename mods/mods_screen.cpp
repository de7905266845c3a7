#include "mods/mods_screen.h"

#include "ui/screen_ids.h"

namespace kvl {

bool ModsScreen::owns_action(int id) { return screen_owns_id(ScreenKind::mods, id); }

void ModsScreen::on_action(int /*id*/) {}

void ModsScreen::open() {
  reload();
  host->open_page(OverlayPage::mods, u"Mods");
}

void ModsScreen::paint(const PaintContext& /*ctx*/, const Rect& /*page*/, bool /*busy*/) {}

void ModsScreen::reload() {}

void ModsScreen::write_for_play() {}

void ModsScreen::apply() {}

void ModsScreen::choose_patch() {}

void ModsScreen::download(const std::vector<std::u16string>& /*ids*/) {}

}  // namespace kvl
