// Plain C++ SHA-1 and SHA-256 compressions (FIPS 180-4), for processors
// without SHA instructions and as the reference the hardware path is
// tested against.
#include "core/sha_constants.h"
#include "core/sha_engine.h"

#include <utility>

namespace kvl {
namespace {

// Rotates by n, which must be 1 to 31: a shift by 32 is undefined, and every call here passes a
// constant in that range.
inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// SHA words are big-endian whatever the host: bytes 01 02 03 04 give 0x01020304.
inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}


// The steps are unrolled at compile time and the working variables live in a
// small array indexed by constants, so the roles turn round by renaming
// instead of by moving values; the compiler keeps them all in registers.
template <int N>
constexpr int slot(int role, int step) {
  // The second modulo undoes C++'s negative remainder: N=5, role 0 at step 1 gives (-1+5)%5 = 4,
  // the slot where step 0 left its new a.
  return ((role - step) % N + N) % N;
}

template <int I>
inline void sha1_step(std::uint32_t (&v)[5], std::uint32_t (&w)[16]) {
  std::uint32_t wi;
  if constexpr (I < 16) {
    wi = w[I];
  } else {
    // w is a ring of the last 16 words, so w[(I+13)&15], w[(I+8)&15], w[(I+2)&15] and w[I&15] hold
    // W[I-3], W[I-8], W[I-14] and W[I-16]; the new word takes the slot of W[I-16], which no later
    // step reads.
    wi = rotl(w[(I + 13) & 15] ^ w[(I + 8) & 15] ^ w[(I + 2) & 15] ^ w[I & 15], 1);
    w[I & 15] = wi;
  }
  std::uint32_t& a = v[slot<5>(0, I)];
  std::uint32_t& b = v[slot<5>(1, I)];
  const std::uint32_t c = v[slot<5>(2, I)];
  const std::uint32_t d = v[slot<5>(3, I)];
  std::uint32_t& e = v[slot<5>(4, I)];
  std::uint32_t f, k;
  if constexpr (I < 20) {
    // Choose here, and majority below, use forms with fewer operations than the textbook ones but
    // the same value for every bit.
    f = d ^ (b & (c ^ d));
    k = 0x5a827999;
  } else if constexpr (I < 40) {
    f = b ^ c ^ d;
    k = 0x6ed9eba1;
  } else if constexpr (I < 60) {
    f = (b & c) | (d & (b | c));
    k = 0x8f1bbcdc;
  } else {
    f = b ^ c ^ d;
    k = 0xca62c1d6;
  }
  // Only e and b change: through slot, e becomes the next step's a and the rotated b its c, so
  // nothing is copied.
  e += rotl(a, 5) + f + k + wi;
  b = rotl(b, 30);
}

template <int I>
inline void sha256_step(std::uint32_t (&v)[8], std::uint32_t (&w)[16]) {
  std::uint32_t wi;
  if constexpr (I < 16) {
    wi = w[I];
  } else {
    const std::uint32_t w15 = w[(I + 1) & 15], w2 = w[(I + 14) & 15];
    const std::uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
    const std::uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
    // Same ring: w[(I+1)&15], w[(I+9)&15] and w[(I+14)&15] are W[I-15], W[I-7] and W[I-2].
    wi = w[I & 15] + s0 + w[(I + 9) & 15] + s1;
    w[I & 15] = wi;
  }
  const std::uint32_t a = v[slot<8>(0, I)], b = v[slot<8>(1, I)], c = v[slot<8>(2, I)];
  const std::uint32_t e = v[slot<8>(4, I)], f = v[slot<8>(5, I)], g = v[slot<8>(6, I)];
  std::uint32_t& d = v[slot<8>(3, I)];
  std::uint32_t& h = v[slot<8>(7, I)];
  const std::uint32_t t1 =
      h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + kSha256K[I] + wi;
  const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));
  // d plus t1 is the next e and h becomes the next a; slot shifts the other roles by one.
  d += t1;
  h = t1 + t2;
}

template <int... I>
inline void sha1_steps(std::uint32_t (&v)[5], std::uint32_t (&w)[16],
                       std::integer_sequence<int, I...>) {
  (sha1_step<I>(v, w), ...);
}

template <int... I>
inline void sha256_steps(std::uint32_t (&v)[8], std::uint32_t (&w)[16],
                         std::integer_sequence<int, I...>) {
  (sha256_step<I>(v, w), ...);
}

template <int Words, class Steps>
void compress_blocks(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks,
                     Steps steps) {
  // Each 64-byte block is compressed into a copy of the state and added back word by word, modulo
  // 2^32; zero blocks leave the state as it is, and data must hold 64 times blocks bytes.
  for (; blocks > 0; --blocks, data += 64) {
    // Fully unrolled too, or the arrays would stay in memory.
    std::uint32_t w[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    std::uint32_t v[Words];
#pragma GCC unroll 8
    for (int i = 0; i < Words; ++i) v[i] = state[i];
    steps(v, w);
#pragma GCC unroll 8
    for (int i = 0; i < Words; ++i) state[i] += v[i];
  }
}

void sha1_blocks(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) {
  compress_blocks<5>(state, data, blocks, [](std::uint32_t(&v)[5], std::uint32_t(&w)[16]) {
    sha1_steps(v, w, std::make_integer_sequence<int, 80>());
  });
}

void sha256_blocks(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
  compress_blocks<8>(state, data, blocks, [](std::uint32_t(&v)[8], std::uint32_t(&w)[16]) {
    sha256_steps(v, w, std::make_integer_sequence<int, 64>());
  });
}

const ShaEngine kPortable{"portable", sha1_blocks, sha256_blocks};

}  // namespace

const ShaEngine& portable_sha_engine() { return kPortable; }

const ShaEngine& best_sha_engine() {
  // A function-local static is initialised once, even with threads, so the choice is fixed for the
  // run.
  static const ShaEngine* best = hardware_sha_engine() ? hardware_sha_engine() : &kPortable;
  return *best;
}

}  // namespace kvl
