#include "mods/tar_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

bool all_zero(const Block& b) {
  return std::all_of(b.begin(), b.end(), [](unsigned char c) { return c == 0; });
}

bool read_block(std::FILE* file, std::uint64_t offset, Block& b) {
  return std::fseek(file, long(offset), SEEK_SET) == 0 && std::fread(b.data(), 1, b.size(), file) == b.size();
}

// A pax extended header's records ("<length> <key>=<value>\n") as bsdtar
// reads them, for the one that matters here: "size", the size of the next
// member's data, which overrides its header's size field. Records are read
// in order, a later "size" wins, and a malformed record ends the reading
// with what was found before it. A header over 1 MiB is not read: bsdtar
// refuses it ("Special header too large") when it unpacks.
struct PaxSize {
  std::optional<std::uint64_t> size;
  bool out_of_range = false;  // a negative size, or one past 63 bits
};

constexpr std::uint64_t kPaxRead = 1 << 20;

PaxSize pax_size(std::FILE* file, std::uint64_t offset, std::uint64_t length) {
  PaxSize found;
  if (length > kPaxRead) return found;
  std::string body(std::size_t(length), '\0');
  if (std::fseek(file, long(offset), SEEK_SET) != 0 || std::fread(body.data(), 1, body.size(), file) != body.size())
    return found;
  std::size_t at = 0;
  while (at < body.size()) {
    // The record's length counts its own digits, the blank and the line feed.
    std::uint64_t record = 0;
    std::size_t p = at;
    for (; p < body.size() && body[p] >= '0' && body[p] <= '9' && record <= body.size(); ++p) {
      record = record * 10 + std::uint64_t(body[p] - '0');
    }
    if (p == at || p >= body.size() || body[p] != ' ' || record < p - at + 2 || record > body.size() - at ||
        body[at + record - 1] != '\n') {
      break;
    }
    const std::string_view line(body.data() + p + 1, at + record - 1 - (p + 1));
    at += record;  // at least the digits and the blank: the loop moves forward
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) break;
    if (line.substr(0, eq) != "size") continue;
    std::string_view value = line.substr(eq + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    const bool negative = !value.empty() && value.front() == '-';
    if (negative) value.remove_prefix(1);
    std::uint64_t size = 0;
    for (const char c : value) {
      if (c < '0' || c > '9') break;
      if (size > (std::uint64_t(std::numeric_limits<std::int64_t>::max()) - std::uint64_t(c - '0')) / 10) {
        found.out_of_range = true;
        return found;
      }
      size = size * 10 + std::uint64_t(c - '0');
    }
    // bsdtar refuses a negative size ("Tar size attribute is negative") and
    // one past 63 bits ("Tar size attribute overflow").
    if (negative && size != 0) {
      found.out_of_range = true;
      return found;
    }
    found.size = size;
  }
  return found;
}

// An old GNU sparse member (GNU's magic, a sparse map in its header that
// says it goes on) is followed by extension blocks of more map entries
// before its data, each saying whether another follows; the data's size
// is the header's size field, the stored pieces alone.
bool has_sparse_extensions(const Block& b) {
  static constexpr unsigned char kGnuMagic[8] = {'u', 's', 't', 'a', 'r', ' ', ' ', 0};
  return std::equal(std::begin(kGnuMagic), std::end(kGnuMagic), b.begin() + 257) && b[386] != 0 && b[482] != 0;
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
  const std::u16string out_of_range = u"the archive is damaged: a member's size is out of range";
  auto refuse = [why](const std::u16string& reason) {
    if (why) *why = reason;
    return false;
  };
  auto asked_to_stop = [&cancelled, why] {
    if (!cancelled || !cancelled()) return false;
    if (why) *why = u"cancelled";
    return true;
  };
  // Every turn moves at least one block forward and never past the end, so
  // the walk ends after at most end / 512 turns whatever the headers say.
  std::uint64_t offset = 0;
  // The size a pax extended header gave the member after it.
  std::optional<std::uint64_t> pax_pending;
  for (bool first = true;; first = false) {
    if (asked_to_stop()) return false;
    if (end - offset < kBlock) {
      if (first) return true;  // too short to be a tar
      break;
    }
    Block b{};
    if (!read_block(file.get(), offset, b)) {
      if (first) return true;
      break;
    }
    if (all_zero(b)) return true;
    if (!checksum_fits(b)) {
      if (first) return true;  // not a tar
      return refuse(u"the archive is damaged: a member's header is not readable");
    }
    std::optional<std::uint64_t> size = member_size(b);
    if (!size) return refuse(out_of_range);
    offset += kBlock;
    const char type = char(b[156]);
    if (type == 'x') {
      // Checked against what is left before its records are read.
      if (*size > end - offset) break;
      const PaxSize pax = pax_size(file.get(), offset, *size);
      if (pax.out_of_range) return refuse(out_of_range);
      pax_pending = pax.size;
    } else if (type != 'g' && type != 'L' && type != 'K') {
      // A long name or link member, or a global header, stands between
      // the pax header and the member it describes.
      if (pax_pending) size = std::exchange(pax_pending, std::nullopt);
      if (has_sparse_extensions(b)) {
        for (bool more = true; more;) {
          if (asked_to_stop()) return false;
          Block extension{};
          if (end - offset < kBlock || !read_block(file.get(), offset, extension)) {
            return refuse(u"the download ended early: the archive is cut short");
          }
          offset += kBlock;
          more = extension[504] != 0;
        }
      }
    }
    // Checked against what is left before it is rounded up: no sum here can wrap.
    if (*size > end - offset) break;
    offset += (*size + kBlock - 1) / kBlock * kBlock;
    if (offset > end) break;
  }
  return refuse(u"the download ended early: the archive is cut short");
}

}  // namespace kvl
