// The overlay pages above the main page: the message and confirm dialogs,
// the panels of the Mods, Geckos and Players pages with their buttons, and
// the Settings page's frame. The backdrops register no region, so nothing
// beneath a page takes a click.
#include <algorithm>

#include "app/app.h"
#include "app/main_page_colors.h"

namespace kvl {
namespace {

// A panel larger than the page gets a negative x or y, so it is cut equally at both edges.
Rect centred_panel(const LogicalSize& size, float w, float h) {
  return Rect{(size.width - w) / 2, (size.height - h) / 2, w, h};
}

// The backdrop is painted first so the panel lies on top of it; it is only painted and never added
// as a hit region.
void paint_panel_frame(Canvas& canvas, const LogicalSize& size, const Rect& panel) {
  canvas.fill_rect(Box{0, 0, size.width, size.height}, rgb(0x000000, kBackdropAlpha));
  canvas.fill_round_rect(Box::of(panel), 16, rgb(kOverlayPanel));
  canvas.stroke_round_rect(Box::of(panel), 16, rgb(kOverlayBorder), 1);
}

}  // namespace

// The panel is sized for the page kind first. Then come the frame, the title, the page's own
// content and last the bottom button row, which is laid out from the right edge leftwards.
void App::paint_overlay() {
  const float h = logical_size.height;
  const OverlayPage page = overlay.page;
  // Players and any other page keep this default 660 x 304 panel.
  float pw = 660, ph = 304;
  if (page == OverlayPage::dialog) {
    pw = 620;
    const int lines = canvas.count_wrapped_lines(overlay.text, 4, 568);
    // The dialog's height is its wrapped text plus 156 for the title and buttons, at least 220 and
    // at most the window less 80; with 3 lines at a line height of 20 the sum is 216, which is
    // raised to 220.
    ph = std::min(h - 80, std::max(220.0f, lines * canvas.line_height(4) + 156));
  } else if (page == OverlayPage::mods) {
    pw = 720;
    ph = static_cast<float>(mods.list.shown_rows()) * 34 + 250;
  } else if (page == OverlayPage::geckos) {
    pw = 760;
    // The Geckos page stores how many rows fit before it paints: (h - 338) / 22 clamped to 3..12,
    // so h = 820 gives 21 and then 12. The panel height follows the count clamp_to_code_count
    // returns for that limit.
    geckos.visible_rows = std::clamp(static_cast<int>((h - 338) / 22), 3, 12);
    ph = clamp_to_code_count(geckos.codes, geckos.visible_rows) * 22.0f + 308;
  }
  const Rect panel = centred_panel(logical_size, pw, ph);
  paint_panel_frame(canvas, logical_size, panel);
  const float x = panel.x, y = panel.y;
  canvas.draw_text(overlay.title, Box{x + 26, y + 20, x + pw - 26, y + 50}, 3, rgb(kTextPrimary), 0, 0, true);

  const PaintContext ctx{&canvas, &painter, logical_size.width, logical_size.height};
  if (page == OverlayPage::dialog) {
    canvas.draw_text(overlay.text, Box{x + 26, y + 60, x + pw - 26, y + ph - 66}, 4, rgb(kTextSecondary), 0, 0,
                     true);
  } else if (page == OverlayPage::mods) {
    mods.paint(ctx, panel, busy);
  } else if (page == OverlayPage::geckos) {
    geckos.paint(ctx, panel, busy);
  } else {
    players.paint(ctx, panel, busy);
  }

  // 130 wide, or as wide as a longer label needs, so that it is never cut.
  const float bw = std::max(130.0f, canvas.text_width(overlay.label, 8) + 26);
  // The primary button (61) sits at the panel's bottom-right corner. Cancel (62) and then the
  // second button (63) are placed to its left, each 8 units further left.
  Rect button{x + pw - 26 - bw, y + ph - 56, bw, 36};
  painter.draw_button(61, button, overlay.label, true, true, false, 8);
  float left = button.x;
  if (overlay.confirm) {
    left -= 8 + 100;
    painter.draw_button(62, Rect{left, button.y, 100, 36}, u"Cancel", false, true, false, 8);
  }
  if (!overlay.second_label.empty()) {
    const float sw = std::max(110.0f, canvas.text_width(overlay.second_label, 8) + 26);
    left -= 8 + sw;
    painter.draw_button(63, Rect{left, button.y, sw, 36}, overlay.second_label, false, true, false, 8);
  }
}

void App::paint_settings_page() {
  const float pw = std::min(logical_size.width - 48, 720.0f);
  // The panel grows by what the settings screen adds for the update section, but never beyond the
  // window height less 40; its width is at most 720 and at most the window width less 48.
  const float ph =
      std::min(logical_size.height - 40, 340.0f + settings_screen.extra_height(canvas, update_screen, pw));
  const Rect panel = centred_panel(logical_size, pw, ph);
  paint_panel_frame(canvas, logical_size, panel);
  const float x = panel.x, y = panel.y;
  canvas.draw_text(u"Settings", Box{x + 26, y + 18, x + 300, y + 48}, 3, rgb(kTextPrimary), 0, 0, true);
  painter.draw_link(7, Rect{x + pw - 66, y + 20, 40, 20}, u"Close", true);
  const PaintContext ctx{&canvas, &painter, logical_size.width, logical_size.height};
  settings_screen.paint(ctx, panel, update_screen, busy);
  // Done reports the same id 7 as the Close link above it.
  painter.draw_button(7, Rect{x + pw - 136, y + ph - 54, 110, 36}, u"Done", true, true, false, 8);
}

}  // namespace kvl
