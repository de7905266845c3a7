// Images on the canvas: cover fit (the image fills the box, the excess
// cropped equally on both sides), bilinear sampling and rounded corners.
#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ui/canvas.h"
#include "ui/canvas_raster.h"

namespace kvl {

namespace {

// The bilinear mix of four source words blended into dst, in 8-bit fixed
// point: weights wx, wy and the opacity o8 are fractions of 256. Each channel
// is mixed along x then along y, rounding each step (a flat image stays exact),
// then blended with the mixed (straight) alpha times o8 as the coverage:
// (m k + d (255 - k)) / 255, rounded. Integer steps keep the covers, which are
// most of a frame's pixels, several times faster than float per channel.
#if defined(__SSE2__)
// Four 16-bit lanes of a, then four of b.
inline __m128i lanes(int a, int b) {
  return _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(a)), _mm_set1_epi16(static_cast<short>(b)));
}

// Bytes of two words as 16-bit lanes: blue, green, red, alpha of a, then of b.
inline __m128i widen(std::uint32_t a, std::uint32_t b) {
  return _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(b), static_cast<int>(a)), _mm_setzero_si128());
}

// (a x wa + b x wb + 128) >> 8 in every lane.
inline __m128i mix8(__m128i a, __m128i wa, __m128i b, __m128i wb) {
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
}

// Two neighbouring frame pixels at once (the same code for both lanes, so a
// lone pixel is simply computed twice).
template <class Sample>
[[gnu::always_inline]] inline void mix_and_blend_pair(std::uint32_t* dst, bool both, const std::uint32_t* src0,
                                                      const std::uint32_t* src1, const Sample* c, int wy, int o8a,
                                                      int o8b) {
  const int b = both ? 1 : 0;
  const __m128i wx0 = lanes(256 - c[0].w, 256 - c[b].w), wx1 = lanes(c[0].w, c[b].w);
  const __m128i top = mix8(widen(src0[c[0].i0], src0[c[b].i0]), wx0, widen(src0[c[0].i1], src0[c[b].i1]), wx1);
  const __m128i bottom = mix8(widen(src1[c[0].i0], src1[c[b].i0]), wx0, widen(src1[c[0].i1], src1[c[b].i1]), wx1);
  const __m128i m = mix8(top, _mm_set1_epi16(static_cast<short>(256 - wy)), bottom, _mm_set1_epi16(static_cast<short>(wy)));
  const int alpha_a = _mm_extract_epi16(m, 3), alpha_b = _mm_extract_epi16(m, 7);
  __m128i x = m;
  // An opaque source at full coverage (k = 255) gives the mixed colour itself.
  if ((alpha_a & alpha_b) != 255 || (o8a & o8b) != 256) {
    const int ka = (alpha_a * o8a + 128) >> 8;
    const int kb = (alpha_b * o8b + 128) >> 8;
    // k = 0 (a clear source or no coverage) gives back dst exactly.
    const __m128i d = widen(dst[0], dst[b]);
    x = _mm_add_epi16(_mm_mullo_epi16(m, lanes(ka, kb)), _mm_mullo_epi16(d, lanes(255 - ka, 255 - kb)));
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    x = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);  // rounded division by 255
  }
  const __m128i packed = _mm_or_si128(_mm_packus_epi16(x, x), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  dst[0] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
  if (both) dst[1] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4)));
}
#else
inline std::uint32_t mix_and_blend(std::uint32_t dst, std::uint32_t p00, std::uint32_t p10, std::uint32_t p01,
                                   std::uint32_t p11, int wx, int wy, int o8) {
  auto mixed = [&](int shift) {
    auto c = [shift](std::uint32_t w) { return static_cast<int>((w >> shift) & 0xFF); };
    const int top = (c(p00) * (256 - wx) + c(p10) * wx + 128) >> 8;
    const int bottom = (c(p01) * (256 - wx) + c(p11) * wx + 128) >> 8;
    return (top * (256 - wy) + bottom * wy + 128) >> 8;
  };
  const int alpha = mixed(24);
  if (alpha == 0) return dst;
  const int k = (alpha * o8 + 128) >> 8;
  auto channel = [&](int shift) {
    const int x = mixed(shift) * k + static_cast<int>((dst >> shift) & 0xFF) * (255 - k) + 128;
    return static_cast<std::uint32_t>((x + (x >> 8)) >> 8);
  };
  return 0xFF000000u | channel(16) << 16 | channel(8) << 8 | channel(0);
}

