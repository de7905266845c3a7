// The software frame every screen paints into: one opaque 0xAARRGGBB buffer,
// anti-aliased shapes, text in the numbered styles, images with cover fit and
// the built-in logo. The finished frame goes to a present callback (the
// window's upload). The App owns one; UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/frame_damage.h"

namespace kvl {

using PresentFn = std::function<void(const std::uint32_t* pixels, int width, int height)>;

class Canvas {
 public:
  Canvas();
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Keeps the callback (may be empty), decodes the built-in logo (a failure
  // only leaves it empty) and loads the fonts; false with the text engine's
  // message when no regular font is usable.
  bool init(PresentFn present, std::u16string* error = nullptr);
  // Sizes the buffer (each side at least 1) to opaque black; nothing when the
  // size and scale are unchanged and pixels exist, so the last frame stays.
  void resize(int width, int height, float scale);
  bool has_pixels() const { return !pixels_.empty(); }
  void present();

  // Limits every drawing call to the pixels of area (cut to the buffer)
  // until reset_clip or the next resize. A pixel inside comes out exactly as
  // the same calls without a clip draw it, and nothing outside is touched,
  // so a frame can be repainted in part.
  void set_clip(const PixelRect& area);
  void reset_clip();
  const PixelRect& clip() const { return clip_; }

  void clear(Color colour);
  void fill_rect(const Box& box, Color colour);
  void fill_round_rect(const Box& box, float radius, Color colour);
  void stroke_round_rect(const Box& box, float radius, Color colour, float width);
  void draw_line(float x0, float y0, float x1, float y1, Color colour, float width);
  void fill_circle(float cx, float cy, float radius, Color colour);

  // halign 0 left, 1 centre, 2 right; valign 0 top, 1 middle, 2 bottom.
  void draw_text(std::u16string_view text, const Box& box, int style, Color colour, int halign,
                 int valign, bool wrap);
  void draw_text_middle(std::u16string_view text, const Box& box, int style, Color colour,
                        int halign);
  float text_width(std::u16string_view text, int style);
  float line_height(int style);
  // Lines the text takes when wrapped at width; at least 1.
  int count_wrapped_lines(std::u16string_view text, int style, float width);

  // pixels are 0xAARRGGBB, row-major; the image covers the box, centred.
  void draw_image(const Box& box, const std::uint32_t* pixels, int width, int height, float radius,
                  float opacity);
  void draw_logo(const Box& box);

  // The frame, row by row from the top (the render check writes it out).
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }
  std::uint32_t* pixel_data() { return pixels_.data(); }
  int width() const { return width_; }
  int height() const { return height_; }
  float scale() const { return scale_; }
  const std::vector<std::uint32_t>& logo_pixels() const { return logo_pixels_; }
  int logo_width() const { return logo_width_; }
  int logo_height() const { return logo_height_; }
  Fonts& fonts() { return *fonts_; }

 private:
  // One axis of an image lookup: two neighbouring source indices (always
  // i0 and i0 + 1, so both words load at once) and the weight of the second
  // in 256ths; lanes holds 256 - w four times, then w four times.
  struct ImageSample {
    int i0, i1, w;
    std::uint16_t lanes[8];
  };

  PixelRect bounds() const;

  std::unique_ptr<Fonts> fonts_;
  PresentFn present_;
  std::vector<std::uint32_t> pixels_;
  std::vector<std::uint32_t> logo_pixels_;
  int logo_width_ = 0, logo_height_ = 0;
  int width_ = 0, height_ = 0;
  float scale_ = 1.0f;
  PixelRect clip_;
  std::vector<ImageSample> column_samples_;  // reused by draw_image
};

}  // namespace kvl
