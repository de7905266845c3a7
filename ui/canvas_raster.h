// Pixel-level pieces shared by the canvas's shape and image code: the scan
// area of a shape, the rounded-box distance, and runs of pixels blended at one
// coverage. Internal to the canvas units.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ui/color.h"
#include "ui/frame_damage.h"

namespace kvl::raster {

// A float pixel coordinate as an int clamped to lo..hi; NaN gives lo.
inline int clamp_to_int(float v, int lo, int hi) {
  if (!(v > static_cast<float>(lo))) return lo;
  if (v > static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

// lroundf(v) clamped to 0..hi, without overflow for far-off values.
inline int round_clamped(float v, int hi) {
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(std::lround(v));
}

// Rows floor(T)-1 .. ceil(B)+1 and columns floor(L)-1 .. ceil(R)+1 (end
// exclusive), clamped to the bounds (the buffer, or the canvas's clip).
struct ScanArea {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

inline ScanArea scan_area(float l, float t, float r, float b, const PixelRect& bounds) {
  ScanArea a;
  a.x0 = clamp_to_int(std::floor(l) - 1.0f, bounds.x0, bounds.x1);
  a.x1 = clamp_to_int(std::ceil(r) + 1.0f, bounds.x0, bounds.x1);
  a.y0 = clamp_to_int(std::floor(t) - 1.0f, bounds.y0, bounds.y1);
  a.y1 = clamp_to_int(std::ceil(b) + 1.0f, bounds.y0, bounds.y1);
  return a;
}

// Signed distance to a rounded box (negative inside); radius clamped to
// 0..min(half width, half height).
struct RoundBox {
  float cx = 0, cy = 0, hw = 0, hh = 0, rr = 0;

  RoundBox(float l, float t, float r, float b, float radius) {
    hw = (r - l) / 2.0f;
    hh = (b - t) / 2.0f;
    cx = l + hw;
    cy = t + hh;
    rr = std::fmax(0.0f, std::fmin(radius, std::fmin(hw, hh)));
  }
  float qx(float px) const { return std::fabs(px - cx) - (hw - rr); }
  float qy(float py) const { return std::fabs(py - cy) - (hh - rr); }
  // hypot(max(qx,0), max(qy,0)) + min(max(qx,qy),0) - rr. hypot of a pair
  // with a zero is the other value exactly, so only corners pay for it. The
  // min and max are fmin and fmax (a NaN gives the other value) written out,
  // since the compiler calls the library for those, once per pixel.
  static float distance(float qx, float qy, float rr) {
    const float mx = qx > 0.0f ? qx : 0.0f;
    const float my = qy > 0.0f ? qy : 0.0f;
    const float len = (mx > 0.0f && my > 0.0f) ? std::hypot(mx, my) : mx + my;
    const float most = (qx > qy || qy != qy) ? qx : qy;
    return len + (most < 0.0f ? most : 0.0f) - rr;
  }
  float distance(float px, float py) const { return distance(qx(px), qy(py), rr); }
};

inline float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// From a column where inside holds, the farthest column towards bound (dir
// -1 or +1) up to which it still holds; steps double, then halve near the
// end, since a span may be thousands of columns wide.
template <class Inside>
int gallop(int from, int dir, int bound, Inside inside) {
  int at = from, step = 1;
  while (at != bound && inside(at + dir)) {
    int probe = at + dir * step;
    if ((dir < 0 && probe < bound) || (dir > 0 && probe > bound)) probe = bound;
    if (inside(probe)) {
      at = probe;
      step *= 2;
    } else if (step > 1) {
      step /= 2;
    } else {
      break;
    }
  }
  return at;
}

// The columns of [x0, x1) whose centres satisfy inside(x), which must hold on
// one interval around cx (a test on |x + 0.5 - cx|). Empty as {x0, x0}.
template <class Inside>
std::pair<int, int> central_span(float cx, int x0, int x1, Inside inside) {
  if (x0 >= x1) return {x0, x0};
  int c = clamp_to_int(std::floor(cx), x0, x1 - 1);
  if (!inside(c)) {
    if (c > x0 && inside(c - 1)) {
      --c;
    } else if (c + 1 < x1 && inside(c + 1)) {
      ++c;
    } else {
      return {x0, x0};
    }
  }
  return {gallop(c, -1, x0, inside), gallop(c, 1, x1 - 1, inside) + 1};
}

// central_span, starting from the span the previous row gave (near), since
// neighbouring rows of a shape mostly share their span: two tests per side
// then settle it. The result is the same as central_span's.
template <class Inside>
std::pair<int, int> central_span_near(float cx, int x0, int x1, std::pair<int, int> near, Inside inside) {
  const int a = near.first, b = near.second - 1;
  if (a < x0 || b >= x1 || a > b || !inside(a) || !inside(b)) return central_span(cx, x0, x1, inside);
  const int left = a == x0 || !inside(a - 1) ? a : gallop(a, -1, x0, inside);
  const int right = b == x1 - 1 || !inside(b + 1) ? b : gallop(b, 1, x1 - 1, inside);
  return {left, right + 1};
}

// The blend of one colour at one coverage with its per-channel terms worked
// out once, for pixels blended many times at the same coverage (glyph
// bitmaps hold a few dozen levels). Every word is the blend's own.
// No initialisers, so that tables of them cost nothing until filled.
struct BlendTerms {
  alignas(16) float v255k[4];  // channel x 255 x k: blue, green, red, 0
  float keep;                  // 1 - k
  bool none;                   // k at or below 0: the pixel is left as it is
  bool vector;                 // the sum stays within 0..255.25 (see below)
};

inline BlendTerms blend_terms(Color colour, float coverage) {
  BlendTerms t{{0, 0, 0, 0}, 1.0f, true, false};
  float k = coverage * colour.a;
  if (!(k > 0.0f)) return t;
  if (k > 1.0f) k = 1.0f;
  t.none = false;
  t.keep = 1.0f - k;
  t.v255k[0] = colour.b * 255.0f * k;
  t.v255k[1] = colour.g * 255.0f * k;
  t.v255k[2] = colour.r * 255.0f * k;
  t.vector = true;
  for (int c = 0; c < 3; ++c) t.vector = t.vector && t.v255k[c] >= 0.0f && t.v255k[c] + 255.0f * t.keep < 255.25f;
  return t;
}

// blend(dst, colour, coverage) from its terms. Where the sum v255k + d x keep
// stays within 0..255.25 the four channels go through one register: the same
// float product and sum, then half-up rounding as whole part plus one where
// the fraction is at least a half (round_channel's clamp changes nothing
// there).
inline std::uint32_t blend_with(std::uint32_t dst, const BlendTerms& t) {
  if (t.none) return dst;
#if defined(__SSE2__)
  if (t.vector) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(dst)), zero), zero);
    const __m128 f = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(d), _mm_set1_ps(t.keep)), _mm_load_ps(t.v255k));
    __m128i whole = _mm_cvttps_epi32(f);
    const __m128 frac = _mm_sub_ps(f, _mm_cvtepi32_ps(whole));
    whole = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(frac, _mm_set1_ps(0.5f))));
    whole = _mm_packs_epi32(whole, whole);
    return 0xFF000000u | static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(whole, whole)));
  }
