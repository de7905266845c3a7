// SHA-1 and SHA-256 (FIPS 180-4) of byte buffers and files, as lower-case hex
// text. Files are read in 64 KiB pieces, never whole; the CPU's SHA
// instructions do the work where the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/sha_engine.h"

namespace kvl {

struct Sha1Algorithm {
  static constexpr int words = 5;
};
struct Sha256Algorithm {
  static constexpr int words = 8;
};

// A running digest: feed bytes with update(), then take finish_hex() once.
template <class Algorithm>
class ShaHash {
 public:
  explicit ShaHash(const ShaEngine& engine = best_sha_engine());
  void update(const void* data, std::size_t length);
  std::u16string finish_hex();
  // Compresses one 64-byte block into the chaining words, bypassing the buffer.
  void transform(const std::uint8_t* block);

 private:
  void compress(const std::uint8_t* data, std::size_t blocks);

  const ShaEngine* engine_;
  std::uint32_t state_[Algorithm::words];
  std::uint8_t buffer_[64];
  std::size_t fill_ = 0;
  std::uint64_t total_ = 0;
};

using Sha1 = ShaHash<Sha1Algorithm>;
using Sha256 = ShaHash<Sha256Algorithm>;

std::u16string sha1_hex(const void* data, std::size_t length);
std::u16string sha256_hex(const void* data, std::size_t length);

// The digest of a regular file's bytes. A path that is not a regular file, or
// a read that fails at any point, gives the empty text and, when asked,
// *error = "cannot read <path>" (never a digest of what happened to be read).
std::u16string sha1_file(const std::filesystem::path& path, std::u16string* error = nullptr);
std::u16string sha256_file(const std::filesystem::path& path, std::u16string* error = nullptr);

}  // namespace kvl
