// Anti-aliased shapes: the canvas's fast paths (interior spans, row-constant
// coverage) must give exactly the words of the plain per-pixel rule, and the
// edges must behave: inside exact, outside untouched, the edge in between.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/frame_dump.h"
#include "ui/canvas.h"

namespace kvl {
namespace {

// The per-pixel rule, written plainly.
float box_distance(float px, float py, float l, float t, float r, float b, float radius) {
  const float hw = (r - l) / 2.0f, hh = (b - t) / 2.0f, cx = l + hw, cy = t + hh;
  const float rr = std::clamp(radius, 0.0f, std::max(0.0f, std::min(hw, hh)));
  const float qx = std::fabs(px - cx) - (hw - rr), qy = std::fabs(py - cy) - (hh - rr);
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - rr;
}

struct Area {
  int x0, y0, x1, y1;
};
Area scan(float l, float t, float r, float b, int w, int h) {
  auto c = [](float v, int hi) { return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(hi))); };
  return Area{c(std::floor(l) - 1, w), c(std::floor(t) - 1, h), c(std::ceil(r) + 1, w), c(std::ceil(b) + 1, h)};
}

void reference_fill(std::vector<std::uint32_t>& px, int w, int h, float s, Box box, float radius, Color c) {
  const float l = box.left * s, t = box.top * s, r = box.right * s, b = box.bottom * s, rad = radius * s;
  const float hw = (r - l) / 2, hh = (b - t) / 2, cx = l + hw, cy = t + hh;
  const Area a = scan(l, t, r, b, w, h);
  for (int y = a.y0; y < a.y1; ++y) {
    for (int x = a.x0; x < a.x1; ++x) {
      const float x5 = x + 0.5f, y5 = y + 0.5f;
      float cov;
      if (std::fabs(y5 - cy) <= hh - rad && std::fabs(x5 - cx) <= hw - rad) {
        cov = 1.0f;
      } else {
        cov = std::clamp(0.5f - box_distance(x5, y5, l, t, r, b, rad), 0.0f, 1.0f);
      }
      if (cov > 0) px[y * w + x] = blend(px[y * w + x], c, cov);
    }
  }
}

void reference_stroke(std::vector<std::uint32_t>& px, int w, int h, float s, Box box, float radius, Color c,
                      float width) {
  const float l = box.left * s, t = box.top * s, r = box.right * s, b = box.bottom * s, rad = radius * s;
  const float f = std::max(width * s / 2, 0.5f);
  const float hw = (r - l) / 2, hh = (b - t) / 2, cx = l + hw, cy = t + hh;
  const Area a = scan(l - f, t - f, r + f, b + f, w, h);
  for (int y = a.y0; y < a.y1; ++y) {
    for (int x = a.x0; x < a.x1; ++x) {
      const float x5 = x + 0.5f, y5 = y + 0.5f;
      if (std::fabs(y5 - cy) - (hh - rad) <= -f - 1 && std::fabs(x5 - cx) - (hw - rad) <= -f - 1) continue;
      const float d = box_distance(x5, y5, l, t, r, b, rad);
      const float cov = std::clamp(0.5f - (std::fabs(d) - f), 0.0f, 1.0f);
      if (cov > 0) px[y * w + x] = blend(px[y * w + x], c, cov);
    }
  }
}

struct ShapeCase {
  Box box;
  float radius, scale, alpha, width;
};

// Boxes wide enough for the table runs, pills, sub-pixel radii, boxes cut by
// the buffer edge, odd scales.
const ShapeCase kShapes[] = {
    {{10, 8, 290, 150}, 14, 1.0f, 1.0f, 1.0f},   {{10.3f, 8.6f, 250.2f, 90.1f}, 8, 1.25f, 0.6f, 1.0f},
    {{20, 20, 80, 44}, 12, 1.0f, 1.0f, 1.5f},    {{20, 20, 80, 44}, 40, 1.5f, 0.8f, 2.0f},
    {{-30, -12, 150, 60}, 10, 1.0f, 0.45f, 1.0f}, {{5, 5, 300, 175}, 0.3f, 1.0f, 1.0f, 0.4f},
    {{40, 30, 41, 90}, 3, 2.0f, 1.0f, 1.0f},     {{200, 100, 400, 300}, 25, 1.0f, 0.9f, 3.0f},
    {{7, 7, 107, 107}, 50, 1.0f, 1.0f, 1.0f},    {{12, 9, 270, 170}, 6, 0.75f, 0.3f, 6.0f},
    // Large radii at large scales, where the full and the skipped runs reach
    // into the curve of the side edges; a radius below half a pixel.
    {{24, 30, 200, 190}, 14, 1.3169f, 0.32f, 6.0f}, {{3.7f, 2.2f, 150.9f, 99.4f}, 30, 2.0f, 0.55f, 2.0f},
    {{100.4f, 10.5f, 300, 190.2f}, 0.4f, 1.0f, 0.7f, 1.0f}, {{10, 10, 130, 95}, 40, 2.0f, 1.0f, 9.0f},
};

