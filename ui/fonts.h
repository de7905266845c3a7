// The text engine under the canvas: maps the numbered text styles to a font
// and size, measures and wraps UTF-16 text, and draws it from a cache of glyph
// bitmaps rendered once per (style, code point, quarter-pixel phase).
// Created and owned by the Canvas; UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/color.h"
#include "ui/font.h"

namespace kvl {

struct Glyph {
  int width = 0, height = 0;    // 0 for a blank glyph such as a space
  int x_offset = 0, y_offset = 0;  // top-left corner from the pen on the baseline
  std::vector<unsigned char> bytes;  // width x height coverage, row-major
};

class Fonts {
 public:
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // Finds the regular, mono and bold fonts and empties the glyph cache. False,
  // with the message for the user, when no regular font is usable.
  bool load(std::u16string* error = nullptr);
  // A change of less than 0.001 is ignored, so relayouts keep the cache.
  void set_scale(float scale);
  float scale() const { return ui_scale_; }

  // The style's font with its pixel size set, or null without a regular font.
  Font* font_for(int style);
  float line_height(int style);
  float ascent(int style);
  float measure(std::u16string_view text, int style);
  // What measure() gives for the cuts at either end of one text, taken from
  // each end inward until one is wider than `limit`: (*heads)[i] is the width
  // of text[0, i) and (*tails)[i] that of its last i units. Wider cuts are
  // left out, so shortening a long text costs what fits, not its length.
  // Either pointer may be null.
  void measure_cuts(std::u16string_view text, int style, float limit, std::vector<float>* heads,
                    std::vector<float>* tails);
  std::vector<std::u16string> wrap(std::u16string_view text, int style, float width, bool wrap);
  // The reference stays valid until the cache is dropped.
  const Glyph& glyph(int style, int code_point, float x_phase, float y_phase);
  // x is the pen start, y the baseline, in logical units; clip is in pixels.
  void draw(std::uint32_t* pixels, int width, int height, const Box& clip, float x, float y,
            std::u16string_view text, int style, Color colour);

  bool has_bold() const { return !no_bold_; }
  std::size_t cached_glyphs() const { return cache_ ? cache_->size() : 0; }

 private:
  std::unique_ptr<Font> regular_, bold_, mono_;
  bool no_bold_ = false;
  float ui_scale_ = 1.0f;
  std::unique_ptr<std::unordered_map<std::uint64_t, Glyph>> cache_;
};

// Blends one coverage bitmap whose top-left pixel lands at (x, y); nothing
// outside the buffer or the clip (pixels) is touched.
void blit_glyph(std::uint32_t* pixels, int width, int height, const Box& clip, int x, int y,
                int glyph_width, int glyph_height, const unsigned char* bytes, Color colour,
                float opacity);

}  // namespace kvl
