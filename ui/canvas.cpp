#include "ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ui/canvas_raster.h"
#include "ui/image.h"
#include "ui/logo.h"

namespace kvl {

namespace raster {

void fill_words(std::uint32_t* row, std::size_t count, std::uint32_t word) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // The compiler leaves a plain fill loop word by word; frames are millions of words.
  const __m128i v = _mm_set1_epi32(static_cast<int>(word));
  for (; i + 16 <= count; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i + 4), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i + 8), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i + 12), v);
  }
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), v);
#endif
  for (; i < count; ++i) row[i] = word;
}

#if defined(__GNUC__) && defined(__x86_64__)
// Two pixels' channels as eight floats: blue, green, red, alpha, twice.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 channels(const std::uint32_t* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// blend_channel on eight channels: v255k + d x keep as a float product and a
// float sum (no fused step, so every rounding is the scalar one), then
// rounded half up as round_channel does. The sum stays within 0..255.5, so
// the clamp is needed only at the top, where truncating already gives 255.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i blend8(__m256 d, __m256 v, __m256 keep) {
  const __m256 f = _mm256_add_ps(_mm256_mul_ps(d, keep), v);
  const __m256i whole = _mm256_cvttps_epi32(f);
  const __m256 frac = _mm256_sub_ps(f, _mm256_cvtepi32_ps(whole));
  // The comparison's all-ones lanes are -1: subtracting them adds the half.
  return _mm256_sub_epi32(whole, _mm256_castps_si256(_mm256_cmp_ps(frac, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
}

[[gnu::target("avx2")]] void blend_run_avx2(std::uint32_t* row, int count, const float v255k[4], float keep) {
  const __m256 v = _mm256_setr_ps(v255k[0], v255k[1], v255k[2], v255k[3], v255k[0], v255k[1], v255k[2], v255k[3]);
  const __m256 kv = _mm256_set1_ps(keep);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // Frames are mostly flat: eight words equal to the last ones converted
  // take the last result.
  __m256i last_in = _mm256_setzero_si256(), last_out = _mm256_setzero_si256();
  bool have_last = false;
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint32_t* p = row + i;
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if (have_last && _mm256_movemask_epi8(_mm256_cmpeq_epi32(in, last_in)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), last_out);
      continue;
    }
    const __m256i a = blend8(channels(p), v, kv), b = blend8(channels(p + 2), v, kv);
    const __m256i c = blend8(channels(p + 4), v, kv), d = blend8(channels(p + 6), v, kv);
    // Packing works within halves: the words come out 0 2 4 6 1 3 5 7.
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
    const __m256i out = _mm256_or_si256(_mm256_permutevar8x32_epi32(packed, order), opaque);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
    last_in = _mm256_set1_epi32(_mm256_extract_epi32(in, 7));
    last_out = _mm256_set1_epi32(_mm256_extract_epi32(out, 7));
    have_last = true;
  }
  for (; i < count; ++i) {
    const __m256i one = blend8(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(row[i])))), v, kv);
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(one, one), _mm256_setzero_si256());
    row[i] = 0xFF000000u | static_cast<std::uint32_t>(_mm256_extract_epi32(packed, 0));
  }
}

bool cpu_has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

bool blend_run_wide(std::uint32_t* row, int count, const float v255k[4], float keep) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (cpu_has_avx2()) {
    blend_run_avx2(row, count, v255k, keep);
    return true;
  }
#endif
  (void)row;
  (void)count;
  (void)v255k;
  (void)keep;
  return false;
}

void SpanBlender::prepare(float k) {
  keep_ = 1.0f - k;
  v255k_[0] = colour_.b * 255.0f * k;
  v255k_[1] = colour_.g * 255.0f * k;
  v255k_[2] = colour_.r * 255.0f * k;
  v255k_[3] = 0.0f;
  wide_ = true;
  for (int c = 0; c < 3; ++c) wide_ = wide_ && v255k_[c] >= 0.0f && v255k_[c] + 255.0f * keep_ < 255.25f;
  tables_ = false;
  table_k_ = k;
}

