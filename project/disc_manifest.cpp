#include "project/disc_manifest.h"

#include "core/platform.h"
#include "core/text.h"
#include "project/disc_file_table.h"

#include <optional>

namespace kvl {

namespace {

constexpr std::u16string_view kHeader =
    u"# GameCube disc manifest: offsets of the files beside it, extents to read them";

bool starts_with(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A whole token of hexadecimal digits (an optional "0x" before them) that fits
// in 64 bits.
std::optional<std::uint64_t> parse_hex(std::u16string_view token) {
  if (token.size() > 2 && token[0] == u'0' && (token[1] == u'x' || token[1] == u'X'))
    token.remove_prefix(2);
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char16_t c : token) {
    const int d = hex_digit_value(c);
    if (d < 0 || value > (UINT64_MAX >> 4)) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(d);
  }
  return value;
}

// Takes the next blank-separated token off the front of rest.
std::u16string_view next_token(std::u16string_view& rest) {
  while (!rest.empty() && rest.front() == u' ') rest.remove_prefix(1);
  const std::size_t end = rest.find(u' ');
  const std::u16string_view token = rest.substr(0, end);
  rest.remove_prefix(end == std::u16string_view::npos ? rest.size() : end);
  return token;
}

std::optional<DiscExtent> parse_extent(std::u16string_view rest) {
  DiscExtent extent;
  std::uint64_t* fields[] = {&extent.disc_offset, &extent.length, &extent.file_offset};
  for (std::uint64_t* field : fields) {
    const auto value = parse_hex(next_token(rest));
    if (!value) return std::nullopt;
    *field = *value;
  }
  // Exactly one blank separates the last number from the path; any further
  // blanks belong to the path.
  if (rest.size() < 2 || rest.front() != u' ') return std::nullopt;
  extent.path = std::u16string(rest.substr(1));
  // The readers open the path below the disc folder: one that would leave it
  // ("..", an absolute path, a drive) was not written by the extractor, whose
  // paths are already in this safe form.
  std::u16string safe = extent.path;
  if (!make_safe_relative_path(safe) || safe != extent.path) return std::nullopt;
  return extent;
}

}  // namespace

std::string format_disc_manifest(const DiscManifest& manifest) {
  std::string out;
  out.reserve(256 + manifest.extents.size() * 64);
  auto line = [&out](std::u16string_view text) {
    out += wide_to_utf8(text);
    out += '\n';
  };
  line(kHeader);
  line(u"disc_id " + manifest.disc_id);
  line(u"dol_sha1 " + manifest.dol_sha1);
  line(format(u"image_size %llx", static_cast<unsigned long long>(manifest.image_size)));
  for (const DiscExtent& e : manifest.extents) {
    // The path is appended rather than formatted: the formatter cuts long
    // results, and a path must never be cut.
    line(format(u"extent %08llx %08llx %08llx ", static_cast<unsigned long long>(e.disc_offset),
                static_cast<unsigned long long>(e.length),
                static_cast<unsigned long long>(e.file_offset)) +
         e.path);
  }
  return out;
}

DiscManifest parse_disc_manifest(std::u16string_view text) {
  DiscManifest manifest;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(u'\n', pos);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string line = trim(std::u16string(text.substr(pos, end - pos)));
    pos = end + 1;
    if (line.empty() || line[0] == u'#') continue;
    const std::u16string_view view = line;
    if (starts_with(view, u"disc_id ")) {
      manifest.disc_id = trim(std::u16string(view.substr(8)));
    } else if (starts_with(view, u"dol_sha1 ")) {
      manifest.dol_sha1 = trim(std::u16string(view.substr(9)));
    } else if (starts_with(view, u"image_size ")) {
      std::u16string_view rest = view.substr(11);
      if (auto size = parse_hex(next_token(rest))) manifest.image_size = *size;
    } else if (starts_with(view, u"extent ")) {
      if (auto extent = parse_extent(view.substr(6))) manifest.extents.push_back(std::move(*extent));
    }
  }
  return manifest;
}

bool read_disc_manifest(const std::filesystem::path& file, DiscManifest& out,
                        std::u16string* error) {
  const std::u16string text = read_file(file);
  if (text.empty()) {
    if (error) *error = format(u"cannot read %ls", path_text(file));
    return false;
  }
  out = parse_disc_manifest(text);
  return true;
}

bool write_disc_manifest(const std::filesystem::path& file, const DiscManifest& manifest) {
  return write_file_atomic(file, format_disc_manifest(manifest));
}

}  // namespace kvl