std::vector<std::uint32_t> background(int w, int h) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[y * w + x] = 0xFF000000u | ((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | 0x40;
  return px;
}

TEST(CanvasShapes, RoundRectsMatchThePerPixelRule) {
  const int w = 320, h = 200;
  int n = 0;
  for (const ShapeCase& sc : kShapes) {
    Canvas canvas;
    canvas.resize(w, h, sc.scale);
    std::copy_n(background(w, h).begin(), w * h, canvas.pixel_data());
    std::vector<std::uint32_t> want = background(w, h);
    const Color c = Color::from_rgb(0xE2693A, sc.alpha);
    canvas.fill_round_rect(sc.box, sc.radius, c);
    reference_fill(want, w, h, sc.scale, sc.box, sc.radius, c);
    test::expect_same_frame(canvas.pixels(), want, w, h, "fill_round_rect_" + std::to_string(n));

    const Color s = Color::from_rgb(0x8FB4FF, sc.alpha);
    canvas.stroke_round_rect(sc.box, sc.radius, s, sc.width);
    reference_stroke(want, w, h, sc.scale, sc.box, sc.radius, s, sc.width);
    test::expect_same_frame(canvas.pixels(), want, w, h, "stroke_round_rect_" + std::to_string(n));
    ++n;
  }
}

TEST(CanvasShapes, RoundRectEdgeSamples) {
  Canvas canvas;
  canvas.resize(60, 60, 1.0f);
  const Color c = Color::from_rgb(0xFFFFFF);
  canvas.fill_round_rect(Box{10, 10, 50, 50}, 10, c);
  auto at = [&](int x, int y) { return canvas.pixels()[y * 60 + x]; };
  EXPECT_EQ(at(30, 30), 0xFFFFFFFFu);  // interior: exact colour
  EXPECT_EQ(at(10, 30), 0xFFFFFFFFu);  // straight edge, pixel fully inside
  EXPECT_EQ(at(9, 30), 0xFF000000u);   // just outside the straight edge
  EXPECT_EQ(at(10, 10), 0xFF000000u);  // the cut-off corner
  EXPECT_EQ(at(5, 5), 0xFF000000u);
  const std::uint32_t corner = at(12, 13);  // on the arc: partly covered
  EXPECT_GT(corner & 0xFF, 0u);
  EXPECT_LT(corner & 0xFF, 0xFFu);
}

TEST(CanvasShapes, StrokeLeavesTheInsideAlone) {
  Canvas canvas;
  canvas.resize(60, 60, 1.0f);
  canvas.stroke_round_rect(Box{10, 10, 50, 50}, 8, Color::from_rgb(0xFFFFFF), 1.0f);
  auto at = [&](int x, int y) { return canvas.pixels()[y * 60 + x]; };
  EXPECT_EQ(at(30, 30), 0xFF000000u);
  EXPECT_EQ(at(12, 30), 0xFF000000u);
  // The ring is centred on the outline: pixels 9 and 10 each hold half of it.
  EXPECT_EQ(at(9, 30), 0xFF808080u);
  EXPECT_EQ(at(10, 30), 0xFF808080u);
}

TEST(CanvasShapes, CircleAndSlantedLine) {
  Canvas canvas;
  canvas.resize(40, 40, 1.0f);
  const Color c = Color::from_rgb(0xFFFFFF);
  canvas.fill_circle(20.5f, 20.5f, 6, c);
  auto at = [&](int x, int y) { return canvas.pixels()[y * 40 + x]; };
  EXPECT_EQ(at(20, 20), 0xFFFFFFFFu);
  EXPECT_EQ(at(20, 13), 0xFF000000u);
  EXPECT_EQ(at(26, 20), 0xFF808080u);  // centre exactly on the rim: half covered
  EXPECT_EQ(at(27, 20), 0xFF000000u);

  canvas.clear(Color::from_rgb(0));
  canvas.draw_line(5, 5, 30, 30, c, 2.0f);
  EXPECT_EQ(at(15, 15), 0xFFFFFFFFu);  // on the line
  EXPECT_EQ(at(20, 10), 0xFF000000u);  // far from it
  EXPECT_EQ(at(3, 3), 0xFF000000u);
  const std::uint32_t side = at(16, 15);  // centre 0.707 off the axis, half width 1
  EXPECT_GT(side & 0xFF, 0u);
}

TEST(CanvasShapes, NothingOutsideTheBuffer) {
  Canvas canvas;
  canvas.resize(20, 20, 1.0f);
  const Color c = Color::from_rgb(0xFFFFFF);
  canvas.fill_round_rect(Box{-1e9f, -1e9f, 1e9f, 1e9f}, 5, c);
  canvas.stroke_round_rect(Box{-100, -100, -50, -50}, 5, c, 3);
  canvas.draw_line(-1e8f, 3, 1e8f, 90, c, 4);
  canvas.fill_circle(1e20f, 5, 3, c);
  canvas.fill_round_rect(Box{std::nanf(""), 0, 10, 10}, 5, c);
  EXPECT_EQ(canvas.pixels().size(), 400u);
}

}  // namespace
}  // namespace kvl