void SpanBlender::blend(std::uint32_t* row, int count, float coverage) {
  if (count <= 0) return;
  float k = coverage * colour_.a;
  if (!(k > 0.0f)) return;
  if (k >= 1.0f) {
    fill_words(row, static_cast<std::size_t>(count), kvl::blend(0, colour_, 1.0f));
    return;
  }
  if (count < 96 && k != table_k_) {
    for (int i = 0; i < count; ++i) row[i] = kvl::blend(row[i], colour_, coverage);
    return;
  }
  // A long run: each channel's result depends only on its old byte and k,
  // and a shape's rows mostly share k. The vector path repeats the blend's
  // float steps eight pixels at a time; without it, one table per channel.
  if (k != table_k_) prepare(k);
  if (wide_ && blend_run_wide(row, count, v255k_, keep_)) return;
  if (!tables_) {
    for (std::uint32_t d = 0; d < 256; ++d) {
      red_[d] = blend_channel(v255k_[2], d, keep_) << 16;
      green_[d] = blend_channel(v255k_[1], d, keep_) << 8;
      blue_[d] = blend_channel(v255k_[0], d, keep_);
    }
    tables_ = true;
  }
  for (int i = 0; i < count; ++i) {
    const std::uint32_t p = row[i];
    row[i] = 0xFF000000u | red_[(p >> 16) & 0xFF] | green_[(p >> 8) & 0xFF] | blue_[p & 0xFF];
  }
}

}  // namespace raster

using raster::clamp01;
using raster::RoundBox;
using raster::ScanArea;

namespace {

// Where qx <= min(qy, 0) the rounded-box distance depends on the row alone:
// those columns of the row share one coverage.
std::pair<int, int> row_constant_span(const RoundBox& rb, float qy, const ScanArea& area,
                                      std::pair<int, int> near) {
  const float limit = std::fmin(qy, 0.0f);
  return raster::central_span_near(rb.cx, area.x0, area.x1, near,
                                   [&](int x) { return rb.qx(static_cast<float>(x) + 0.5f) <= limit; });
}

// One row of a shape: the span's columns blended as a run at one coverage,
// every other column of the scan area at its own coverage_at(pixel centre x).
template <class CoverageAt>
void shade_row(std::uint32_t* row, const ScanArea& area, std::pair<int, int> span, float span_coverage,
               Color colour, raster::SpanBlender& runs, CoverageAt coverage_at) {
  auto edge = [&](int from, int to) {
    for (int x = from; x < to; ++x) {
      const float cov = coverage_at(static_cast<float>(x) + 0.5f);
      if (cov > 0.0f) row[x] = blend(row[x], colour, cov);
    }
  };
  if (span.first == span.second) {
    edge(area.x0, area.x1);
    return;
  }
  edge(area.x0, span.first);
  if (span_coverage > 0.0f) runs.blend(row + span.first, span.second - span.first, span_coverage);
  edge(span.second, area.x1);
}

}  // namespace

Canvas::Canvas() : fonts_(std::make_unique<Fonts>()) {}

Canvas::~Canvas() = default;

bool Canvas::init(PresentFn present, std::u16string* error) {
  present_ = std::move(present);
  const LogoBytes logo = logo_png();
  int w = 0, h = 0;
  std::vector<std::uint32_t> decoded;
  if (decode_image(logo.data, logo.size, &w, &h, decoded)) {
    logo_pixels_ = std::move(decoded);
    logo_width_ = w;
    logo_height_ = h;
  }
  return fonts_->load(error);
}

void Canvas::resize(int width, int height, float scale) {
  if (width == width_ && height == height_ && std::fabs(scale - scale_) < 0.001f && !pixels_.empty()) {
    return;
  }
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  scale_ = scale > 0.0f ? scale : 1.0f;
  try {
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0xFF000000u);
  } catch (const std::bad_alloc&) {
    // No frame at this size; has_pixels() says so and nothing paints.
    pixels_.clear();
    pixels_.shrink_to_fit();
  }
  fonts_->set_scale(scale_);
  clip_ = bounds();
}

PixelRect Canvas::bounds() const {
  return pixels_.empty() ? PixelRect{} : PixelRect{0, 0, width_, height_};
}

