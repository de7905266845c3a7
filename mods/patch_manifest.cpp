#include "mods/patch_manifest.h"

#include "core/platform.h"
#include "core/text.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace kvl {

namespace {

constexpr char16_t kManifestName[] = u"patch.manifest";
constexpr std::u16string_view kDeltaKey = u"patch delta ";
constexpr std::u16string_view kZeroKey = u"patch zero ";

std::filesystem::path manifest_path(const std::filesystem::path& disc_dir) {
  return disc_dir / to_path(kManifestName);
}

std::vector<std::u16string> manifest_lines(const std::filesystem::path& disc_dir) {
  std::vector<std::u16string> lines = split_lines(read_file(manifest_path(disc_dir)));
  for (std::u16string& line : lines) line = trim(std::move(line));
  return lines;
}

bool starts_with(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A hexadecimal number after optional blanks; false when there is none or it
// does not fit in 64 bits.
bool read_hex(std::u16string_view& s, std::uint64_t& out) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  std::uint64_t value = 0;
  std::size_t n = 0;
  for (; n < s.size(); ++n) {
    const char16_t c = s[n];
    int d = -1;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    if (d < 0) break;
    if (value > (UINT64_MAX >> 4)) return false;
    value = (value << 4) | static_cast<std::uint64_t>(d);
  }
  if (n == 0) return false;
  s.remove_prefix(n);
  out = value;
  return true;
}

// Lexically normal, "/" separators, A-Z lowered: a patch recorded on one
// spelling of its path is found again under another.
// The path's own bytes: two names that are not UTF-8 stay apart.
std::string comparable(const std::filesystem::path& path) {
  std::string text = path.string();
  for (char& c : text)
    if (c == '\\') c = '/';
  text = std::filesystem::path(text).lexically_normal().generic_string();
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool is_blank_byte(char c) { return c == ' ' || c == '\t'; }

// Why both readers would not read this path back as written, or empty when
// they would: a line break would end the line early and forge the next one,
// blanks at either end are trimmed off, a NUL ends the runtime's line, and
// the runtime takes a longer line in pieces, the rest read as a line of its own.
std::u16string unrecordable(const std::string& path) {
  constexpr std::size_t kRuntimeLine = 4095;   // what the runtime's buffer holds, "\n" included
  if (path.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
    return u"its path holds a line break or a NUL character";
  if (kDeltaKey.size() + path.size() + 1 > kRuntimeLine) return u"its path is too long for the game to read";
  const std::u16string text = utf8_to_wide(path);
  if (trim(text) != text) return u"its path begins or ends with a blank";
  return {};
}

}  // namespace

std::vector<std::u16string> split_lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::u16string line;
  for (char16_t c : text) {
    if (c == u'\r') continue;
    if (c == u'\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::filesystem::path read_patch_delta(const std::filesystem::path& disc_dir) {
  // Read as bytes: a patch's name need not be UTF-8, and the path must name
  // the very file the game is pointed at.
  std::string bytes;
  if (!read_file_bytes(manifest_path(disc_dir), &bytes)) return {};
  std::string_view rest = bytes;
  const std::string key = wide_to_utf8(kDeltaKey);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    std::string clean;
    for (char c : line)
      if (c != '\r') clean.push_back(c);
    std::string_view text = clean;
    while (!text.empty() && (is_blank_byte(text.front()) || text.front() == '\v' || text.front() == '\f')) text.remove_prefix(1);
    while (!text.empty() && (is_blank_byte(text.back()) || text.back() == '\v' || text.back() == '\f')) text.remove_suffix(1);
    if (text.substr(0, key.size()) != key) continue;
    text.remove_prefix(key.size());
    while (!text.empty() && (is_blank_byte(text.front()) || text.front() == '\v' || text.front() == '\f')) text.remove_prefix(1);
    return std::filesystem::path(std::string(text));
  }
  return {};
}

std::optional<PatchFit> read_patch_manifest(const std::filesystem::path& disc_dir,
                                            const std::filesystem::path& patch) {
  if (patch.empty()) return std::nullopt;
  const std::filesystem::path recorded = read_patch_delta(disc_dir);
  if (recorded.empty() || comparable(recorded) != comparable(patch)) return std::nullopt;
  PatchFit fit;
  fit.ok = true;
  for (const std::u16string& line : manifest_lines(disc_dir)) {
    if (!starts_with(line, kZeroKey)) continue;
    std::u16string_view rest = std::u16string_view(line).substr(kZeroKey.size());
    ZeroRange range;
    if (read_hex(rest, range.offset) && read_hex(rest, range.size)) fit.zero_ranges.push_back(range);
  }
  return fit;
}

bool write_patch_manifest(const std::filesystem::path& disc_dir, const std::filesystem::path& patch,
                          const std::vector<ZeroRange>& zero_ranges, std::u16string* error) {
  if (error) error->clear();
  const std::filesystem::path file = manifest_path(disc_dir);
  if (patch.empty()) {
    std::error_code ec;
    const bool removed = std::filesystem::remove(file, ec);
    if (ec && error) *error = format(u"cannot remove %ls: %ls", path_text(file), utf8_to_wide(ec.message()));
    return removed;
  }
  if (std::u16string why = unrecordable(patch.string()); !why.empty()) {
    if (error) *error = std::move(why);
    return false;
  }
  std::string text = "# Written by the launcher: the patch this disc is played with.\n";
  text += "patch delta " + patch.string() + "\n";
  for (const ZeroRange& r : zero_ranges)
    text += wide_to_utf8(format(u"patch zero %llx %llx\n", static_cast<unsigned long long>(r.offset),
                                static_cast<unsigned long long>(r.size)));
  if (read_file(file) == utf8_to_wide(text)) return false;
  // Through a temporary file: the runtime must never find a cut manifest.
  if (write_file_atomic(file, text)) return true;
  if (error) *error = format(u"cannot write %ls", path_text(file));
  return false;
}

}  // namespace kvl
