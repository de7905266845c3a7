// Images on the canvas: cover fit (the image fills the box, the excess
// cropped equally on both sides), bilinear sampling and rounded corners.
#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ui/canvas.h"
#include "ui/canvas_raster.h"

namespace kvl {

namespace {

// The bilinear mix of four source words blended into dst, in 8-bit fixed
// point: weights wx, wy are fractions of 256 and o8 the opacity in 256ths
// (above 256 when the opacity is above 1). Each channel is mixed along x then
// along y, rounding each step (a flat image stays exact), then blended with
// the mixed (straight) alpha times o8 as the coverage, capped at 255:
// (m k + d (255 - k)) / 255, rounded. Integer steps keep the covers, which are
// most of a frame's pixels, several times faster than float per channel.
inline int coverage8(int alpha, int o8) { return std::min(255, (alpha * o8 + 128) >> 8); }

#if defined(__SSE2__)
// Four 16-bit lanes of a, then four of b.
inline __m128i lanes(int a, int b) {
  return _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(a)), _mm_set1_epi16(static_cast<short>(b)));
}

// Bytes of two words as 16-bit lanes: blue, green, red, alpha of a, then of b.
inline __m128i widen(std::uint32_t a, std::uint32_t b) {
  return _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(b), static_cast<int>(a)), _mm_setzero_si128());
}

// The two neighbouring source words of one row, c.i0 and c.i0 + 1, mixed
// along x: a x (256 - w) + b x w in the low four lanes, not yet rounded.
template <class Sample>
[[gnu::always_inline]] inline __m128i mix_x(const std::uint32_t* row, const Sample& c) {
  const __m128i pair =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c.i0)), _mm_setzero_si128());
  const __m128i product = _mm_mullo_epi16(pair, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.lanes)));
  return _mm_add_epi16(product, _mm_srli_si128(product, 8));
}

// (x + 128) >> 8 in every lane.
inline __m128i round8(__m128i x) { return _mm_srli_epi16(_mm_add_epi16(x, _mm_set1_epi16(128)), 8); }

// Two neighbouring frame pixels at once (the same code for both lanes, so a
// lone pixel is simply computed twice).
template <class Sample>
[[gnu::always_inline]] inline void mix_and_blend_pair(std::uint32_t* dst, bool both, const std::uint32_t* src0,
                                                      const std::uint32_t* src1, const Sample* c, int wy, int o8a,
                                                      int o8b) {
  const int b = both ? 1 : 0;
  const __m128i top = round8(_mm_unpacklo_epi64(mix_x(src0, c[0]), mix_x(src0, c[b])));
  const __m128i bottom = round8(_mm_unpacklo_epi64(mix_x(src1, c[0]), mix_x(src1, c[b])));
  const __m128i m = round8(_mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - wy))),
                                         _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<short>(wy)))));
  const int ka = coverage8(_mm_extract_epi16(m, 3), o8a), kb = coverage8(_mm_extract_epi16(m, 7), o8b);
  __m128i x = m;
  // k = 255 (an opaque source at full coverage) gives the mixed colour itself.
  if ((ka & kb) != 255) {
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

// A run of frame pixels that share one o8 (the part of a row the mask fully
// covers, most of an image), two at a time with every value in a register.
// With o8 = 256 (opacity 1, the usual case) k is the mixed alpha itself.
template <bool kFullOpacity, class Sample>
void mix_and_blend_run(std::uint32_t* dst, int count, const std::uint32_t* src0, const std::uint32_t* src1,
                       const Sample* c, int wy, int o8) {
  const __m128i wy0 = _mm_set1_epi16(static_cast<short>(256 - wy)), wy1 = _mm_set1_epi16(static_cast<short>(wy));
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    const __m128i top = round8(_mm_unpacklo_epi64(mix_x(src0, c[i]), mix_x(src0, c[i + 1])));
    const __m128i bottom = round8(_mm_unpacklo_epi64(mix_x(src1, c[i]), mix_x(src1, c[i + 1])));
    __m128i x = round8(_mm_add_epi16(_mm_mullo_epi16(top, wy0), _mm_mullo_epi16(bottom, wy1)));
    int ka = _mm_extract_epi16(x, 3), kb = _mm_extract_epi16(x, 7);
    if (!kFullOpacity) {
      ka = coverage8(ka, o8);
      kb = coverage8(kb, o8);
    }
    if ((ka & kb) != 255) {
      const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i)), _mm_setzero_si128());
      x = _mm_add_epi16(_mm_mullo_epi16(x, lanes(ka, kb)), _mm_mullo_epi16(d, lanes(255 - ka, 255 - kb)));
      x = _mm_add_epi16(x, _mm_set1_epi16(128));
      x = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_packus_epi16(x, x), opaque));
  }
  if (i < count) mix_and_blend_pair(dst + i, false, src0, src1, c + i, wy, o8, o8);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define KVL_IMAGE_AVX2 1
