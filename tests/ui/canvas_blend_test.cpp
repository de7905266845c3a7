// The blend rule and its rounding, and the whole-pixel operations of the
// canvas: clear, resize, fill_rect edges and clipping, axis-aligned lines.
#include <gtest/gtest.h>

#include <vector>

#include "ui/canvas.h"
#include "ui/canvas_raster.h"
#include "ui/color.h"

namespace kvl {
namespace {

TEST(Blend, Table) {
  struct Case {
    std::uint32_t dst;
    int rgb;
    float alpha, coverage;
    std::uint32_t want;
  };
  const Case cases[] = {
      {0xFF102030, 0xE2693A, 1.0f, 0.0f, 0xFF102030},   // no coverage: untouched
      {0x00123456, 0xE2693A, 0.0f, 1.0f, 0x00123456},   // no alpha: untouched, alpha byte too
      {0xFF102030, 0xE2693A, 1.0f, -0.5f, 0xFF102030},  // negative coverage
      {0xFF102030, 0xE2693A, 0.6f, 2.0f, 0xFFE2693A},   // product capped after multiplying
      {0xFF000000, 0xFFFFFF, 1.0f, 0.5f, 0xFF808080},   // 127.5 rounds away from zero
      {0xFFFFFFFF, 0x000000, 0.5f, 1.0f, 0xFF808080},
      {0x00000000, 0xFF0000, 0.5f, 1.0f, 0xFF800000},   // result always opaque
      {0xFF12141A, 0xE2693A, 0.3f, 0.7f, 0xFF3E2621},
      {0xFF808080, 0x1B1E25, 1.0f, 0.25f, 0xFF676869},
      {0xFFE7E9EF, 0x513427, 0.9f, 0.33f, 0xFFBAB3B4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blend(c.dst, Color::from_rgb(c.rgb, c.alpha), c.coverage), c.want)
        << std::hex << c.dst << " " << c.rgb << " a=" << c.alpha << " cov=" << c.coverage;
  }
}

TEST(Blend, FromRgbSplitsChannels) {
  const Color c = Color::from_rgb(0x12141A, 0.25f);
  EXPECT_FLOAT_EQ(c.r, 0x12 / 255.0f);
  EXPECT_FLOAT_EQ(c.g, 0x14 / 255.0f);
  EXPECT_FLOAT_EQ(c.b, 0x1A / 255.0f);
  EXPECT_FLOAT_EQ(c.a, 0.25f);
}

class CanvasPixels : public ::testing::Test {
 protected:
  void SetUp() override { canvas.resize(40, 30, 1.0f); }
  std::uint32_t at(int x, int y) const { return canvas.pixels()[static_cast<std::size_t>(y) * canvas.width() + x]; }
  int count(std::uint32_t word) const {
    int n = 0;
    for (std::uint32_t p : canvas.pixels()) n += p == word;
    return n;
  }
  Canvas canvas;
};

TEST_F(CanvasPixels, ResizeRules) {
  EXPECT_TRUE(canvas.has_pixels());
  EXPECT_EQ(at(0, 0), 0xFF000000u);
  Canvas c;
  EXPECT_FALSE(c.has_pixels());
  c.resize(0, 0, 0.0f);
  EXPECT_EQ(c.width(), 1);
  EXPECT_EQ(c.height(), 1);
  EXPECT_FLOAT_EQ(c.scale(), 1.0f);
  c.clear(Color::from_rgb(0xFFFFFF));
  c.resize(0, 0, 0.0f);  // 0 is not the stored 1: rebuilt black
  EXPECT_EQ(c.pixels()[0], 0xFF000000u);

  c.resize(800, 600, 1.5f);
  c.clear(Color::from_rgb(0x12141A));
  c.resize(800, 600, 1.5f);  // unchanged: the frame stays
  c.resize(800, 600, 1.5005f);
  EXPECT_EQ(c.pixels()[12345], 0xFF12141Au);
  EXPECT_FLOAT_EQ(c.scale(), 1.5f);
  c.resize(800, 600, 1.25f);
  EXPECT_EQ(c.pixels()[12345], 0xFF000000u);
}

TEST_F(CanvasPixels, ClearIgnoresAlpha) {
  canvas.clear(Color::from_rgb(0xE2693A, 0.0f));
  EXPECT_EQ(count(0xFFE2693A), 40 * 30);
}

TEST_F(CanvasPixels, FillRectEdgesAndClipping) {
  const Color c = Color::from_rgb(0xE2693A);
  canvas.fill_rect(Box{2.4f, 3.5f, 7.5f, 6.49f}, c);  // lroundf: x 2..8, y 4..6
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 2 && x < 8 && y >= 4 && y < 6;
      ASSERT_EQ(at(x, y), inside ? 0xFFE2693Au : 0xFF000000u) << x << "," << y;
    }
  }
  canvas.clear(Color::from_rgb(0));
  canvas.fill_rect(Box{-50, -50, -10, 100}, c);  // left of the buffer
  canvas.fill_rect(Box{10, 10, 20, 20}, Color::from_rgb(0xFFFFFF, 0.0f));  // alpha 0
  canvas.fill_rect(Box{12, 12, 11, 20}, c);  // inverted
  EXPECT_EQ(count(0xFF000000u), 40 * 30);
  canvas.fill_rect(Box{-5, 25, 100, 1000}, c);  // cut at the buffer
  EXPECT_EQ(count(0xFFE2693Au), 40 * 5);
  canvas.fill_rect(Box{0, 0, 40, 30}, Color::from_rgb(0xFFFFFF, 3.0f));  // alpha above 1 acts as 1
  EXPECT_EQ(count(0xFFFFFFFFu), 40 * 30);
}

