// The action row (the main button with Mods and Geckos) and the status row
// (progress and Cancel, Stop the game, Show details, the status line) that
// both cover layouts place under or beside the state card.
#include <algorithm>

#include "app/app.h"
#include "app/main_page_colors.h"
#include "app/main_page_icons.h"

namespace kvl {

// Centres the main button with Mods and Geckos on cx within width w. Before the disc is extracted
// only the main button is drawn, at most 240 wide.
void App::paint_action_buttons(const MainCard& card, float cx, float y, float w) {
  const bool enabled = !card.working && !card.running;
  // Style 9 is used when the label fits with 12 units to spare; otherwise the smaller style 8 is
  // used.
  const auto main_style = [&](float width) { return canvas.text_width(card.main_label, 9) <= width - 12 ? 9 : 8; };
  if (!card.disc_extracted) {
    const float mw = std::min(240.0f, w);
    painter.draw_button(68, Rect{cx - mw / 2, y, mw, 50}, card.main_label, true, enabled, false, main_style(mw));
    return;
  }
  // Three equal buttons each get a third of w after the two 12-unit gaps, capped at 170; w = 600
  // gives 192, which is capped to 170.
  const float side = std::min((w - 24) / 3, 170.0f);
  // Labels are shown only if neither the main label nor "Geckos" would be elided at that width.
  // Otherwise the side buttons shrink to 50-wide icons, and the main button takes w - 124, which
  // leaves room for them and both gaps.
  const bool labels = painter.elide(card.main_label, 8, side - 12) == card.main_label &&
                      painter.elide(u"Geckos", 8, side - 12) == u"Geckos";
  const float main_w = labels ? side : std::max(50.0f, w - 124);
  const float small_w = labels ? side : 50;
  const float row_w = main_w + 12 + small_w + 12 + small_w;
  float x = cx - row_w / 2;
  painter.draw_button(68, Rect{x, y, main_w, 50}, card.main_label, true, enabled, false, main_style(main_w));
  x += main_w + 12;
  if (labels) {
    painter.draw_button(69, Rect{x, y, small_w, 50}, u"Mods", false, enabled, false, 8);
    painter.draw_button(70, Rect{x + small_w + 12, y, small_w, 50}, u"Geckos", false, enabled, false, 8);
    return;
  }
  // The icon lambdas capture only the canvas pointer and call the free icon painters with the rect
  // and colour they are given.
  Canvas* target = &canvas;
  const ButtonContent mods_icon = [target](const Rect& r, Color c) { paint_mods_icon(*target, r, c); };
  const ButtonContent geckos_icon = [target](const Rect& r, Color c) { paint_geckos_icon(*target, r, c); };
  painter.draw_button(69, Rect{x, y, small_w, 50}, u"", false, enabled, false, 8, mods_icon);
  painter.draw_button(70, Rect{x + small_w + 12, y, small_w, 50}, u"", false, enabled, false, 8, geckos_icon);
}

// Stacks the row downwards from y, advancing y after each piece: progress with Cancel (44), Stop
// the game (46), Show details (24), then the status line.
void App::paint_status_row(const MainCard& card, float cx, float y, float w) {
  if (card.working) {
    const PaintContext ctx{&canvas, &painter, logical_size.width, logical_size.height};
    activity.paint_progress(ctx, Rect{cx - w / 2, y + 4, w, 6});
    // The render check's working page has no job, and shows the Cancel a
    // running job offers.
    if (job.is_running() || fake_working) {
      const float lw = canvas.text_width(u"Cancel", 6);
      painter.draw_link(2, Rect{cx - lw / 2, y + 20, lw, 18}, u"Cancel", true);
    }
    y += 44;
  } else if (card.running) {
    painter.draw_button(2, Rect{cx - 110, y, 220, 40}, u"Stop the game", true, true, true, 8);
    y += 46;
  }
  if (!card.details) {
    const float lw = canvas.text_width(u"Show details", 6);
    painter.draw_link(3, Rect{cx - lw / 2, y + 4, lw, 18}, u"Show details", true);
    y += 24;
  }
  // While a job runs the status line is not drawn, even when it holds text.
  if (!status_line.empty() && !card.working) {
    const float m = std::min(w, 660.0f);
    canvas.draw_text(status_line, Box{cx - m / 2, y + 2, cx + m / 2, y + 20}, 6, rgb(kTextSecondary), 1, 0, true);
  }
}

}  // namespace kvl