// The same run at opacity 1 four pixels at a time, for processors with AVX2
// (checked once at run time; the build itself assumes only SSE2). Every step
// is the one above on wider registers, so the words are the same.
#define KVL_AVX2 gnu::target("avx2"), gnu::always_inline

// The lanes of two samples, one per half.
template <class Sample>
[[KVL_AVX2]] inline __m256i avx2_weights(const Sample& a, const Sample& b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.lanes))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.lanes)), 1);
}

// The pairs of two pixels of one source row, mixed along x: each sum sits in
// the low four lanes of its half.
template <class Sample>
[[KVL_AVX2]] inline __m256i avx2_mix_x(const std::uint32_t* row, const Sample& a, const Sample& b, __m256i w) {
  const __m128i pairs = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + a.i0)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + b.i0)));
  const __m256i product = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(pairs), w);
  return _mm256_add_epi16(product, _mm256_srli_si256(product, 8));
}

[[KVL_AVX2]] inline __m256i avx2_round8(__m256i x) {
  return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), 8);
}

template <class Sample>
[[gnu::target("avx2")]] void mix_and_blend_run_avx2(std::uint32_t* dst, int count, const std::uint32_t* src0,
                                                    const std::uint32_t* src1, const Sample* c, int wy) {
  const __m256i wy0 = _mm256_set1_epi16(static_cast<short>(256 - wy));
  const __m256i wy1 = _mm256_set1_epi16(static_cast<short>(wy));
  const __m256i full = _mm256_set1_epi16(255);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const unsigned alpha_bytes = 0xC0C0C0C0u;  // lane 3 of every four
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256i wab = avx2_weights(c[i], c[i + 1]), wcd = avx2_weights(c[i + 2], c[i + 3]);
    // Pixels land in the order 0, 2 | 1, 3.
    const __m256i top = avx2_round8(_mm256_unpacklo_epi64(avx2_mix_x(src0, c[i], c[i + 1], wab),
                                                          avx2_mix_x(src0, c[i + 2], c[i + 3], wcd)));
    const __m256i bottom = avx2_round8(_mm256_unpacklo_epi64(avx2_mix_x(src1, c[i], c[i + 1], wab),
                                                             avx2_mix_x(src1, c[i + 2], c[i + 3], wcd)));
    __m256i x = avx2_round8(_mm256_add_epi16(_mm256_mullo_epi16(top, wy0), _mm256_mullo_epi16(bottom, wy1)));
    x = _mm256_permute4x64_epi64(x, 0xD8);  // 0, 1 | 2, 3
    // Unless every mixed alpha is 255, blend with k = that alpha.
    if ((static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, full))) & alpha_bytes) != alpha_bytes) {
      const __m256i k = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, 0xFF), 0xFF);
      const __m256i under = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i)));
      __m256i y = _mm256_add_epi16(_mm256_mullo_epi16(x, k), _mm256_mullo_epi16(under, _mm256_sub_epi16(full, k)));
      y = _mm256_add_epi16(y, _mm256_set1_epi16(128));
      x = _mm256_srli_epi16(_mm256_add_epi16(y, _mm256_srli_epi16(y, 8)), 8);
    }
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(x, x), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm256_castsi256_si128(packed), opaque));
  }
  if (i < count) mix_and_blend_run<true>(dst + i, count - i, src0, src1, c + i, wy, 256);
}
#undef KVL_AVX2

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif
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
  const int k = coverage8(alpha, o8);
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

template <bool kFullOpacity, class Sample>
void mix_and_blend_run(std::uint32_t* dst, int count, const std::uint32_t* src0, const std::uint32_t* src1,
                       const Sample* c, int wy, int o8) {
  for (int i = 0; i < count; ++i) {
    dst[i] = mix_and_blend(dst[i], src0[c[i].i0], src0[c[i].i1], src1[c[i].i0], src1[c[i].i1], c[i].w, wy, o8);
  }
}
#endif

// A run at opacity 1, on the widest registers the processor has.
template <class Sample>
void mix_and_blend_full_run(std::uint32_t* dst, int count, const std::uint32_t* src0, const std::uint32_t* src1,
                            const Sample* c, int wy) {
#if defined(KVL_IMAGE_AVX2)
  if (has_avx2()) {
    mix_and_blend_run_avx2(dst, count, src0, src1, c, wy);
    return;
  }
#endif
  mix_and_blend_run<true>(dst, count, src0, src1, c, wy, 256);
}

// A fraction 0..1 as 0..256.
inline int fixed8(float f) { return static_cast<int>(raster::clamp01(f) * 256.0f + 0.5f); }

