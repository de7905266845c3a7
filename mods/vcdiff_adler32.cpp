// Adler-32 of decoded windows: every byte the check and the runtime serve
// goes through it, so it runs 32 bytes a step with AVX2 where the processor
// has it.
#include "mods/vcdiff_window.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KVL_ADLER_AVX2 1
#endif

namespace kvl::vcdiff {

namespace {

constexpr std::uint32_t kBase = 65521;
// Largest run before the second sum can overflow 32 bits (zlib's NMAX).
constexpr std::size_t kBlock = 5552;

struct Sums {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
};

void scalar(Sums& s, const std::uint8_t* p, std::size_t size) {
  while (size > 0) {
    std::size_t k = std::min(size, kBlock);
    size -= k;
    while (k-- > 0) {
      s.a += *p++;
      s.b += s.a;
    }
    s.a %= kBase;
    s.b %= kBase;
  }
}

#if KVL_ADLER_AVX2
__attribute__((target("avx2"))) std::uint64_t sum_lanes(__m256i v) {
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  std::uint64_t total = 0;
  for (std::uint32_t lane : lanes) total += lane;
  return total;
}

// Whole 32-byte chunks. Over a block of k bytes starting from (a, b):
// a gains the byte sum, and b gains k * a, 32 times the sum of the running
// byte sums before each chunk, and each chunk's bytes weighted 32 down to 1.
__attribute__((target("avx2"))) std::size_t chunks_avx2(Sums& s, const std::uint8_t* p, std::size_t size) {
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                           16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t done = 0;
  while (size - done >= 32) {
    const std::size_t k = std::min(size - done, kBlock) & ~std::size_t(31);
    __m256i sum = zero, before = zero, weighted = zero;
    for (std::size_t i = 0; i < k; i += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + done + i));
      before = _mm256_add_epi32(before, sum);
      sum = _mm256_add_epi32(sum, _mm256_sad_epu8(bytes, zero));
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
    }
    const std::uint64_t b = s.b + static_cast<std::uint64_t>(k) * s.a + 32 * sum_lanes(before) + sum_lanes(weighted);
    s.a = static_cast<std::uint32_t>((s.a + sum_lanes(sum)) % kBase);
    s.b = static_cast<std::uint32_t>(b % kBase);
    done += k;
  }
  return done;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

}  // namespace

std::uint32_t adler32(const std::uint8_t* data, std::size_t size) {
  Sums s;
#if KVL_ADLER_AVX2
  if (has_avx2()) {
    const std::size_t done = chunks_avx2(s, data, size);
    data += done;
    size -= done;
  }
#endif
  scalar(s, data, size);
  return (s.b << 16) | s.a;
}

}  // namespace kvl::vcdiff
