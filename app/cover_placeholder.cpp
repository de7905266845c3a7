// The placeholder every game without box art shows. Computed in single
// precision throughout, so its pixels are the same on every machine.
#include <cmath>

#include "app/box_art.h"
#include "ui/color.h"

namespace kvl {

// Paints 300 by 400 opaque pixels: a vertical blend from the top colour to the bottom one, with
// the glow colour mixed in around a point near the upper middle.
CoverImage make_placeholder_cover() {
  constexpr int kWidth = 300, kHeight = 400;
  const Color top = Color::from_rgb(0x262D39, 1.0f);
  const Color bottom = Color::from_rgb(0x151920, 1.0f);
  const Color glow = Color::from_rgb(0xE2693A, 1.0f);
  CoverImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight);
  const auto channel = [](float base, float target, float m) {
    float c = base + (target - base) * m;
    c = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
    return static_cast<std::uint32_t>(std::lround(c * 255.0f));
  };
  for (int y = 0; y < kHeight; ++y) {
    // Divides by 399 so that row 0 is exactly the top colour and row 399 exactly the bottom one.
    const float t = static_cast<float>(y) / 399.0f;
    const float r = top.r + (bottom.r - top.r) * t;
    const float g = top.g + (bottom.g - top.g) * t;
    const float b = top.b + (bottom.b - top.b) * t;
    std::uint32_t* row = image.pixels.data() + static_cast<std::size_t>(y) * kWidth;
    for (int x = 0; x < kWidth; ++x) {
      const float d = std::hypot(static_cast<float>(x - 150), static_cast<float>(y - 132));
      float near = 1.0f - d / 186.0f;
      if (near < 0.0f) near = 0.0f;
      // The glow weight fades from 0.3 at (150, 132) to 0 at 186 pixels away. At 93 pixels, near
      // is 0.5 and m is 0.3 × 0.5^2.4, about 0.057.
      const float m = 0.3f * std::pow(near, 2.4f);
      row[x] = 0xFF000000u | channel(r, glow.r, m) << 16 | channel(g, glow.g, m) << 8 |
               channel(b, glow.b, m);
    }
  }
  image.valid = true;
  return image;
}

}  // namespace kvl
