// One cover tile of the grid, and the icons of the narrow Mods and Geckos
// buttons.
#include <algorithm>

#include "app/app.h"
#include "app/main_page_colors.h"
#include "app/main_page_icons.h"

namespace kvl {
namespace {

bool words_fit(Canvas& canvas, const std::u16string& text, int style, float width) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(u" \n", start);
    if (end == std::u16string::npos) end = text.size();
    if (canvas.text_width(std::u16string_view(text).substr(start, end - start), style) > width) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

void App::paint_cover(int id, const Rect& tile, const GameInfo& row, bool current, bool enabled) {
  const Box b = Box::of(tile);
  const float radius = 14;
  const bool hovered = enabled && painter.hover_id == id;
  const bool pressed = enabled && painter.pressed_id == id;
  canvas.fill_round_rect(Box{b.left, b.top + 3, b.right, b.bottom + 5}, radius, rgb(0x000000, 0.32f));
  if (const CoverImage* cover = games.cover_for(row)) {
    canvas.draw_image(b, cover->pixels.data(), cover->width, cover->height, radius, 1.0f);
  } else {
    const CoverImage& placeholder = games.placeholder_cover();
    canvas.draw_image(b, placeholder.pixels.data(), placeholder.width, placeholder.height, radius, 1.0f);
    // Small tiles wrap both texts; the label then rises so that it stays
    // whole, and the hint is drawn only where it fits beneath the label
    // (rising over its one-line box when it wraps) rather than over it.
    const std::u16string hint = u"Drop " + row.folder + u".png in covers/";
    // On a narrow tile a word wider than the label's box would be cut at
    // both edges: the box then widens into the side margins, and when even
    // that is too narrow the label is shortened to one line (left out when
    // nothing of it would remain; the name stands under the tile as well).
    std::u16string label = row.label;
    float inset = 14;
    if (!words_fit(canvas, label, 3, tile.w - 2 * inset)) {
      inset = 6;
      if (!words_fit(canvas, label, 3, tile.w - 2 * inset)) {
        label = painter.elide(label, 3, tile.w - 2 * inset);
        if (label.size() <= 1) label.clear();
      }
    }
    const float label_h = canvas.count_wrapped_lines(label, 3, tile.w - 2 * inset) * canvas.line_height(3);
    const float hint_h = canvas.count_wrapped_lines(hint, 6, tile.w - 20) * canvas.line_height(6);
    const float hint_top = std::min(b.bottom - 34, b.bottom - 14 - hint_h);
    float label_top = b.top + 0.62f * tile.h;
    const bool hint_fits = label_top + label_h + 4 <= hint_top;
    if (!hint_fits) label_top = std::max(b.top + 8, std::min(label_top, b.bottom - 10 - label_h));
    canvas.draw_text(label,
                     Box{b.left + inset, label_top, b.right - inset,
                         std::max(label_top + label_h, b.top + 0.86f * tile.h)},
                     3, rgb(kTextPrimary), 1, 0, true);
    if (hint_fits) {
      canvas.draw_text(hint, Box{b.left + 10, hint_top, b.right - 10, b.bottom - 14}, 6, rgb(kTextSecondary), 1, 0,
                       true);
    }
  }
  if (hovered) canvas.fill_round_rect(b, radius, rgb(0xFFFFFF, pressed ? 0.10f : 0.06f));
  if (enabled) {
    if (current) {
      canvas.stroke_round_rect(b, radius, rgb(kAccent, 0.3f), 6);
      canvas.stroke_round_rect(b, radius, rgb(kAccent), 2);
    } else {
      canvas.stroke_round_rect(b, radius, rgb(hovered ? kOverlayBorder : kPanelBorder), 1);
    }
    painter.add_region(id, tile);
    return;
  }
  canvas.fill_round_rect(b, radius, rgb(kBackground, 0.55f));
  if (current) {
    canvas.stroke_round_rect(b, radius, rgb(kAccent, 0.3f), 6);
    canvas.stroke_round_rect(b, radius, rgb(kPanelBorder), 2);
  } else {
    canvas.stroke_round_rect(b, radius, rgb(kPanelBorder), 1);
  }
}

void paint_mods_icon(Canvas& canvas, const Rect& r, Color colour) {
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  canvas.stroke_round_rect(Box{cx - 10, cy - 9, cx + 10, cy + 9}, 4, colour, 1.6f);
  for (float dy : {-4.5f, 0.0f, 4.5f}) canvas.draw_line(cx - 5.5f, cy + dy, cx + 5.5f, cy + dy, colour, 1.6f);
}

void paint_geckos_icon(Canvas& canvas, const Rect& r, Color colour) {
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  canvas.draw_line(cx - 3, cy - 8, cx - 10, cy, colour, 1.8f);
  canvas.draw_line(cx - 10, cy, cx - 3, cy + 8, colour, 1.8f);
  canvas.draw_line(cx + 3, cy - 8, cx + 10, cy, colour, 1.8f);
  canvas.draw_line(cx + 10, cy, cx + 3, cy + 8, colour, 1.8f);
}

}  // namespace kvl
