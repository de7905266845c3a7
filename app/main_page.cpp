// Main page painting: the header, the cover grid with the state card, the
// Activity panel, the overlay pages and the menus above them.
#include "app/app.h"

namespace kvl {

void App::paint() {
  if (!canvas.has_pixels()) return;
  canvas.clear(Color::from_rgb(0x12141A, 1.0f));
  painter.clear_regions();
  paint_header();
  paint_games();
  if (overlay.page == OverlayPage::settings) {
    paint_settings_page();
  } else if (overlay.page != OverlayPage::none) {
    paint_overlay();
  }
  if (picker.is_open()) {
    PaintContext ctx{&canvas, &painter, logical_size.width, logical_size.height};
    picker.paint(ctx);
  }
  canvas.present();
}

void App::paint_header() {
  const float w = logical_size.width;
  painter.draw_button(6, Rect{w - 128, 24, 104, 34}, u"Settings", false, true, false, 8);
  canvas.draw_line(24, 86, w - 24, 86, Color::from_rgb(0x272C36, 1.0f), 1);
}

void App::paint_games() {}

void App::paint_overlay() {}

void App::paint_settings_page() {}

void App::paint_cover(int, const Rect&, const GameInfo&, bool, bool) {}

void App::paint_action_buttons(const MainCard&, float, float, float) {}

void App::paint_status_row(const MainCard&, float, float, float) {}

}  // namespace kvl
