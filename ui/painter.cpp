/*
 * Implements the Painter's hit regions, text shortening and widgets on top of the Canvas. Each
 * draw_* function picks palette colours from its enabled, hover and press state and draws only
 * when a canvas is set. Enabled controls append a hit region, and hit_test and find_region search
 * those regions newest first. The three elide functions share Cuts, which measures the text's end
 * pieces once through Fonts::measure_cuts and then prices each candidate from those widths plus
 * the kern at the joins.
 */
#include "ui/painter.h"

#include <algorithm>
#include <limits>

#include "ui/painter_palette.h"

namespace kvl {
namespace {

constexpr char16_t kEllipsis = u'\u2026';

Color rgb(int value) { return Color::from_rgb(value); }

}  // namespace

int Painter::hit_test(float x, float y) const {
  // Walking from the back lets a control painted on top of another take the point.
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    const Rect& r = it->rect;
    if (r.x <= x && x <= r.x + r.w && r.y <= y && y <= r.y + r.h) return it->id;
  }
  return 0;
}

// If an id was added twice in one frame, the later rect is returned.
std::optional<Rect> Painter::find_region(int id) const {
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    if (it->id == id) return it->rect;
  }
  return std::nullopt;
}

// Without a canvas every width is 0, so a checkbox's hit region is then 28 units wide: the box and
// the gap only.
float Painter::measure_text(std::u16string_view text, int style) const {
  return canvas ? canvas->text_width(text, style) : 0.0f;
}

namespace {

bool high_half(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_half(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The units of the last code point of text[0, k) and of the first of
// text[j, n), as measuring either piece on its own reads them.
std::u16string_view last_point(std::u16string_view text, std::size_t k) {
  // k must be at least 1, and width calls this only then. A high surrogate followed by a low one
  // gives both units; anything else gives one unit.
  if (k >= 2 && high_half(text[k - 2]) && low_half(text[k - 1])) return text.substr(k - 2, 2);
  return text.substr(k - 1, 1);
}
std::u16string_view first_point(std::u16string_view text, std::size_t j) {
  // j must be below the text's size; width passes n - t with t > 0.
  if (j + 1 < text.size() && high_half(text[j]) && low_half(text[j + 1])) return text.substr(j, 2);
  return text.substr(j, 1);
}

}  // namespace

// Every candidate below is one or two cuts of the text joined by "…". Its
// width comes from the widths of the cuts at either end, taken once and only
// as far as they fit, plus the kern where the pieces meet, measured on the
// few units there: a paste of ten million characters is not measured again
// at every step of the search.
struct Painter::Cuts {
  // Requires a canvas, which it uses unchecked; every elide function returns before this when
  // there is none.
  Cuts(const Painter& painter, std::u16string_view text, int style, float max_width, bool want_heads,
       bool want_tails)
      : painter(painter), text(text), style(style) {
    painter.canvas->fonts().measure_cuts(text, style, max_width, want_heads ? &heads : nullptr,
                                         want_tails ? &tails : nullptr);
    ellipsis = painter.measure_text(dots, style);
  }
  static constexpr float kTooWide = std::numeric_limits<float>::infinity();
  // A cut past the measured ones counts as infinitely wide, so the searches treat it as not
  // fitting without measuring it.
  float head(std::size_t k) const { return k < heads.size() ? heads[k] : kTooWide; }
  float tail(std::size_t t) const { return t < tails.size() ? tails[t] : kTooWide; }
  // The extra width of joining a and b: the kern between them.
  float join(std::u16string_view a, std::u16string_view b) const {
    // The kern is the joined width minus the two parts' widths, so it is 0 when the font adds
    // nothing at the seam.
    std::u16string both(a);
    both.append(b);
    return painter.measure_text(both, style) - painter.measure_text(a, style) - painter.measure_text(b, style);
  }
  // text[0, k) + "…" + the last t units.
  float width(std::size_t k, std::size_t t) const {
    // If either end is unmeasured, the sum is infinite and the joins are skipped. For k = 3 and t
    // = 0, the width is head(3) plus the ellipsis plus the kern between text[2] and "…".
    const float ends = head(k) + tail(t);
    if (ends == kTooWide) return kTooWide;
    float w = ends + ellipsis;
    if (k > 0) w += join(last_point(text, k), dots);
    if (t > 0) w += join(dots, first_point(text, text.size() - t));
    return w;
  }

  const Painter& painter;
  std::u16string_view text;
  int style;
  const std::u16string_view dots{u"\u2026", 1};
  std::vector<float> heads{0.0f}, tails{0.0f};  // the empty cut only, unless taken
  float ellipsis = 0;
};

std::u16string Painter::elide(std::u16string_view text, int style, float max_width) const {
  if (max_width <= 0) return {};
  if (!canvas) return std::u16string(text);
  const Cuts cuts(*this, text, style, max_width, true, false);
  const std::size_t n = text.size();
  if (cuts.head(n) <= max_width) return std::u16string(text);
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    // This finds the longest head that fits with "…". With n = 10, mid is 5, then 8 or 3, and so
    // on. mid is never 0, so if nothing fits, lo stays 0 and the result is "…" alone.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (cuts.width(mid, 0) > max_width) {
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
  if (!canvas) return std::u16string(text);
  const Cuts cuts(*this, text, style, max_width, true, true);
  const std::size_t n = text.size();
  if (cuts.head(n) <= max_width) return std::u16string(text);
  // Heads wider than the room are no candidates: the rest only adds to them.
  for (std::size_t keep = std::min(n / 2, cuts.heads.size() - 1); keep >= 1; --keep) {
    const std::size_t tail = std::max<std::size_t>(keep / 2, 1);
    if (cuts.width(keep, tail) <= max_width) {
      std::u16string candidate(text.substr(0, keep));
      candidate.push_back(kEllipsis);
      candidate.append(text.substr(n - tail));
      return candidate;
    }
  }
  // When no head fits, the result is "…" and the last three units, or fewer for a shorter text,
  // whether or not they fit.
  std::u16string result(1, kEllipsis);
  result.append(text.substr(n - std::min<std::size_t>(3, n)));
  return result;
}

std::u16string Painter::elide_start(std::u16string_view text, int style, float max_width) const {
  if (!canvas) return std::u16string(text);
  const Cuts cuts(*this, text, style, max_width, true, true);
  const std::size_t n = text.size();
  if (cuts.head(n) <= max_width) return std::u16string(text);
  // This finds the smallest start whose tail fits after "…". With n = 20 and the fit beginning at
  // 14, the result is "…" followed by the last 6 units; start n leaves "…" alone.
  std::size_t lo = 1, hi = n;  // the first start that fits lies in (lo - 1, hi]
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (cuts.width(0, n - mid) <= max_width) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  std::size_t start = hi;
  // Moving one unit past a low surrogate drops the whole pair rather than showing half of it.
  if (start < n && low_half(text[start])) ++start;
  std::u16string result(1, kEllipsis);
  result.append(text.substr(start));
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
    // A primary button's border matches its fill, so it shows no outline.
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
      // The label is inset 6 units on each side, so it is elided to the width less 12.
      canvas->draw_text_middle(elide(label, style, rect.w - 12), Box{box.left + 6, box.top, box.right - 6, box.bottom},
                               style, rgb(text), 1);
    }
  }
  // Disabled controls get no region, so they can never be hovered, pressed or hit.
  if (enabled) add_region(id, rect);
}

