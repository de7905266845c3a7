/*
 * Assembles VCDIFF bytes by hand for the decoder tests. file_header gives the file prefix.
 * WindowBuilder gathers a window's data, instruction and address sections while counting the
 * target bytes they produce, and window() wraps a builder in its window header. Every length goes
 * through varint, so it can be padded to any width. read_memory and memory_callbacks let the
 * decoder read a delta and a source from strings, counting each read.
 */
#include "tests/mods/vcdiff_writer.h"

#include "mods/vcdiff_window.h"

#include <cstring>

namespace kvl::test {

// Groups of seven bits are inserted at the front, least significant first, and the do-while gives
// 0 one zero byte. Every byte but the last gets 0x80. Example: 300 gives 0x02 0x2C, then 0x82
// 0x2C; with width 4 it becomes 0x80 0x80 0x82 0x2C.
std::string varint(std::uint64_t value, int width) {
  std::string groups;
  do {
    groups.insert(groups.begin(), static_cast<char>(value & 0x7F));
    value >>= 7;
  } while (value != 0);
  while (static_cast<int>(groups.size()) < width) groups.insert(groups.begin(), '\0');
  for (std::size_t i = 0; i + 1 < groups.size(); ++i) groups[i] = static_cast<char>(groups[i] | 0x80);
  return groups;
}

std::string file_header(std::uint8_t indicator, const std::string& fields, std::uint8_t version) {
  // Three magic bytes, then version and indicator; the fields are appended unchecked, so malformed
  // headers can be written.
  std::string out = "\xD6\xC3\xC4";
  out += static_cast<char>(version);
  out += static_cast<char>(indicator);
  return out + fields;
}

WindowBuilder& WindowBuilder::add(const std::string& bytes) {
  instructions += '\x01';
  instructions += varint(bytes.size());
  data += bytes;
  target_length += bytes.size();
  return *this;
}

WindowBuilder& WindowBuilder::run(std::uint8_t byte, std::uint64_t size) {
  instructions += '\x00';
  instructions += varint(size);
  data += static_cast<char>(byte);
  target_length += size;
  return *this;
}

WindowBuilder& WindowBuilder::copy(std::uint64_t size, std::uint8_t mode, std::uint64_t address) {
  instructions += static_cast<char>(19 + 16 * mode);
  instructions += varint(size);
  // Modes 6 and up take one byte, so only the low eight bits of address are written there; lower
  // modes take a varint.
  if (mode >= 6)
    addresses += static_cast<char>(address);
  else
    addresses += varint(address);
  // COPY adds nothing to the data section; only the target length grows.
  target_length += size;
  return *this;
}

WindowBuilder& WindowBuilder::raw(std::uint8_t code, const std::string& size_bytes) {
  // The data and address sections and target_length are left alone, so the size bytes need not
  // agree with anything else in the window.
  instructions += static_cast<char>(code);
  instructions += size_bytes;
  return *this;
}

std::string window(const WindowBuilder& body, const WindowShape& shape) {
  // The delta encoding is built first because its length must be written ahead of it.
  std::string encoding = varint(shape.target_length.value_or(body.target_length));
  encoding += static_cast<char>(shape.delta_indicator);
  encoding += varint(body.data.size());
  encoding += varint(body.instructions.size());
  encoding += varint(body.addresses.size());
  if (shape.indicator & 0x04) {
    // The checksum goes high byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
      encoding += static_cast<char>((shape.adler32 >> shift) & 0xFF);
  }
  encoding += body.data + body.instructions + body.addresses;

  std::string out(1, static_cast<char>(shape.indicator));
  // Either the source bit (0x01) or the target bit (0x02) brings the segment length and position.
  if (shape.indicator & 0x03) out += varint(shape.source_length) + varint(shape.source_position);
  out += varint(shape.encoding_length.value_or(encoding.size()));
  return out + encoding;
}

bool read_memory(void* context, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t length) {
  auto* file = static_cast<MemoryFile*>(context);
  ++file->reads;
  // The count is raised before the bounds check, so failed reads count too. Example: ten bytes,
  // offset 8, length 5 copies 2 bytes and zeroes 3; offset 10 fails.
  if (offset >= file->bytes.size()) return false;
  const std::size_t n = std::min<std::size_t>(length, file->bytes.size() - offset);
  std::memcpy(buffer, file->bytes.data() + offset, n);
  std::memset(buffer + n, 0, length - n);
  return true;
}

PatchCallbacks memory_callbacks(MemoryFile& delta, MemoryFile* source) {
  PatchCallbacks cb;
  cb.read_delta = read_memory;
  cb.delta_context = &delta;
  // Without a source, read_source and source_context are not assigned here.
  if (source) {
    cb.read_source = read_memory;
    cb.source_context = source;
  }
  return cb;
}

std::uint32_t adler32_of(const std::string& bytes) {
  return vcdiff::adler32(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace kvl::test
