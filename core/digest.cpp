/*
 * Computes running SHA-1 and SHA-256 digests over one template. Overloads of initial_state and
 * run_blocks, chosen by the algorithm tag, supply the starting words and the engine's block
 * function. update gathers bytes in a 64-byte buffer and passes whole blocks to the engine.
 * finish_hex pads the message, appends the bit length and prints the state as hex. The buffer and
 * file helpers each drive one hash, and the file path turns any failure into empty text.
 */
#include "core/digest.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "core/platform.h"
#include "core/sha_constants.h"

namespace kvl {
namespace {

void initial_state(Sha1Algorithm, std::uint32_t* state) {
  std::copy(std::begin(kSha1Init), std::end(kSha1Init), state);
}
void initial_state(Sha256Algorithm, std::uint32_t* state) {
  std::copy(std::begin(kSha256Init), std::end(kSha256Init), state);
}
void run_blocks(Sha1Algorithm, const ShaEngine& engine, std::uint32_t* state,
                const std::uint8_t* data, std::size_t blocks) {
  engine.sha1_blocks(state, data, blocks);
}
void run_blocks(Sha256Algorithm, const ShaEngine& engine, std::uint32_t* state,
                const std::uint8_t* data, std::size_t blocks) {
  engine.sha256_blocks(state, data, blocks);
}

// 65536 bytes is 1024 whole blocks, so each full piece goes to the engine in one call and leaves
// the buffer empty.
constexpr std::size_t kFilePiece = 65536;

template <class Hash>
std::u16string hash_buffer(const void* data, std::size_t length) {
  Hash hash;
  hash.update(data, length);
  return hash.finish_hex();
}

template <class Hash>
std::u16string hash_file(const std::filesystem::path& path, std::u16string* error) {
  auto fail = [&] {
    if (error) *error = u"cannot read " + path_text(path);
    return std::u16string();
  };
  // Only regular files: a folder cannot be read and a FIFO or device could
  // block the caller for ever.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return fail();
  try {
    std::ifstream in;
    in.rdbuf()->pubsetbuf(nullptr, 0);  // pieces go straight into our buffer
    in.open(path, std::ios::binary);
    if (!in) return fail();
    auto buffer = std::make_unique<char[]>(kFilePiece);
    Hash hash;
    while (in) {
      in.read(buffer.get(), kFilePiece);
      const auto got = in.gcount();
      if (got > 0) hash.update(buffer.get(), static_cast<std::size_t>(got));
    }
    // Reaching the end of the file sets eof and fail, which end the loop normally after the short
    // last piece is hashed. Only badbit marks a real read error, and it gives empty text rather
    // than a digest of part of the file.
    if (in.bad()) return fail();
    return hash.finish_hex();
  } catch (const std::exception&) {
    return fail();
  }
}

}  // namespace

template <class Algorithm>
ShaHash<Algorithm>::ShaHash(const ShaEngine& engine) : engine_(&engine) {
  initial_state(Algorithm(), state_);
}

template <class Algorithm>
void ShaHash<Algorithm>::compress(const std::uint8_t* data, std::size_t blocks) {
  run_blocks(Algorithm(), *engine_, state_, data, blocks);
}

template <class Algorithm>
void ShaHash<Algorithm>::transform(const std::uint8_t* block) {
  compress(block, 1);
}

template <class Algorithm>
void ShaHash<Algorithm>::update(const void* data, std::size_t length) {
  auto bytes = static_cast<const std::uint8_t*>(data);
  total_ += length;
  if (fill_ > 0) {
    // A partial buffer is topped up first. Example: fill_ 60 and length 10 takes 4 bytes and
    // compresses that block, and the other 6 bytes then start a new buffer.
    const std::size_t take = std::min(length, sizeof buffer_ - fill_);
    std::memcpy(buffer_ + fill_, bytes, take);
    fill_ += take;
    bytes += take;
    length -= take;
    if (fill_ < sizeof buffer_) return;
    compress(buffer_, 1);
    fill_ = 0;
  }
  // Whole blocks go to the engine in one call, straight from the caller's
  // bytes, so the hardware path keeps its state in registers.
  if (length >= 64) {
    compress(bytes, length / 64);
    bytes += length / 64 * 64;
    length %= 64;
  }
  if (length > 0) {
    std::memcpy(buffer_, bytes, length);
    fill_ = length;
  }
}

template <class Algorithm>
std::u16string ShaHash<Algorithm>::finish_hex() {
  const std::uint64_t bits = total_ * 8;
  // The 0x80 byte always fits because update leaves fill_ below 64. If fill_ passes 56 the 8-byte
  // length no longer fits, so that block is zero-filled and compressed, and the length goes in a
  // fresh block. Example: 60 leftover bytes need two blocks, 55 need one.
  buffer_[fill_++] = 0x80;
  if (fill_ > 56) {
    std::memset(buffer_ + fill_, 0, 64 - fill_);
    compress(buffer_, 1);
    fill_ = 0;
  }
  std::memset(buffer_ + fill_, 0, 56 - fill_);
  // The bit count is stored big-endian, with its top byte at offset 56.
  for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  compress(buffer_, 1);
  fill_ = 0;

  static const char16_t digits[] = u"0123456789abcdef";
  std::u16string hex;
  hex.reserve(Algorithm::words * 8);
  for (std::uint32_t word : state_) {
    // Each word gives eight hex digits, high nibble first: 40 digits for SHA-1, 64 for SHA-256.
    for (int shift = 28; shift >= 0; shift -= 4) hex.push_back(digits[(word >> shift) & 15]);
  }
  return hex;
}

// The members are defined only in this file, so these two instantiations are the only ones other
// files can link against.
template class ShaHash<Sha1Algorithm>;
template class ShaHash<Sha256Algorithm>;

std::u16string sha1_hex(const void* data, std::size_t length) {
  return hash_buffer<Sha1>(data, length);
}
std::u16string sha256_hex(const void* data, std::size_t length) {
  return hash_buffer<Sha256>(data, length);
}
std::u16string sha1_file(const std::filesystem::path& path, std::u16string* error) {
  return hash_file<Sha1>(path, error);
}
std::u16string sha256_file(const std::filesystem::path& path, std::u16string* error) {
  return hash_file<Sha256>(path, error);
}

}  // namespace kvl