// An opacity in 256ths. Above 1 it still counts (the blend caps the product
// with the alpha, not the opacity alone); from 256 on every alpha gives full
// coverage, so that is as far as it needs to go.
inline int opacity8(float o) {
  const float c = o > 0.0f ? (o < 256.0f ? o : 256.0f) : 0.0f;
  return static_cast<int>(c * 256.0f + 0.5f);
}

// One axis of the source position: clamp((p - start) / extent, 0, 1) x
// visible + origin - 0.5, split into two neighbours and the weight of the
// second in 256ths. At the last index the pair is moved one back with all
// the weight on the second word, which mixes to the same value and lets the
// two words load together; an image one pixel across is read from a copy
// two pixels across.
template <class Sample>
Sample sample_at(float p, float start, float extent, float visible, float origin, int size) {
  const float s = raster::clamp01((p - start) / extent) * visible + origin - 0.5f;
  int i0 = raster::clamp_to_int(std::floor(s), 0, size - 1);
  int w = fixed8(s - static_cast<float>(i0));
  if (i0 == size - 1 && i0 > 0) {
    --i0;
    w = 256;
  }
  Sample out{i0, i0 + 1, w, {}};
  for (int i = 0; i < 4; ++i) {
    out.lanes[i] = static_cast<std::uint16_t>(256 - w);
    out.lanes[i + 4] = static_cast<std::uint16_t>(w);
  }
  return out;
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
  const raster::ScanArea area = raster::scan_area(l, t, r, b, clip_);
  if (area.empty()) return;
  const raster::RoundBox rb(l, t, r, b, radius * scale_);

  // Every lookup reads a source pixel and its right and lower neighbours, so
  // an image one pixel wide or tall is read from a copy with that pixel doubled.
  const std::uint32_t* source = pixels;
  std::size_t stride = static_cast<std::size_t>(width);
  std::vector<std::uint32_t> doubled;
  if (width < 2 || height < 2) {
    const int dw = std::max(2, width), dh = std::max(2, height);
    doubled.resize(static_cast<std::size_t>(dw) * dh);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x)
        doubled[static_cast<std::size_t>(y) * dw + x] =
            pixels[static_cast<std::size_t>(std::min(y, height - 1)) * width + std::min(x, width - 1)];
    source = doubled.data();
    stride = static_cast<std::size_t>(dw);
  }

  // The source columns depend on the frame column only: work them out once.
  std::vector<ImageSample>& columns = column_samples_;
  columns.resize(static_cast<std::size_t>(area.x1 - area.x0));
  for (int x = area.x0; x < area.x1; ++x) {
    columns[static_cast<std::size_t>(x - area.x0)] =
        sample_at<ImageSample>(static_cast<float>(x) + 0.5f, l, bw, vw, ox, width);
  }
  const int full_o8 = opacity8(opacity);
  std::pair<int, int> span{0, 0};
  for (int y = area.y0; y < area.y1; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    const float qy = rb.qy(py);
    const ImageSample row_sample = sample_at<ImageSample>(py, t, bh, vh, oy, height);
    const std::uint32_t* src0 = source + static_cast<std::size_t>(row_sample.i0) * stride;
    const std::uint32_t* src1 = src0 + stride;
    const int wy = row_sample.w;
    std::uint32_t* dst = pixels_.data() + static_cast<std::size_t>(y) * width_;
    auto mask_at = [&](int x) {
      return raster::clamp01(0.5f - raster::RoundBox::distance(rb.qx(static_cast<float>(x) + 0.5f), qy, rb.rr));
    };
    // Pixels in pairs, o8 of each pixel from its mask.
    auto edge = [&](int from, int to) {
      for (int x = from; x < to; x += 2) {
        const bool both = x + 1 < to;
        const int oa = opacity8(mask_at(x) * opacity);
        const int ob = both ? opacity8(mask_at(x + 1) * opacity) : oa;
        if (oa == 0 && ob == 0) continue;
        mix_and_blend_pair(dst + x, both, src0, src1, columns.data() + (x - area.x0), wy, oa, ob);
      }
    };
    // The mask only grows towards the centre column, so the pixels it fully
    // covers form one run, drawn without the distance test.
    span = raster::central_span_near(rb.cx, area.x0, area.x1, span, [&](int x) { return mask_at(x) >= 1.0f; });
    if (span.first == span.second) {
      edge(area.x0, area.x1);
      continue;
    }
    edge(area.x0, span.first);
    const ImageSample* run_columns = columns.data() + (span.first - area.x0);
    if (full_o8 == 256) {
      mix_and_blend_full_run(dst + span.first, span.second - span.first, src0, src1, run_columns, wy);
    } else {
      mix_and_blend_run<false>(dst + span.first, span.second - span.first, src0, src1, run_columns, wy, full_o8);
    }
    edge(span.second, area.x1);
  }
}

}  // namespace kvl
