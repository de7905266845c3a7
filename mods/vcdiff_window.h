// The inner work of decoding one VCDIFF window from its three sections: the
// RFC 3284 integers, the instruction runner with its address caches, and the
// Adler-32 that xdelta3 stores per window. Pure functions over memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvl::vcdiff {

// One RFC 3284 integer, seven bits a byte, most significant group first. At
// most ten bytes are read; a value that does not fit in 64 bits is an error.
template <typename NextByte>
bool read_varint_with(NextByte&& next_byte, std::uint64_t& out) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    std::uint8_t byte = 0;
    if (!next_byte(byte)) return false;
    if (value > (UINT64_MAX >> 7)) return false;
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) {
      out = value;
      return true;
    }
  }
  return false;
}

inline bool read_varint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& out) {
  return read_varint_with(
      [&](std::uint8_t& b) {
        if (p >= end) return false;
        b = *p++;
        return true;
      },
      out);
}

struct Sections {
  const std::uint8_t* data = nullptr;
  std::size_t data_size = 0;
  const std::uint8_t* instructions = nullptr;
  std::size_t instructions_size = 0;
  const std::uint8_t* addresses = nullptr;
  std::size_t addresses_size = 0;
};

// A stretch of the source segment that the window's copies read, relative to
// the segment's start.
struct SourceRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// Touched stretches of the segment, held back to back in one buffer.
struct SourceRun {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::size_t pool_offset = 0;
};

struct SourceView {
  const SourceRun* runs = nullptr;
  std::size_t run_count = 0;
  const std::uint8_t* pool = nullptr;
};

// First pass: checks every instruction and address against the sections, the
// segment and the target length without producing anything, collects the
// segment ranges that copies read, and counts the bytes the window produces.
// False on any violation.
bool scan_instructions(const Sections& sections, std::uint64_t source_length,
                       std::uint64_t target_length, std::vector<SourceRange>& ranges,
                       std::uint64_t& produced);

// Second pass: produces the window into out (target_length bytes), reading
// the segment through the runs that the first pass asked for.
bool run_instructions(const Sections& sections, std::uint64_t source_length,
                      std::uint64_t target_length, const SourceView& source, std::uint8_t* out);

// RFC 1950 Adler-32, starting from 1.
std::uint32_t adler32(const std::uint8_t* data, std::size_t size);

}  // namespace kvl::vcdiff