TEST_F(CanvasPixels, FillRectBlendsLongAndShortRunsAlike) {
  // Long runs take a per-channel table, short ones the blend itself: same words.
  Canvas wide;
  wide.resize(400, 2, 1.0f);
  for (int x = 0; x < 400; ++x) wide.pixel_data()[x] = wide.pixel_data()[400 + x] = 0xFF000000u | (x * 0x010203u & 0xFFFFFF);
  const Color c = Color::from_rgb(0x4EC98A, 0.37f);
  wide.fill_rect(Box{0, 0, 400, 1}, c);
  for (int x = 0; x < 400; ++x) wide.fill_rect(Box{float(x), 1, float(x + 1), 2}, c);
  for (int x = 0; x < 400; ++x) ASSERT_EQ(wide.pixels()[x], wide.pixels()[400 + x]) << x;
  EXPECT_EQ(wide.pixels()[5], blend(0xFF000000u | (5 * 0x010203u), c, 1.0f));
}

TEST(SpanBlender, LongRunsMatchTheBlendForEveryByte) {
  // Long runs go through a vector path (or tables); every word must be the
  // blend's. Rows hold every byte value in every channel, flat stretches
  // (which reuse the last result) and lengths that leave a tail.
  std::vector<std::uint32_t> source;
  for (std::uint32_t x = 0; x < 256; ++x) source.push_back(0xFF000000u | x << 16 | (255 - x) << 8 | ((x * 97) & 0xFF));
  for (std::uint32_t x = 0; x < 256; ++x) source.push_back(0x00000000u | ((x * 31) & 0xFF) << 16 | x << 8 | (255 - x));
  source.insert(source.end(), 40, 0xFF12141Au);
  source.insert(source.end(), 9, 0xFFE2693Au);
  source.insert(source.end(), 17, 0xFF12141Au);
  source.push_back(0xFFFFFFFFu);
  const int rgbs[] = {0x000000, 0xFFFFFF, 0xE2693A, 0x12141A, 0x4EC98A, 0x010203};
  const float alphas[] = {0.62f, 0.32f, 0.55f, 0.06f, 0.5f, 0.999f, 0.001f, 1.0f / 3.0f};
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<Color> colours;
  for (int rgb : rgbs)
    for (float a : alphas) colours.push_back(Color::from_rgb(rgb, a));
  for (int i = 0; i < 300; ++i) colours.push_back(Color::from_rgb(static_cast<int>(next() & 0xFFFFFF), (next() % 1000) / 1000.0f));
  colours.push_back(Color{1.2f, -0.1f, 0.5f, 0.5f});  // outside 0..1: the tables serve
  colours.push_back(Color{1.0f, 1.0f, 1.0f, 0.999999f});
  for (const Color& c : colours) {
    for (int count : {static_cast<int>(source.size()), 96, 103}) {
      std::vector<std::uint32_t> row(source.begin(), source.begin() + count);
      raster::SpanBlender runs(c);
      runs.blend(row.data(), count, 1.0f);
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(row[i], blend(source[i], c, 1.0f))
            << std::hex << source[i] << std::dec << " at " << i << " colour " << c.r << "," << c.g << "," << c.b
            << " alpha " << c.a;
      }
    }
  }
}