void Painter::draw_link(int id, const Rect& rect, std::u16string_view label, bool enabled) {
  using namespace palette;
  // The link keeps its normal colour while pressed; it lightens only while hovered and not held.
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
  // The region spans the 17-unit box, the gap and the label, from 4 units above the box to 25
  // units tall.
  if (enabled) add_region(id, Rect{x, y - 4, label_width + 28, 25});
}

void Painter::draw_dropdown(int id, const Rect& rect, std::u16string_view text, bool enabled, bool placeholder) {
  using namespace palette;
  if (canvas) {
    const Box box = Box::of(rect);
    fill_and_border(box, 8.0f, enabled && hovered(id) ? kControlHover : kControl, kBorder);
    const int colour = !enabled ? kDisabledText : (placeholder ? kMuted : kText);
    // The text stops 26 units short of the right edge to leave room for the chevron drawn below
    // it.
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
  // The dot has radius 3.5 and its centre sits 7 units in; the label starts at 16.
  canvas->fill_circle(rect.x + 7, rect.y + rect.h * 0.5f, 3.5f, rgb(colour));
  canvas->draw_text(label, Box{rect.x + 16, rect.y, rect.x + rect.w, rect.y + rect.h}, 5, rgb(kStatusText), 0, 1,
                    false);
}

void Painter::draw_panel(const Rect& rect) {
  if (canvas) fill_and_border(Box::of(rect), 14.0f, palette::kPanel, palette::kPanelBorder);
}

}  // namespace kvl
