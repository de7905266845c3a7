// Colours, layout rectangles and the one blend rule every drawing operation
// uses. Pixel words are 0xAARRGGBB and every word the canvas writes is opaque.
#pragma once

#include <cstdint>

namespace kvl {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  // 0xRRGGBB plus a separate alpha, the form every colour constant is written in.
  static Color from_rgb(int rgb, float alpha = 1.0f) {
    return Color{((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f,
                 (rgb & 0xFF) / 255.0f, alpha};
  }
};

// Layout rectangle in logical units (widgets and hit regions).
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

// Edge form in logical units, the form the canvas's shape, text and image calls take.
struct Box {
  float left = 0, top = 0, right = 0, bottom = 0;

  static Box of(const Rect& r) { return Box{r.x, r.y, r.x + r.w, r.y + r.h}; }
};

// lroundf of a value clamped to 0..255. Adding 0.5 in double is exact for a
// float of this range, so flooring it rounds halves away from zero exactly as
// lroundf does, without the library call. NaN lands on 0.
inline std::uint32_t round_channel(float v) {
  float c = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
  return static_cast<std::uint32_t>(static_cast<double>(c) + 0.5);
}

// One channel of the blend: v255k is the colour's channel value x 255 x k.
inline std::uint32_t blend_channel(float v255k, std::uint32_t d, float keep) {
  return round_channel(v255k + static_cast<float>(d) * keep);
}

// Mixes colour into dst at coverage: k = coverage x alpha capped at 1; each
// channel is v x 255 x k + d x (1 - k), rounded; the result is opaque. A k at
// or below 0 returns dst untouched, alpha byte included.
inline std::uint32_t blend(std::uint32_t dst, Color colour, float coverage) {
  float k = coverage * colour.a;
  if (!(k > 0.0f)) return dst;
  if (k > 1.0f) k = 1.0f;
  const float keep = 1.0f - k;
  return 0xFF000000u | blend_channel(colour.r * 255.0f * k, (dst >> 16) & 0xFF, keep) << 16 |
         blend_channel(colour.g * 255.0f * k, (dst >> 8) & 0xFF, keep) << 8 |
         blend_channel(colour.b * 255.0f * k, dst & 0xFF, keep);
}

}  // namespace kvl
