// Text layout on the canvas: wrapping, alignment in a box and the clip.
#include <cmath>
#include <string>

#include "ui/canvas.h"

namespace kvl {

void Canvas::draw_text(std::u16string_view text, const Box& box, int style, Color colour, int halign,
                       int valign, bool wrap) {
  if (text.empty() || pixels_.empty()) return;
  // One pixel of slack around the box, so edge pixels of glyphs survive;
  // the canvas's clip cuts it further.
  const Box clip{std::fmax(box.left * scale_ - 1.0f, static_cast<float>(clip_.x0)),
                 std::fmax(box.top * scale_ - 1.0f, static_cast<float>(clip_.y0)),
                 std::fmin(box.right * scale_ + 1.0f, static_cast<float>(clip_.x1)),
                 std::fmin(box.bottom * scale_ + 1.0f, static_cast<float>(clip_.y1))};
  // A text wholly outside the clip costs neither its wrapping nor its glyphs.
  if (!(std::floor(clip.right) > std::ceil(clip.left)) || !(std::floor(clip.bottom) > std::ceil(clip.top))) return;
  const std::vector<std::u16string> lines = fonts_->wrap(text, style, box.right - box.left, wrap);
  if (lines.empty()) return;
  const float lh = fonts_->line_height(style);
  const float free = (box.bottom - box.top) - static_cast<float>(lines.size()) * lh;
  float y = box.top;
  if (valign == 1) y = box.top + free * 0.5f;
  if (valign == 2) y = box.top + free;
  const float ascent = fonts_->ascent(style);
  for (const std::u16string& line : lines) {
    float x = box.left;
    if (halign == 1 || halign == 2) {
      const float w = fonts_->measure(line, style);
      x = halign == 1 ? box.left + (box.right - box.left - w) * 0.5f : box.left + (box.right - box.left - w);
    }
    fonts_->draw(pixels_.data(), width_, height_, clip, x, y + ascent, line, style, colour);
    y += lh;
  }
}

void Canvas::draw_text_middle(std::u16string_view text, const Box& box, int style, Color colour,
                              int halign) {
  draw_text(text, box, style, colour, halign, 1, false);
}

float Canvas::text_width(std::u16string_view text, int style) { return fonts_->measure(text, style); }

float Canvas::line_height(int style) { return fonts_->line_height(style); }

int Canvas::count_wrapped_lines(std::u16string_view text, int style, float width) {
  // Unlike the drawing wrap, every single space cuts a word here, so runs of
  // spaces give empty words; callers size their boxes by this count.
  int count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find(u'\n', start);
    const std::u16string_view paragraph =
        text.substr(start, lf == std::u16string_view::npos ? std::u16string_view::npos : lf - start);
    ++count;
    std::u16string line;
    std::size_t from = 0;
    while (true) {
      const std::size_t space = paragraph.find(u' ', from);
      const std::u16string_view word = paragraph.substr(
          from, space == std::u16string_view::npos ? std::u16string_view::npos : space - from);
      if (line.empty()) {
        line.assign(word);
      } else {
        std::u16string candidate = line;
        candidate += u' ';
        candidate += word;
        if (text_width(candidate, style) > width) {
          ++count;
          line.assign(word);
        } else {
          line = std::move(candidate);
        }
      }
      if (space == std::u16string_view::npos) break;
      from = space + 1;
    }
    if (lf == std::u16string_view::npos) break;
    start = lf + 1;
  }
  return count > 1 ? count : 1;
}

}  // namespace kvl