void Canvas::set_clip(const PixelRect& area) { clip_ = intersect(area, bounds()); }

void Canvas::reset_clip() { clip_ = bounds(); }

void Canvas::present() {
  if (present_ && !pixels_.empty()) present_(pixels_.data(), width_, height_);
}

void Canvas::clear(Color colour) {
  // The alpha is ignored: clearing never blends.
  const std::uint32_t word = 0xFF000000u | round_channel(colour.r * 255.0f) << 16 |
                             round_channel(colour.g * 255.0f) << 8 | round_channel(colour.b * 255.0f);
  if (clip_ == bounds()) {
    raster::fill_words(pixels_.data(), pixels_.size(), word);
    return;
  }
  for (int y = clip_.y0; y < clip_.y1; ++y) {
    raster::fill_words(pixels_.data() + static_cast<std::size_t>(y) * width_ + clip_.x0,
                       static_cast<std::size_t>(clip_.width()), word);
  }
}

void Canvas::fill_rect(const Box& box, Color colour) {
  if (!(colour.a > 0.0f) || pixels_.empty()) return;
  const int x0 = std::max(clip_.x0, raster::round_clamped(box.left * scale_, width_));
  const int x1 = std::min(clip_.x1, raster::round_clamped(box.right * scale_, width_));
  const int y0 = std::max(clip_.y0, raster::round_clamped(box.top * scale_, height_));
  const int y1 = std::min(clip_.y1, raster::round_clamped(box.bottom * scale_, height_));
  if (x0 >= x1 || y0 >= y1) return;
  raster::SpanBlender runs(colour);
  for (int y = y0; y < y1; ++y) runs.blend(pixels_.data() + static_cast<std::size_t>(y) * width_ + x0, x1 - x0, 1.0f);
}

void Canvas::fill_round_rect(const Box& box, float radius, Color colour) {
  if (pixels_.empty() || !(colour.a > 0.0f)) return;
  const float l = box.left * scale_, t = box.top * scale_;
  const float r = box.right * scale_, b = box.bottom * scale_;
  const ScanArea area = raster::scan_area(l, t, r, b, clip_);
  if (area.empty()) return;
  // A negative radius would widen the full-coverage interior past the box.
  const float rad = std::fmax(radius * scale_, 0.0f);
  const RoundBox rb(l, t, r, b, rad);
  raster::SpanBlender runs(colour);
  std::pair<int, int> span{0, 0};
  for (int y = area.y0; y < area.y1; ++y) {
    std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
    const float py = static_cast<float>(y) + 0.5f;
    const float qy = rb.qy(py);
    float span_coverage;
    auto coverage_at = [&](float px) { return clamp01(0.5f - rb.distance(px, py)); };
    if (std::fabs(py - rb.cy) <= rb.hh - rad) {
      // Interior band: full coverage away from the side edges, and up to
      // their curve where the distance gives 1 there too. Both sets of
      // columns grow from the centre, so together they form one run.
      span = raster::central_span_near(rb.cx, area.x0, area.x1, span, [&](int x) {
        const float px = static_cast<float>(x) + 0.5f;
        return std::fabs(px - rb.cx) <= rb.hw - rad || coverage_at(px) >= 1.0f;
      });
      span_coverage = 1.0f;
    } else {
      span = row_constant_span(rb, qy, area, span);
      span_coverage = span.first < span.second
                          ? clamp01(0.5f - rb.distance(static_cast<float>(span.first) + 0.5f, py))
                          : 0.0f;
    }
    shade_row(row, area, span, span_coverage, colour, runs, coverage_at);
  }
}

