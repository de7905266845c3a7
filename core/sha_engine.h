// The block compressions behind the digests. Each engine compresses whole
// 64-byte blocks into a chaining state; the CPU's SHA instructions are used
// when the processor has them, the portable code otherwise. Tests and the
// benchmark reach each engine directly to compare them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvl {

struct ShaEngine {
  const char* name;
  void (*sha1_blocks)(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks);
  void (*sha256_blocks)(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);
};

const ShaEngine& portable_sha_engine();
// Null when this processor (or this build) has no SHA instructions.
const ShaEngine* hardware_sha_engine();
// The hardware engine when there is one, else the portable one; chosen once.
const ShaEngine& best_sha_engine();

}  // namespace kvl
