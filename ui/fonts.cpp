#include "ui/fonts.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "ui/canvas_raster.h"
#include "ui/text_styles.h"

namespace kvl {

namespace {

constexpr char16_t kNoFontMessage[] =
    u"No usable system font was found. The launcher needs one; on Linux install fonts-dejavu "
    u"or fonts-liberation.";

bool is_bold_style(int style) {
  return style == 0 || style == 1 || style == 3 || style == 8 || style == 9;
}

// Font units to pixels for the font at its current size and the ui scale.
float pixel_scale(const Font& font, float ui_scale) {
  return font.scale_for_pixels(font.pixel_size * ui_scale);
}

const Glyph kEmptyGlyph{};

// Pens and baselines farther than this from the frame (or not numbers) can
// put nothing in the buffer, and their int pixel positions would overflow.
constexpr float kFarPixels = 1.0e8f;

bool near_frame(float v) { return v > -kFarPixels && v < kFarPixels; }

// A float pixel bound as an int clamped to lo..hi; NaN gives lo.
int clamp_bound(float v, int lo, int hi) {
  if (!(v > static_cast<float>(lo))) return lo;
  if (v > static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

// The blend terms of one colour at one opacity for each coverage byte of a
// glyph bitmap, worked out on first use: a run of text reuses a few dozen.
class GlyphInk {
 public:
  GlyphInk(Color colour, float opacity)
      : colour_(colour), opacity_(opacity), solid_(blend(0, colour, opacity)), solid_ok_(colour.a * opacity >= 1.0f) {}

  // The word for byte b (1..255) over dst.
  std::uint32_t over(std::uint32_t dst, unsigned b) {
    if (b == 255 && solid_ok_) return solid_;
    if (!known_[b]) {
      terms_[b] = raster::blend_terms(colour_, static_cast<float>(b) / 255.0f * opacity_);
      known_[b] = true;
    }
    return raster::blend_with(dst, terms_[b]);
  }

 private:
  Color colour_;
  float opacity_;
  std::uint32_t solid_;  // full coverage of an opaque colour is the same word everywhere
  bool solid_ok_;
  bool known_[256] = {};
  raster::BlendTerms terms_[256];
};

void blit_glyph_with(std::uint32_t* pixels, int width, int height, const Box& clip, int x, int y,
                     int glyph_width, int glyph_height, const unsigned char* bytes, GlyphInk& ink) {
  if (!pixels || !bytes) return;
  const int row0 = std::max(y, clamp_bound(std::ceil(clip.top), 0, height));
  const int row1 = std::min(y + glyph_height, clamp_bound(std::floor(clip.bottom), 0, height));
  const int col0 = std::max(x, clamp_bound(std::ceil(clip.left), 0, width));
  const int col1 = std::min(x + glyph_width, clamp_bound(std::floor(clip.right), 0, width));
  if (row0 >= row1 || col0 >= col1) return;
  for (int row = row0; row < row1; ++row) {
    const unsigned char* src = bytes + static_cast<std::size_t>(row - y) * glyph_width + (col0 - x);
    std::uint32_t* dst = pixels + static_cast<std::size_t>(row) * width + col0;
    for (int col = col0; col < col1; ++col, ++src, ++dst) {
      if (*src != 0) *dst = ink.over(*dst, *src);
    }
  }
}

}  // namespace

Fonts::Fonts() = default;
Fonts::~Fonts() = default;

bool Fonts::load(std::u16string* error) {
  cache_ = std::make_unique<std::unordered_map<std::uint64_t, Glyph>>();
  regular_ = find_system_font(FontRole::Regular);
  mono_ = find_system_font(FontRole::Mono);
  bold_ = find_system_font(FontRole::Bold);
  no_bold_ = !bold_;
  if (regular_) return true;
  if (error) *error = kNoFontMessage;
  return false;
}

void Fonts::set_scale(float scale) {
  if (std::fabs(scale - ui_scale_) < 0.001f) return;
  ui_scale_ = scale;
  if (cache_) cache_->clear();
}

Font* Fonts::font_for(int style) {
  if (!regular_) return nullptr;
  const TextStyle ts = text_style(style);
  Font* font = regular_.get();
  if (ts.role == FontRole::Bold && bold_) font = bold_.get();
  if (ts.role == FontRole::Mono && mono_) font = mono_.get();
  font->pixel_size = ts.size;
  return font;
}

float Fonts::line_height(int style) {
  Font* font = font_for(style);
  if (!font) return 0.0f;
  const float s = pixel_scale(*font, ui_scale_);
  return static_cast<float>(font->ascent() - font->descent() + font->line_gap()) * s / ui_scale_;
}

float Fonts::ascent(int style) {
  Font* font = font_for(style);
  if (!font) return 0.0f;
  return static_cast<float>(font->ascent()) * pixel_scale(*font, ui_scale_) / ui_scale_;
}

float Fonts::measure(std::u16string_view text, int style) {
  if (text.empty()) return 0.0f;
  Font* font = font_for(style);
  if (!font) return 0.0f;
  const float s = pixel_scale(*font, ui_scale_);
  float width = 0.0f;
  int previous = 0;
  for (int c : to_code_points(text)) {
    if (font->glyph_index(c) == 0) c = u'?';
    if (previous != 0) width += static_cast<float>(font->kern(previous, c)) * s;
    width += static_cast<float>(font->advance_width(c)) * s;
    previous = c;
  }
  return width / ui_scale_;
}

void Fonts::measure_cuts(std::u16string_view text, int style, float limit, std::vector<float>* heads,
                         std::vector<float>* tails) {
  const std::size_t n = text.size();
  if (heads) heads->assign(1, 0.0f);
  if (tails) tails->assign(1, 0.0f);
  Font* font = font_for(style);
  if (!font || n == 0) return;
  const float s = pixel_scale(*font, ui_scale_);
  const float scaled_limit = limit * ui_scale_;
  auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  // The code point that measure() reads at unit i of text[0, end), and how
  // many units it takes.
  auto read_at = [&](std::size_t i, std::size_t end, int* units) {
    int c = text[i];
    *units = 1;
    if (high(text[i]) && i + 1 < end && low(text[i + 1])) {
      c = 0x10000 + ((text[i] - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      *units = 2;
    }
    return font->glyph_index(c) == 0 ? int{u'?'} : c;
  };
  if (heads) {
    // In measure()'s order of adding; a cut between the halves of a pair
    // leaves the high half alone at the end.
    float width = 0.0f;
    int previous = 0;
    for (std::size_t i = 0; i < n && width <= scaled_limit;) {
      int units = 0;
      const int c = read_at(i, n, &units);
      if (units == 2) {
        int lone_units = 0;
        const int lone = read_at(i, i + 1, &lone_units);
        float lone_width = width;
        if (previous != 0) lone_width += static_cast<float>(font->kern(previous, lone)) * s;
        lone_width += static_cast<float>(font->advance_width(lone)) * s;
        heads->push_back(lone_width / ui_scale_);
      }
      if (previous != 0) width += static_cast<float>(font->kern(previous, c)) * s;
      width += static_cast<float>(font->advance_width(c)) * s;
      previous = c;
      i += static_cast<std::size_t>(units);
      heads->push_back(width / ui_scale_);
    }
  }
  if (tails) {
    // From the end: a tail has no kern before its first code point, which is
    // the low half alone when the cut splits a pair.
    float rest = 0.0f;  // the tail from the last code point start
    int next_first = 0;
    for (std::size_t i = n; i-- > 0 && rest <= scaled_limit;) {
      const bool second_half = i > 0 && low(text[i]) && high(text[i - 1]);
      int units = 0;
      const int c = read_at(i, n, &units);
      float tail = static_cast<float>(font->advance_width(c)) * s;
      if (next_first != 0) tail += static_cast<float>(font->kern(c, next_first)) * s + rest;
      tails->push_back(tail / ui_scale_);
      if (!second_half) {
        rest = tail;
        next_first = c;
      }
    }
  }
}

std::vector<std::u16string> Fonts::wrap(std::u16string_view text, int style, float width,
                                        bool wrap) {
  std::vector<std::u16string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find(u'\n', start);
    const std::u16string_view paragraph =
        text.substr(start, lf == std::u16string_view::npos ? std::u16string_view::npos : lf - start);
    if (!wrap || width <= 0.0f) {
      lines.emplace_back(paragraph);
    } else {
      std::u16string line;
      bool any = false;
      std::size_t i = 0;
      while (i < paragraph.size()) {
        if (paragraph[i] == u' ') {
          ++i;
          continue;
        }
        std::size_t end = paragraph.find(u' ', i);
        if (end == std::u16string_view::npos) end = paragraph.size();
        const std::u16string_view word = paragraph.substr(i, end - i);
        i = end;
        if (!any) {
          line.assign(word);
          any = true;
          continue;
        }
        std::u16string candidate = line;
        candidate += u' ';
        candidate += word;
        if (measure(candidate, style) > width) {
          lines.push_back(std::move(line));
          line.assign(word);
        } else {
          line = std::move(candidate);
        }
      }
      lines.push_back(std::move(line));  // a paragraph without words gives one empty line
    }
    if (lf == std::u16string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

const Glyph& Fonts::glyph(int style, int code_point, float x_phase, float y_phase) {
  Font* font = font_for(style);
  if (!font || !cache_) return kEmptyGlyph;
  const std::uint64_t qx = static_cast<std::uint64_t>(std::lround(4.0f * x_phase)) & 3;
  const std::uint64_t qy = static_cast<std::uint64_t>(std::lround(4.0f * y_phase)) & 3;
  const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(style)) << 32 |
                            static_cast<std::uint64_t>(static_cast<std::uint32_t>(code_point)) << 8 |
                            qx << 2 | qy;
  auto it = cache_->find(key);
  if (it != cache_->end()) return it->second;
  Glyph g;
  font->render(font->glyph_index(code_point), pixel_scale(*font, ui_scale_),
               static_cast<float>(qx) * 0.25f, static_cast<float>(qy) * 0.25f, &g.width, &g.height,
               &g.x_offset, &g.y_offset, g.bytes);
  return cache_->emplace(key, std::move(g)).first->second;
}

void Fonts::draw(std::uint32_t* pixels, int width, int height, const Box& clip, float x, float y,
                 std::u16string_view text, int style, Color colour) {
  if (text.empty()) return;
  Font* font = font_for(style);
  if (!font || !pixels) return;
  float pen = x * ui_scale_;
  const float baseline = y * ui_scale_;
  const float s = pixel_scale(*font, ui_scale_);
  const bool synthetic_bold = no_bold_ && is_bold_style(style);
  const int bold_shift = synthetic_bold ? std::max(1L, std::lround(0.6f * s)) : 0;
  if (!near_frame(baseline)) return;
  const float py_floor = std::floor(baseline);
  const int py = static_cast<int>(py_floor);
  // Pens only move right (a kerning pair never undoes an advance), so once the
  // pen is well past the clip no later glyph can reach it: a 64 KiB output line
  // costs what its visible part costs.
  const float stop_at = clip.right + 4.0f * text_style(style).size * ui_scale_;
  GlyphInk ink(colour, 1.0f), bold_ink(colour, 0.75f);
  int previous = 0;
  for (int c : to_code_points(text)) {
    if (pen > stop_at) break;
    if (font->glyph_index(c) == 0) c = u'?';
    if (previous != 0) pen += static_cast<float>(font->kern(previous, c)) * s;
    const float px_floor = std::floor(pen);
    const bool drawn = near_frame(px_floor);
    const int px = drawn ? static_cast<int>(px_floor) : 0;
    const Glyph& g = drawn ? glyph(style, c, pen - px_floor, baseline - py_floor) : kEmptyGlyph;
    if (g.width > 0 && g.height > 0) {
      blit_glyph_with(pixels, width, height, clip, px + g.x_offset, py + g.y_offset, g.width, g.height,
                      g.bytes.data(), ink);
      if (synthetic_bold) {
        blit_glyph_with(pixels, width, height, clip, px + g.x_offset + bold_shift, py + g.y_offset, g.width,
                        g.height, g.bytes.data(), bold_ink);
      }
    }
    // glyph() set the pixel size again for this style; s stays valid.
    pen += static_cast<float>(font->advance_width(c)) * s;
    previous = c;
  }
}

void blit_glyph(std::uint32_t* pixels, int width, int height, const Box& clip, int x, int y,
                int glyph_width, int glyph_height, const unsigned char* bytes, Color colour,
                float opacity) {
  GlyphInk ink(colour, opacity);
  blit_glyph_with(pixels, width, height, clip, x, y, glyph_width, glyph_height, bytes, ink);
}

}  // namespace kvl
