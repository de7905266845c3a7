#include "codes/geckos_screen.h"

#include <algorithm>

#include "ui/screen_ids.h"

namespace kvl {

bool GeckosScreen::owns_action(int id) { return screen_owns_id(ScreenKind::geckos, id); }

void GeckosScreen::on_action(int /*id*/) {}

bool GeckosScreen::on_key(int /*key_id*/) { return false; }

bool GeckosScreen::on_text(const std::u16string& /*text*/) { return false; }

void GeckosScreen::open() {
  load_codes();
  std::u16string title = u"Geckos";
  host_->open_page(OverlayPage::geckos, title);
}

void GeckosScreen::load_codes() { codes.clear(); }

void GeckosScreen::leave_text_focus() {
  paste_focus = false;
  host_->set_text_input(false);
  host_->redraw();
}

void GeckosScreen::scroll(int /*steps*/) { host_->redraw(); }

void GeckosScreen::stop() {}

std::vector<GeckoCode> GeckosScreen::enabled_codes() { return {}; }

void GeckosScreen::paint(const PaintContext& /*ctx*/, const Rect& /*panel*/, bool /*busy*/) {
  (void)state_;
}

int clamp_to_code_count(const std::vector<GeckoCode>& codes, int count) {
  return std::min(count, static_cast<int>(codes.size()));
}

}  // namespace kvl
