#include "mods/tar_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "mods/patch_file.h"

namespace kvl {
namespace {

using Block = std::array<unsigned char, 512>;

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

// Octal digits, or base-256 when the first byte has its top bit set.
std::uint64_t member_size(const Block& b) {
  std::uint64_t size = 0;
  if (b[124] & 0x80) {
    for (std::size_t i = 125; i < 136; ++i) size = (size << 8) | b[i];
    return size;
  }
  for (std::size_t i = 124; i < 136; ++i) {
    if (b[i] >= '0' && b[i] <= '7') size = size * 8 + (b[i] - '0');
    else if (size != 0 || (b[i] != ' ' && b[i] != 0)) break;
  }
  return size;
}

}  // namespace

bool tar_is_whole(const std::filesystem::path& archive, std::u16string* why) {
  FileHandle file(open_for_reading(archive));
  if (!file) return true;  // the unpacker says why it cannot read it
  std::uint64_t offset = 0;
  for (bool first = true;; first = false) {
    Block b{};
    if (offset > std::uint64_t(std::numeric_limits<long>::max())) return true;  // beyond what fseek reaches here
    if (std::fseek(file.get(), long(offset), SEEK_SET) != 0) break;
    const std::size_t got = std::fread(b.data(), 1, b.size(), file.get());
    if (got < b.size()) {
      if (first) return true;  // too short to be a tar
      break;
    }
    if (std::all_of(b.begin(), b.end(), [](unsigned char c) { return c == 0; })) return true;
    if (!checksum_fits(b)) {
      if (first) return true;  // not a tar
      if (why) *why = u"the archive is damaged: a member's header is not readable";
      return false;
    }
    const std::uint64_t size = member_size(b);
    offset += 512 + (size + 511) / 512 * 512;
  }
  if (why) *why = u"the download ended early: the archive is cut short";
  return false;
}

}  // namespace kvl
