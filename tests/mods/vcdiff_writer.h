// A small VCDIFF writer for the tests: builds what xdelta3 never writes
// (target windows, rare code-table entries, malformed headers, ten-byte
// integers) byte by byte, plus in-memory readers for the decoder.
#pragma once

#include "mods/vcdiff.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvl::test {

// RFC 3284 integer; `width` pads it to that many bytes with leading 0x80s.
std::string varint(std::uint64_t value, int width = 0);

// Magic, version and header indicator, then whatever the header bits need.
std::string file_header(std::uint8_t indicator = 0, const std::string& fields = "",
                        std::uint8_t version = 0);

// Instructions by code-table index, with their sections alongside.
struct WindowBuilder {
  std::string data;
  std::string instructions;
  std::string addresses;
  std::uint64_t target_length = 0;

  // Code 1 (ADD, size follows) and the bytes.
  WindowBuilder& add(const std::string& bytes);
  // Code 0 (RUN, size follows).
  WindowBuilder& run(std::uint8_t byte, std::uint64_t size);
  // Code 19 + 16 * mode (COPY, size follows); `address` is the encoded value
  // for the mode (a byte for modes 6 to 8).
  WindowBuilder& copy(std::uint64_t size, std::uint8_t mode, std::uint64_t address);
  // Any code with its explicit section bytes.
  WindowBuilder& raw(std::uint8_t code, const std::string& size_bytes = "");
};

struct WindowShape {
  std::uint8_t indicator = 0;         // 0x01 source, 0x02 target, 0x04 checksum
  std::uint64_t source_length = 0;
  std::uint64_t source_position = 0;
  std::uint8_t delta_indicator = 0;
  std::uint32_t adler32 = 0;          // written when the indicator has 0x04
  std::optional<std::uint64_t> encoding_length;   // overrides the true length
  std::optional<std::uint64_t> target_length;     // overrides the builder's
};

std::string window(const WindowBuilder& body, const WindowShape& shape = {});

// Reader contexts over memory; reads past the end are zero-filled, reads at
// or past it fail, as the launcher's file readers behave.
struct MemoryFile {
  std::string bytes;
  int reads = 0;
};
bool read_memory(void* context, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t length);

PatchCallbacks memory_callbacks(MemoryFile& delta, MemoryFile* source);

std::uint32_t adler32_of(const std::string& bytes);

}  // namespace kvl::test