void Canvas::stroke_round_rect(const Box& box, float radius, Color colour, float width) {
  if (pixels_.empty() || !(colour.a > 0.0f)) return;
  const float l = box.left * scale_, t = box.top * scale_;
  const float r = box.right * scale_, b = box.bottom * scale_;
  const float f = std::fmax(width * scale_ / 2.0f, 0.5f);
  const ScanArea area = raster::scan_area(l - f, t - f, r + f, b + f, clip_);
  if (area.empty()) return;
  const float rad = std::fmax(radius * scale_, 0.0f);
  const RoundBox rb(l, t, r, b, rad);
  auto coverage = [&](float d) { return clamp01(0.5f - (std::fabs(d) - f)); };
  raster::SpanBlender runs(colour);
  std::pair<int, int> span{0, 0};
  for (int y = area.y0; y < area.y1; ++y) {
    std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
    const float py = static_cast<float>(y) + 0.5f;
    const float qy = rb.qy(py);
    float span_coverage = 0.0f;
    if (std::fabs(py - rb.cy) - (rb.hh - rad) <= -f - 1.0f) {
      // Deep inside the ring: skipped, and so are the columns up to the
      // ring that it leaves uncovered. Inside (a negative distance) the
      // coverage only grows away from the centre, so together they form one run.
      span = raster::central_span_near(rb.cx, area.x0, area.x1, span, [&](int x) {
        const float px = static_cast<float>(x) + 0.5f;
        if (std::fabs(px - rb.cx) - (rb.hw - rad) <= -f - 1.0f) return true;
        const float d = rb.distance(px, py);
        return d < 0.0f && !(coverage(d) > 0.0f);
      });
    } else {
      span = row_constant_span(rb, qy, area, span);
      if (span.first < span.second) {
        span_coverage = coverage(rb.distance(static_cast<float>(span.first) + 0.5f, py));
      }
    }
    shade_row(row, area, span, span_coverage, colour, runs, [&](float px) { return coverage(rb.distance(px, py)); });
  }
}

void Canvas::draw_line(float x0, float y0, float x1, float y1, Color colour, float width) {
  if (pixels_.empty()) return;
  x0 *= scale_;
  y0 *= scale_;
  x1 *= scale_;
  y1 *= scale_;
  const float h = std::fmax(width * scale_ / 2.0f, 0.5f);
  if (std::fabs(y0 - y1) < 0.01f) {
    const float yc = std::round(y0);
    fill_rect(Box{std::fmin(x0, x1) / scale_, (yc - h) / scale_, std::fmax(x0, x1) / scale_,
                  (yc + h) / scale_},
              colour);
    return;
  }
  if (std::fabs(x0 - x1) < 0.01f) {
    const float xc = std::round(x0);
    fill_rect(Box{(xc - h) / scale_, std::fmin(y0, y1) / scale_, (xc + h) / scale_,
                  std::fmax(y0, y1) / scale_},
              colour);
    return;
  }
  const ScanArea area = raster::scan_area(std::fmin(x0, x1) - h, std::fmin(y0, y1) - h,
                                          std::fmax(x0, x1) + h, std::fmax(y0, y1) + h, clip_);
  const float vx = x1 - x0, vy = y1 - y0;
  const float vv = vx * vx + vy * vy;
  for (int y = area.y0; y < area.y1; ++y) {
    std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
    const float py = static_cast<float>(y) + 0.5f;
    for (int x = area.x0; x < area.x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      const float tt = clamp01(((px - x0) * vx + (py - y0) * vy) / vv);
      const float distance = std::hypot(px - (x0 + tt * vx), py - (y0 + tt * vy));
      const float cov = clamp01(0.5f - (distance - h));
      if (cov > 0.0f) row[x] = blend(row[x], colour, cov);
    }
  }
}

void Canvas::fill_circle(float cx, float cy, float radius, Color colour) {
  if (pixels_.empty()) return;
  cx *= scale_;
  cy *= scale_;
  radius *= scale_;
  const ScanArea area = raster::scan_area(cx - radius, cy - radius, cx + radius, cy + radius, clip_);
  for (int y = area.y0; y < area.y1; ++y) {
    std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
    const float py = static_cast<float>(y) + 0.5f;
    for (int x = area.x0; x < area.x1; ++x) {
      const float cov = clamp01(0.5f - (std::hypot(static_cast<float>(x) + 0.5f - cx, py - cy) - radius));
      if (cov > 0.0f) row[x] = blend(row[x], colour, cov);
    }
  }
}

void Canvas::draw_logo(const Box& box) {
  draw_image(box, logo_pixels_.empty() ? nullptr : logo_pixels_.data(), logo_width_, logo_height_, 0.0f, 1.0f);
}

}  // namespace kvl
