#include "mods/tar_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "mods/patch_file.h"

namespace kvl {
namespace {

using Block = std::array<unsigned char, 512>;
constexpr std::uint64_t kBlock = 512;

bool checksum_fits(const Block& b) {
  unsigned long sum = 0;
  for (std::size_t i = 0; i < b.size(); ++i) sum += (i >= 148 && i < 156) ? ' ' : b[i];
  unsigned long stored = 0;
  bool digits = false;
  for (std::size_t i = 148; i < 156; ++i) {
    if (b[i] >= '0' && b[i] <= '7') {
      stored = stored * 8 + (b[i] - '0');
      digits = true;
    } else if (digits) {
      break;
    }
  }
  return digits && stored == sum;
}

// Octal digits (at most 12, so below 2^36), or base-256 when the first byte
// has its top bit set: the next bit is the sign and the rest, with the 11
// bytes after it, the value. Nothing for a negative size or one past 63 bits,
// which bsdtar refuses too ("Tar entry size overflow"): a 64-bit sum with such
// a size wraps the walk back to an earlier header.
std::optional<std::uint64_t> member_size(const Block& b) {
  if (b[124] & 0x80) {
    if (b[124] & 0x40) return std::nullopt;
    std::uint64_t size = b[124] & 0x3F;
    for (std::size_t i = 125; i < 136; ++i) {
      if (size > std::uint64_t(std::numeric_limits<std::int64_t>::max()) >> 8) return std::nullopt;
      size = (size << 8) | b[i];
    }
    return size;
  }
  std::uint64_t size = 0;
  for (std::size_t i = 124; i < 136; ++i) {
    if (b[i] >= '0' && b[i] <= '7') size = size * 8 + (b[i] - '0');
    else if (size != 0 || (b[i] != ' ' && b[i] != 0)) break;
  }
  return size;
}

}  // namespace

bool tar_is_whole(const std::filesystem::path& archive, std::u16string* why,
                  const std::function<bool()>& cancelled) {
  FileHandle file(open_for_reading(archive));
  if (!file) return true;  // the unpacker says why it cannot read it
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return true;
  const long end_at = std::ftell(file.get());
  if (end_at < 0) return true;
  const std::uint64_t end = std::uint64_t(end_at);
  // Every turn moves at least one block forward and never past the end, so
  // the walk ends after at most end / 512 turns whatever the headers say.
  std::uint64_t offset = 0;
  for (bool first = true;; first = false) {
    if (cancelled && cancelled()) {
      if (why) *why = u"cancelled";
      return false;
    }
    if (end - offset < kBlock) {
      if (first) return true;  // too short to be a tar
      break;
    }
    Block b{};
    if (std::fseek(file.get(), long(offset), SEEK_SET) != 0 ||
        std::fread(b.data(), 1, b.size(), file.get()) < b.size()) {
      if (first) return true;
      break;
    }
    if (std::all_of(b.begin(), b.end(), [](unsigned char c) { return c == 0; })) return true;
    if (!checksum_fits(b)) {
      if (first) return true;  // not a tar
      if (why) *why = u"the archive is damaged: a member's header is not readable";
      return false;
    }
    const std::optional<std::uint64_t> size = member_size(b);
    if (!size) {
      if (why) *why = u"the archive is damaged: a member's size is out of range";
      return false;
    }
    offset += kBlock;
    // Checked against what is left before it is rounded up: no sum here can wrap.
    if (*size > end - offset) break;
    offset += (*size + kBlock - 1) / kBlock * kBlock;
    if (offset > end) break;
  }
  if (why) *why = u"the download ended early: the archive is cut short";
  return false;
}

}  // namespace kvl
