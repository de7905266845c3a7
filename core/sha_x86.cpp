// SHA-1 and SHA-256 compressions with the x86 SHA extensions. The functions
// carry their own target attribute, so the rest of the program stays
// portable; the engine is offered only after CPUID says the processor has
// SHA, SSSE3 and SSE4.1.
#include "core/sha_engine.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// Defined only for x86 built by GCC or Clang, which supply cpuid.h and the target attribute;
// elsewhere hardware_sha_engine returns null.
#define KVL_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>

#include <utility>

#include "core/sha_constants.h"
#endif

namespace kvl {

#ifdef KVL_SHA_X86
namespace {

#define KVL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
// Helpers carry the same target as the block functions, which lets the compiler inline them there.
#define KVL_SHA_INLINE __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

bool cpu_has_sha() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // CPUID leaf 1 reports SSSE3 and SSE4.1 in ECX bits 9 and 19, and leaf 7 subleaf 0 reports SHA
  // in EBX bit 29; a leaf the processor lacks makes the query fail and the answer false.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
}

// SHA-1 keeps A..D in one vector (A in the top lane) and E beside it; the
// message is handled four words at a time, one vector per group of 4 steps.
struct Sha1Lanes {
  // prev_abcd is abcd before the latest four rounds; sha1nexte takes the next group's E from its
  // A.
  __m128i abcd, e0, prev_abcd;
  __m128i w[4];
};

template <int G>
KVL_SHA_INLINE void sha1_group(Sha1Lanes& s, const std::uint8_t* data, __m128i mask) {
  __m128i wi;
  if constexpr (G < 4) {
    wi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * G)), mask);
  } else {
    // From group 4 on, msg1 and msg2 extend the schedule from the four previous vectors held in
    // the ring w[G&3] to w[(G+3)&3].
    wi = _mm_sha1msg2_epu32(
        _mm_xor_si128(_mm_sha1msg1_epu32(s.w[G & 3], s.w[(G + 1) & 3]), s.w[(G + 2) & 3]),
        s.w[(G + 3) & 3]);
  }
  s.w[G & 3] = wi;
  __m128i e;
  // Group 0 adds the words to E directly; each later group derives E from the A four rounds back
  // with sha1nexte.
  if constexpr (G == 0) {
    e = _mm_add_epi32(s.e0, wi);
  } else {
    e = _mm_sha1nexte_epu32(s.prev_abcd, wi);
  }
  s.prev_abcd = s.abcd;
  // The function selector G/5 puts groups 0 to 4 on the first function, 5 to 9 on the second and
  // so on, 20 steps each: G=7 gives 1.
  s.abcd = _mm_sha1rnds4_epu32(s.abcd, e, G / 5);
}

template <int... G>
KVL_SHA_INLINE void sha1_all_groups(Sha1Lanes& s, const std::uint8_t* data, __m128i mask,
                                    std::integer_sequence<int, G...>) {
  (sha1_group<G>(s, data, mask), ...);
}

KVL_SHA_TARGET void sha1_blocks(std::uint32_t state[5], const std::uint8_t* data,
                                std::size_t blocks) {
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  Sha1Lanes s;
  // Shuffle 0x1B reverses the four lanes, so A lands in the top lane the instructions expect; the
  // store after the loop reverses them back.
  s.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  s.e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abcd_save = s.abcd, e_save = s.e0;
    sha1_all_groups(s, data, mask, std::make_integer_sequence<int, 20>());
    // After the 20 groups, sha1nexte on the last prev_abcd and the saved E yields the new E with
    // the feed-forward already added.
    s.e0 = _mm_sha1nexte_epu32(s.prev_abcd, e_save);
    s.abcd = _mm_add_epi32(s.abcd, abcd_save);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(s.abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(s.e0, 3));
}

// SHA-256 keeps the state as ABEF and CDGH, the layout sha256rnds2 wants.
struct Sha256Lanes {
  __m128i state0, state1;
  __m128i w[4];
};

template <int G>
KVL_SHA_INLINE void sha256_group(Sha256Lanes& s, const std::uint8_t* data, __m128i mask) {
  __m128i wi;
  if constexpr (G < 4) {
    wi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * G)), mask);
  } else {
    // w1 and w2 are the two previous vectors; alignr of them gives W[t-7] for each of the four new
    // words t.
    const __m128i w1 = s.w[(G + 3) & 3], w2 = s.w[(G + 2) & 3];
    wi = _mm_sha256msg2_epu32(
        _mm_add_epi32(_mm_sha256msg1_epu32(s.w[G & 3], s.w[(G + 1) & 3]),
                      _mm_alignr_epi8(w1, w2, 4)),
        w1);
  }
  s.w[G & 3] = wi;
  __m128i msg =
      _mm_add_epi32(wi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * G)));
  s.state1 = _mm_sha256rnds2_epu32(s.state1, s.state0, msg);
  // Each sha256rnds2 does two rounds with the low two words of msg; shuffle 0x0E brings the upper
  // two down for the second pair.
  s.state0 = _mm_sha256rnds2_epu32(s.state0, s.state1, _mm_shuffle_epi32(msg, 0x0E));
}

template <int... G>
KVL_SHA_INLINE void sha256_all_groups(Sha256Lanes& s, const std::uint8_t* data, __m128i mask,
                                      std::integer_sequence<int, G...>) {
  (sha256_group<G>(s, data, mask), ...);
}

KVL_SHA_TARGET void sha256_blocks(std::uint32_t state[8], const std::uint8_t* data,
                                  std::size_t blocks) {
  const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  Sha256Lanes s;
  // The state array's A to D and E to H are rearranged into ABEF and CDGH; the shuffles after the
  // loop reverse this.
  s.state0 = _mm_alignr_epi8(cdab, efgh, 8);      // ABEF
  s.state1 = _mm_blend_epi16(efgh, cdab, 0xF0);   // CDGH
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i save0 = s.state0, save1 = s.state1;
    sha256_all_groups(s, data, mask, std::make_integer_sequence<int, 16>());
    s.state0 = _mm_add_epi32(s.state0, save0);
    s.state1 = _mm_add_epi32(s.state1, save1);
  }
  const __m128i feba = _mm_shuffle_epi32(s.state0, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(s.state1, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

const ShaEngine kHardware{"x86 SHA extensions", sha1_blocks, sha256_blocks};

}  // namespace

const ShaEngine* hardware_sha_engine() {
  // CPUID is queried once, on the first call.
  static const bool available = cpu_has_sha();
  return available ? &kHardware : nullptr;
}

#else

const ShaEngine* hardware_sha_engine() { return nullptr; }

#endif

}  // namespace kvl
