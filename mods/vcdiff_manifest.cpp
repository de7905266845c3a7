// The runtime's reader of patch.manifest (declared in vcdiff.h).
#include "core/text.h"
#include "mods/patch_file.h"
#include "mods/vcdiff.h"

#include <cstring>
#include <string_view>

namespace kvl {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int hex_value(char c) { return hex_digit_value(static_cast<unsigned char>(c)); }

// A hexadecimal number after optional blanks, with an optional "0x". A number
// that does not fit in 64 bits does not parse.
bool read_hex(std::string_view& s, std::uint64_t& out) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  // The "0x" is dropped only when a hex digit follows it. "0x" alone parses as 0 and leaves "x" in
  // s.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hex_value(s[2]) >= 0)
    s.remove_prefix(2);
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (digits < s.size() && hex_value(s[digits]) >= 0) {
    // This refuses before a shift would lose high bits. Leading zeros do not count, so
    // "00000000000000001" still parses.
    if (value > (UINT64_MAX >> 4)) return false;
    value = (value << 4) | static_cast<std::uint64_t>(hex_value(s[digits]));
    ++digits;
  }
  // On failure `out` is untouched, but any blanks already skipped stay consumed from s.
  if (digits == 0) return false;
  s.remove_prefix(digits);
  out = value;
  return true;
}

// A run of non-blank characters after optional blanks, at most max_length.
std::string_view read_word(std::string_view& s, std::size_t max_length) {
  // Line endings are skipped here as well as blanks. A word longer than max_length is cut, and the
  // rest stays in s.
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  std::size_t n = 0;
  while (n < s.size() && n < max_length && !is_blank(s[n]) && s[n] != '\n' && s[n] != '\r') ++n;
  const std::string_view word = s.substr(0, n);
  s.remove_prefix(n);
  return word;
}

// The input is an offset, then one word of hex pairs. Decoding stops at the first pair whose first
// character is not hex. A second character that is not hex leaves the first digit alone as the
// byte ("4g" gives 0x04), and an odd last character is dropped. Without an offset or a word
// nothing is added; a word whose first digit is not hex adds an overlay with no bytes.
void read_bytes_line(std::string_view value, PatchConfig& config) {
  ByteOverlay overlay;
  if (!read_hex(value, overlay.offset)) return;
  const std::string_view word = read_word(value, 255);
  if (word.empty()) return;
  for (std::size_t i = 0; i + 2 <= word.size(); i += 2) {
    const int high = hex_value(word[i]);
    if (high < 0) break;
    const int low = hex_value(word[i + 1]);
    overlay.bytes.push_back(static_cast<char>(low < 0 ? high : high * 16 + low));
  }
  config.byte_overlays.push_back(std::move(overlay));
}

}  // namespace

bool load_patch_manifest(const std::string& path, PatchConfig& config, std::string* error) {
  FileHandle file(open_for_reading(std::filesystem::path(path)));
  if (!file) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  // Relative delta paths are joined to this folder. A path with no slash or backslash uses ".".
  const std::size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);

  // Lines longer than the buffer are taken in pieces, as the runtime always has.
  char buffer[4096];
  // Each piece fgets returns is parsed as a line of its own.
  while (std::fgets(buffer, sizeof buffer, file.get())) {
    const std::string_view line(buffer, std::strlen(buffer));
    if (line.empty() || line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    // "patch" must open the line. The kind may follow with or without blanks, so "patchdelta x"
    // and "patch delta x" both give kind "delta".
    if (line.substr(0, 5) != "patch") continue;
    std::string_view rest = line.substr(5);
    const std::string_view kind = read_word(rest, 63);
    if (kind.empty()) continue;
    // The value is what follows the first place the kind occurs in the line, trimmed of blanks and
    // line endings at both ends.
    std::string_view value = line.substr(line.find(kind) + kind.size());
    while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && (is_blank(value.back()) || value.back() == '\n' || value.back() == '\r'))
      value.remove_suffix(1);

    // A later delta line replaces an earlier one, and an empty value clears it. A leading slash or
    // backslash, or a colon as second character, counts as absolute.
    if (kind == "delta") {
      if (value.empty())
        config.delta.clear();
      else if (value[0] == '/' || value[0] == '\\' || (value.size() > 1 && value[1] == ':'))
        config.delta = std::string(value);
      else
        config.delta = folder + "/" + std::string(value);
    } else if (kind == "zero") {
      ZeroRange range;
      // Both the offset and the size must parse as hex, or the line adds nothing.
      if (read_hex(value, range.offset) && read_hex(value, range.size))
        config.zero_ranges.push_back(range);
    } else if (kind == "bytes") {
      read_bytes_line(value, config);
    }
  }
  // Zero ranges and overlays read so far stay appended to config even when this fails.
  if (config.delta.empty()) {
    if (error) *error = path + " names no delta";
    return false;
  }
  return true;
}

}  // namespace kvl