#endif
  return 0xFF000000u | blend_channel(t.v255k[2], (dst >> 16) & 0xFF, t.keep) << 16 |
         blend_channel(t.v255k[1], (dst >> 8) & 0xFF, t.keep) << 8 | blend_channel(t.v255k[0], dst & 0xFF, t.keep);
}

// Sets count words to word.
void fill_words(std::uint32_t* row, std::size_t count, std::uint32_t word);

// Blends one colour over runs of pixels, each run at one coverage. The
// channel tables of long runs are kept for the next run at the same coverage.
class SpanBlender {
 public:
  explicit SpanBlender(Color colour) : colour_(colour) {}
  void blend(std::uint32_t* row, int count, float coverage);

 private:
  void prepare(float k);

  Color colour_;
  float table_k_ = -1.0f;
  // The blend's own float steps for the vector path, in pixel byte order
  // (blue, green, red, alpha); wide is false where those steps could leave
  // 0..255 (a colour outside 0..1), and the tables then serve.
  float keep_ = 0.0f, v255k_[4] = {0, 0, 0, 0};
  bool wide_ = false, tables_ = false;
  std::uint32_t red_[256], green_[256], blue_[256];
};

// The run of a SpanBlender at k below 1 on processors with AVX2, false when
// the processor has none: each word the same as blend(word, colour, k).
// keep is 1 - k and v255k the colour's channels x 255 x k (blue, green, red,
// then 0), each from 0 and with v255k + 255 x keep below 255.25.
bool blend_run_wide(std::uint32_t* row, int count, const float v255k[4], float keep);

}  // namespace kvl::raster
