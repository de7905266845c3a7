#include "ui/painter.h"

#include <algorithm>

#include "ui/painter_palette.h"

namespace kvl {
namespace {

constexpr char16_t kEllipsis = u'\u2026';

Color rgb(int value) { return Color::from_rgb(value); }

}  // namespace

int Painter::hit_test(float x, float y) const {
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    const Rect& r = it->rect;
    if (r.x <= x && x <= r.x + r.w && r.y <= y && y <= r.y + r.h) return it->id;
  }
  return 0;
}

std::optional<Rect> Painter::find_region(int id) const {
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    if (it->id == id) return it->rect;
  }
  return std::nullopt;
}

float Painter::measure_text(std::u16string_view text, int style) const {
  return canvas ? canvas->text_width(text, style) : 0.0f;
}

std::u16string Painter::elide(std::u16string_view text, int style, float max_width) const {
  if (max_width <= 0) return {};
  if (measure_text(text, style) <= max_width) return std::u16string(text);
  std::u16string candidate;
  auto width_of_head = [&](std::size_t keep) {
    candidate.assign(text.substr(0, keep));
    candidate.push_back(kEllipsis);
    return measure_text(candidate, style);
  };
  std::size_t lo = 0, hi = text.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (width_of_head(mid) > max_width) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  std::u16string result(text.substr(0, lo));
  result.push_back(kEllipsis);
  return result;
}

std::u16string Painter::elide_middle(std::u16string_view text, int style, float max_width) const {
  if (max_width <= 0) return {};
  if (measure_text(text, style) <= max_width) return std::u16string(text);
  const std::size_t n = text.size();
  std::u16string candidate;
  for (std::size_t keep = n / 2; keep >= 1; --keep) {
    const std::size_t tail = std::max<std::size_t>(keep / 2, 1);
    candidate.assign(text.substr(0, keep));
    candidate.push_back(kEllipsis);
    candidate.append(text.substr(n - tail));
    if (measure_text(candidate, style) <= max_width) return candidate;
  }
  std::u16string result(1, kEllipsis);
  result.append(text.substr(n - std::min<std::size_t>(3, n)));
  return result;
}

void Painter::fill_and_border(const Box& box, float radius, int fill, int border) {
  canvas->fill_round_rect(box, radius, rgb(fill));
  canvas->stroke_round_rect(box, radius, rgb(border), 1.0f);
}

void Painter::draw_button(int id, const Rect& rect, std::u16string_view label, bool primary, bool enabled,
                          bool danger, int style, const ButtonContent& content) {
  using namespace palette;
  const bool over = hovered(id);
  int fill, border, text;
  if (primary) {
    if (!enabled) {
      fill = kAccentDim;
      text = kTextOnDimAccent;
    } else {
      fill = over ? (danger ? kDangerHover : kAccentHover) : (danger ? kDanger : kAccent);
      text = kTextOnAccent;
    }
    border = fill;
  } else if (!enabled) {
    fill = kControlDisabled;
    border = kControl;
    text = kDisabledText;
  } else {
    fill = over ? (held(id) ? kControlPressed : kControlHover) : kControl;
    border = kBorder;
    text = danger ? kDangerText : kText;
  }
  if (canvas) {
    const Box box = Box::of(rect);
    fill_and_border(box, 8.0f, fill, border);
    if (content) {
      content(rect, rgb(text));
    } else {
      canvas->draw_text_middle(elide(label, style, rect.w - 12), Box{box.left + 6, box.top, box.right - 6, box.bottom},
                               style, rgb(text), 1);
    }
  }
  if (enabled) add_region(id, rect);
}

void Painter::draw_link(int id, const Rect& rect, std::u16string_view label, bool enabled) {
  using namespace palette;
  const int colour = !enabled ? kDisabledText : (hovered(id) && !held(id) ? kLinkHover : kLink);
  if (canvas) canvas->draw_text_middle(elide(label, 6, rect.w), Box::of(rect), 6, rgb(colour), 1);
  if (enabled) add_region(id, rect);
}

void Painter::draw_checkbox(int id, float x, float y, std::u16string_view label, bool checked, bool enabled) {
  using namespace palette;
  const int fill = checked ? (enabled ? kAccent : kAccentDim) : kPanel;
  const int border = !enabled ? kBorderDim : (checked ? kAccent : kBorder);
  const float label_width = measure_text(label, 5);
  if (canvas) {
    fill_and_border(Box{x, y, x + 17, y + 17}, 4.0f, fill, border);
    if (checked) {
      const Color tick = rgb(kTextOnAccent);
      canvas->draw_line(x + 4, y + 8.5f, x + 7, y + 12, tick, 1.8f);
      canvas->draw_line(x + 7, y + 12, x + 13, y + 5, tick, 1.8f);
    }
    canvas->draw_text(label, Box{x + 24, y - 2, x + 32 + label_width, y + 20}, 5,
                      rgb(enabled ? kText : kDisabledText), 0, 0, true);
  }
  if (enabled) add_region(id, Rect{x, y - 4, label_width + 28, 25});
}

void Painter::draw_dropdown(int id, const Rect& rect, std::u16string_view text, bool enabled, bool placeholder) {
  using namespace palette;
  if (canvas) {
    const Box box = Box::of(rect);
    fill_and_border(box, 8.0f, enabled && hovered(id) ? kControlHover : kControl, kBorder);
    const int colour = !enabled ? kDisabledText : (placeholder ? kMuted : kText);
    canvas->draw_text(text, Box{box.left + 10, box.top, box.right - 26, box.bottom}, 5, rgb(colour), 0, 1, false);
    const float cx = rect.x + rect.w - 16, cy = rect.y + rect.h * 0.5f - 2;
    canvas->draw_line(cx - 4, cy, cx, cy + 4, rgb(kMuted), 1.6f);
    canvas->draw_line(cx, cy + 4, cx + 4, cy, rgb(kMuted), 1.6f);
  }
  if (enabled) add_region(id, rect);
}

void Painter::draw_status_dot(const Rect& rect, std::u16string_view label, int state) {
  using namespace palette;
  if (!canvas) return;
  const int colour = state == 1 ? kGood : state == 2 ? kWarning : state == 3 ? kError : kMuted;
  canvas->fill_circle(rect.x + 7, rect.y + rect.h * 0.5f, 3.5f, rgb(colour));
  canvas->draw_text(label, Box{rect.x + 16, rect.y, rect.x + rect.w, rect.y + rect.h}, 5, rgb(kStatusText), 0, 1,
                    false);
}

void Painter::draw_panel(const Rect& rect) {
  if (canvas) fill_and_border(Box::of(rect), 14.0f, palette::kPanel, palette::kPanelBorder);
}

}  // namespace kvl