TEST(BlendTerms, MatchTheBlendForEveryByte) {
  // Glyphs blend through terms worked out once per coverage byte, four
  // channels in one register where the sums stay in range; colours outside
  // 0..1, coverages outside 0..1 and the alpha byte must all come out as the
  // blend gives them.
  std::vector<Color> colours = {Color::from_rgb(0xFFFFFF), Color::from_rgb(0x000000), Color::from_rgb(0xE7E9EF),
                                Color::from_rgb(0x646D7D, 0.8f), Color::from_rgb(0x8FB4FF, 0.0f),
                                Color{1.5f, -0.2f, 0.5f, 1.0f}, Color{0.3f, 0.6f, 0.9f, 2.0f}};
  std::uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 40; ++i) colours.push_back(Color::from_rgb(static_cast<int>(next() & 0xFFFFFF), (next() % 1001) / 1000.0f));
  std::vector<float> coverages = {0.0f, -0.5f, 1.0f, 1.7f, 0.75f, 0.5f};
  for (int b = 1; b < 256; b += 3) coverages.push_back(static_cast<float>(b) / 255.0f * 0.75f);
  for (const Color& c : colours) {
    for (float coverage : coverages) {
      const raster::BlendTerms terms = raster::blend_terms(c, coverage);
      for (std::uint32_t d = 0; d < 256; ++d) {
        const std::uint32_t dst = (d * 0x01010101u) ^ 0x00A05F00u;
        const std::uint32_t grey = 0x00000000u | d << 16 | d << 8 | d;
        for (std::uint32_t word : {dst, grey}) {
          ASSERT_EQ(raster::blend_with(word, terms), blend(word, c, coverage))
              << std::hex << word << std::dec << " colour " << c.r << "," << c.g << "," << c.b << " alpha " << c.a
              << " coverage " << coverage;
        }
      }
    }
  }
}

TEST_F(CanvasPixels, AxisLinesSnapToWholePixels) {
  const Color white = Color::from_rgb(0xFFFFFF);
  canvas.draw_line(2, 10.7f, 30, 10.7f, white, 1.0f);  // band 10.5..11.5: row 11
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(at(x, 11), x >= 2 && x < 30 ? 0xFFFFFFFFu : 0xFF000000u) << x;
    EXPECT_EQ(at(x, 10), 0xFF000000u);
    EXPECT_EQ(at(x, 12), 0xFF000000u);
  }
  canvas.clear(Color::from_rgb(0));
  canvas.draw_line(5.2f, 3, 5.2f, 20, white, 0.2f);  // thinner than a pixel: one column
  EXPECT_EQ(count(0xFFFFFFFFu), 17);
  EXPECT_EQ(at(5, 3), 0xFFFFFFFFu);
  canvas.clear(Color::from_rgb(0));
  canvas.resize(80, 60, 2.0f);
  canvas.draw_line(1, 5, 20, 5, white, 1.0f);  // 2 px thick at scale 2, rows 9 and 10
  EXPECT_EQ(count(0xFFFFFFFFu), 38 * 2);
}

TEST_F(CanvasPixels, PresentHandsTheFrameToTheCallback) {
  int calls = 0, w = 0, h = 0;
  const std::uint32_t* seen = nullptr;
  Canvas c;
  c.present();  // no callback, no pixels: nothing
  std::u16string error;
  c.init([&](const std::uint32_t* p, int pw, int ph) { ++calls, seen = p, w = pw, h = ph; }, &error);
  c.present();  // no pixels yet
  EXPECT_EQ(calls, 0);
  c.resize(12, 7, 1.0f);
  c.present();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, c.pixels().data());
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 7);
}

}  // namespace
}  // namespace kvl