template <class Sample>
inline void mix_and_blend_pair(std::uint32_t* dst, bool both, const std::uint32_t* src0, const std::uint32_t* src1,
                               const Sample* c, int wy, int o8a, int o8b) {
  dst[0] = mix_and_blend(dst[0], src0[c[0].i0], src0[c[0].i1], src1[c[0].i0], src1[c[0].i1], c[0].w, wy, o8a);
  if (both) dst[1] = mix_and_blend(dst[1], src0[c[1].i0], src0[c[1].i1], src1[c[1].i0], src1[c[1].i1], c[1].w, wy, o8b);
}
#endif

// A fraction 0..1 as 0..256.
inline int fixed8(float f) { return static_cast<int>(raster::clamp01(f) * 256.0f + 0.5f); }

// One axis of the source position: clamp((p - start) / extent, 0, 1) x
// visible + origin - 0.5, split into two neighbours and the weight of the
// second in 256ths.
template <class Sample>
Sample sample_at(float p, float start, float extent, float visible, float origin, int size) {
  const float s = raster::clamp01((p - start) / extent) * visible + origin - 0.5f;
  const int i0 = raster::clamp_to_int(std::floor(s), 0, size - 1);
  return Sample{i0, std::min(size - 1, i0 + 1), fixed8(s - static_cast<float>(i0))};
}

}  // namespace

void Canvas::draw_image(const Box& box, const std::uint32_t* pixels, int width, int height,
                        float radius, float opacity) {
  if (!pixels || width < 1 || height < 1 || !(opacity > 0.0f) || pixels_.empty()) return;
  const float l = box.left * scale_, t = box.top * scale_;
  const float r = box.right * scale_, b = box.bottom * scale_;
  const float bw = r - l, bh = b - t;
  if (!(bw > 0.0f) || !(bh > 0.0f)) return;
  const float k = std::fmax(bh / static_cast<float>(height), bw / static_cast<float>(width));
  const float vw = bw / k, vh = bh / k;
  const float ox = (static_cast<float>(width) - vw) * 0.5f;
  const float oy = (static_cast<float>(height) - vh) * 0.5f;
  const raster::ScanArea area = raster::scan_area(l, t, r, b, width_, height_);
  if (area.empty()) return;
  const raster::RoundBox rb(l, t, r, b, radius * scale_);

  // The source columns depend on the frame column only: work them out once.
  std::vector<ImageSample>& columns = column_samples_;
  columns.resize(static_cast<std::size_t>(area.x1 - area.x0));
  for (int x = area.x0; x < area.x1; ++x) {
    columns[static_cast<std::size_t>(x - area.x0)] =
        sample_at<ImageSample>(static_cast<float>(x) + 0.5f, l, bw, vw, ox, width);
  }
  for (int y = area.y0; y < area.y1; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    const float qy = rb.qy(py);
    const ImageSample row_sample = sample_at<ImageSample>(py, t, bh, vh, oy, height);
    const std::uint32_t* src0 = pixels + static_cast<std::size_t>(row_sample.i0) * width;
    const std::uint32_t* src1 = pixels + static_cast<std::size_t>(row_sample.i1) * width;
    const int wy = row_sample.w;
    std::uint32_t* dst = pixels_.data() + static_cast<std::size_t>(y) * width_;
    auto mask_at = [&](int x) {
      return raster::clamp01(0.5f - raster::RoundBox::distance(rb.qx(static_cast<float>(x) + 0.5f), qy, rb.rr));
    };
    // Pixels in pairs; o8 of each pixel from its mask, or one value for a run.
    auto run = [&](int from, int to, int fixed_o8) {
      for (int x = from; x < to; x += 2) {
        const bool both = x + 1 < to;
        const int oa = fixed_o8 >= 0 ? fixed_o8 : fixed8(mask_at(x) * opacity);
        const int ob = !both ? oa : fixed_o8 >= 0 ? fixed_o8 : fixed8(mask_at(x + 1) * opacity);
        if (oa == 0 && ob == 0) continue;
        mix_and_blend_pair(dst + x, both, src0, src1, columns.data() + (x - area.x0), wy, oa, ob);
      }
    };
    // The mask only grows towards the centre column, so the pixels it fully
    // covers form one run, drawn without the distance test.
    const std::pair<int, int> span =
        raster::central_span(rb.cx, area.x0, area.x1, [&](int x) { return mask_at(x) >= 1.0f; });
    if (span.first == span.second) {
      run(area.x0, area.x1, -1);
      continue;
    }
    run(area.x0, span.first, -1);
    run(span.first, span.second, fixed8(opacity));
    run(span.second, area.x1, -1);
  }
}

}  // namespace kvl
