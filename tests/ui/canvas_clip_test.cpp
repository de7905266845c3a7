// Painting under a clip: every pixel inside comes out exactly as the same
// calls draw it without a clip, and no pixel outside is touched. The partial
// repaints of the main page rest on this, so the scene mixes every drawing
// call with the fast paths they take (interior runs, row-constant edges,
// image runs in pairs, glyph runs) and the clips cut shapes off-centre.
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ui/canvas.h"

namespace kvl {
namespace {

// A picture with every kind of pixel the covers have: gradients and alpha.
std::vector<std::uint32_t> test_image(int w, int h) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t a = (x + y) % 5 == 0 ? 0x80 : 0xFF;
      px[static_cast<std::size_t>(y) * w + x] = a << 24 | (x * 7 & 0xFF) << 16 | (y * 5 & 0xFF) << 8 | ((x ^ y) & 0xFF);
    }
  }
  return px;
}

void paint_scene(Canvas& c, const std::vector<std::uint32_t>& image) {
  c.clear(Color::from_rgb(0x12141A));
  c.fill_rect(Box{10.3f, 12.6f, 300.2f, 90.7f}, Color::from_rgb(0x242932));
  c.fill_rect(Box{0, 0, 400, 300}, Color::from_rgb(0x000000, 0.62f));
  c.fill_round_rect(Box{20, 30, 380, 36}, 3, Color::from_rgb(0xE2693A));
  c.fill_round_rect(Box{40.5f, 100.25f, 260.75f, 220.5f}, 16, Color::from_rgb(0x171A21, 0.9f));
  c.fill_round_rect(Box{50, 110, 90, 150}, 0.3f, Color::from_rgb(0x8FB4FF, 0.5f));
  c.stroke_round_rect(Box{40.5f, 100.25f, 260.75f, 220.5f}, 16, Color::from_rgb(0x333A46), 1);
  c.stroke_round_rect(Box{60, 120, 200, 200}, 10, Color::from_rgb(0xE2693A, 0.3f), 6);
  c.draw_line(24, 86, 376, 86, Color::from_rgb(0x272C36), 1);
  c.draw_line(300, 20, 330, 200, Color::from_rgb(0xE7E9EF), 1.8f);
  c.draw_line(350.4f, 10, 350.4f, 250, Color::from_rgb(0xC8CEDE), 0.2f);
  c.fill_circle(120, 250, 22.5f, Color::from_rgb(0x3DDC84, 0.8f));
  c.draw_image(Box{200, 130, 290, 250}, image.data(), 61, 83, 14, 1.0f);
  c.draw_image(Box{20, 230, 110, 290}, image.data(), 61, 83, 0, 0.55f);
  c.draw_text(u"Activity holds the command and the output it printed.", Box{30, 40, 280, 100}, 4,
              Color::from_rgb(0x98A1B2), 0, 0, true);
  c.draw_text(u"[12/400] Building CXX object recomp/func_80001234.cpp.o", Box{40, 160, 250, 178}, 7,
              Color::from_rgb(0xC8CEDE), 0, 1, false);
  c.draw_text(u"Working\u2026", Box{100, 180, 390, 220}, 1, Color::from_rgb(0xE7E9EF), 1, 2, true);
  c.draw_text(u"Cancel", Box{300, 260, 386, 284}, 6, Color::from_rgb(0x8FB4FF), 2, 1, false);
}

TEST(CanvasClip, PaintsInsideAsWithoutAClipAndNothingOutside) {
  const std::vector<std::uint32_t> image = test_image(61, 83);
  struct Case {
    float scale;
    PixelRect clip;
  };
  // Clips that cut shapes away from their centres, one pixel wide or tall,
  // at odd places, reaching past the buffer, and empty.
  const Case cases[] = {
      {1.0f, {0, 0, 400, 300}},     {1.0f, {17, 27, 385, 40}},   {1.0f, {0, 95, 70, 230}},
      {1.0f, {230, 140, 231, 260}}, {1.0f, {41, 150, 400, 151}}, {1.0f, {205, 135, 600, 900}},
      {1.0f, {-50, -50, 33, 45}},   {1.0f, {100, 100, 100, 200}}, {2.0f, {33, 58, 777, 77}},
      {2.0f, {410, 250, 590, 510}}, {1.5f, {61, 151, 392, 335}}, {1.5f, {0, 0, 600, 450}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << k.scale << " clip " << k.clip.x0 << "," << k.clip.y0 << " "
                                    << k.clip.x1 << "," << k.clip.y1);
    const int w = static_cast<int>(400 * k.scale), h = static_cast<int>(300 * k.scale);
    Canvas full, part;
    ASSERT_TRUE(full.init(nullptr)) << "install fonts-dejavu-core";
    ASSERT_TRUE(part.init(nullptr));
    full.resize(w, h, k.scale);
    part.resize(w, h, k.scale);
    paint_scene(full, image);
    // The old frame outside the clip: a pattern no scene pixel has.
    for (std::uint32_t* p = part.pixel_data(); p != part.pixel_data() + part.pixels().size(); ++p) *p = 0xFF5A0F5A;
    part.set_clip(k.clip);
    paint_scene(part, image);
    part.reset_clip();
    const PixelRect inside = intersect(k.clip, PixelRect{0, 0, w, h});
    int wrong_inside = 0, touched_outside = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        const bool in = x >= inside.x0 && x < inside.x1 && y >= inside.y0 && y < inside.y1;
        if (in && part.pixels()[i] != full.pixels()[i]) ++wrong_inside;
        if (!in && part.pixels()[i] != 0xFF5A0F5Au) ++touched_outside;
      }
    }
    EXPECT_EQ(wrong_inside, 0);
    EXPECT_EQ(touched_outside, 0);
  }
}

TEST(CanvasClip, ResizeAndResetGiveTheWholeFrameBack) {
  Canvas c;
  c.resize(40, 30, 1.0f);
  c.set_clip(PixelRect{5, 5, 10, 10});
  EXPECT_EQ(c.clip(), (PixelRect{5, 5, 10, 10}));
  c.set_clip(PixelRect{-5, 20, 100, 100});
  EXPECT_EQ(c.clip(), (PixelRect{0, 20, 40, 30}));
  c.reset_clip();
  EXPECT_EQ(c.clip(), (PixelRect{0, 0, 40, 30}));
  c.set_clip(PixelRect{1, 1, 2, 2});
  c.resize(50, 30, 1.0f);
  EXPECT_EQ(c.clip(), (PixelRect{0, 0, 50, 30}));
  c.clear(Color::from_rgb(0x123456));
  for (std::uint32_t p : c.pixels()) ASSERT_EQ(p, 0xFF123456u);
}

}  // namespace
}  // namespace kvl
