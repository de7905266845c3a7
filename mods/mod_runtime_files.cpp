#include "mods/mod_runtime_files.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <unordered_map>

#include "codes/translate.h"
#include "core/platform.h"
#include "core/text.h"
#include "mods/mods_manifest_header.h"

namespace kvl {
namespace fs = std::filesystem;

namespace {

std::vector<std::u16string> trimmed_lines(const fs::path& file) {
  std::vector<std::u16string> lines;
  for (const std::u16string& line : split(read_file(file), u'\n')) lines.push_back(trim(line));
  return lines;
}

// Hexadecimal with an optional "0x"; reading stops at the first non-digit.
bool read_hex(const std::u16string& piece, std::uint64_t& value) {
  std::size_t i = 0;
  if (piece.size() >= 2 && piece[0] == u'0' && (piece[1] == u'x' || piece[1] == u'X')) i = 2;
  value = 0;
  std::size_t digits = 0;
  for (; i < piece.size(); ++i) {
    const int d = hex_digit_value(piece[i]);
    if (d < 0) break;
    if (value >> 60) return false;
    value = (value << 4) | std::uint64_t(d);
    ++digits;
  }
  return digits > 0;
}

std::u16string overlay_line(const ModOverlay& o) {
  return format(u"overlay %08llx %08llx %08llx %ls\n", (unsigned long long)o.offset, (unsigned long long)o.size,
                (unsigned long long)o.available, o.path);
}

// The formatter cuts at its limit; a cut line has lost its line feed.
bool line_is_whole(const std::u16string& line) { return !line.empty() && line.back() == u'\n'; }

// A path in a message, shortened in the middle so the message stays whole.
std::u16string shortened(const std::u16string& path) {
  if (path.size() <= 160) return path;
  return path.substr(0, 60) + u"…" + path.substr(path.size() - 60);
}

// True when the file was there and is now gone; a removal that fails (not
// a missing file) puts its reason in *error.
bool remove_file(const fs::path& file, std::u16string* error = nullptr) {
  std::error_code ec;
  const bool removed = fs::remove(file, ec);
  if (ec && error && error->empty()) {
    *error = format(u"cannot remove %ls: %ls", path_text(file), utf8_to_wide(ec.message()));
  }
  return removed;
}

}  // namespace

std::u16string read_disc_id(const fs::path& disc_manifest) {
  for (const std::u16string& line : trimmed_lines(disc_manifest)) {
    if (line.starts_with(u"disc_id ")) return trim(line.substr(8));
  }
  return {};
}

std::vector<DiscExtent> read_disc_extents(const fs::path& disc_manifest) {
  std::vector<DiscExtent> extents;
  for (const std::u16string& line : trimmed_lines(disc_manifest)) {
    if (!line.starts_with(u"extent ")) continue;
    const std::vector<std::u16string> pieces = split(line, u' ');
    if (pieces.size() < 5) continue;
    DiscExtent e;
    if (!read_hex(pieces[1], e.disc_offset) || !read_hex(pieces[2], e.length) ||
        !read_hex(pieces[3], e.file_offset)) {
      continue;
    }
    std::vector<std::u16string> rest(pieces.begin() + 4, pieces.end());
    e.path = join(rest, u" ");
    extents.push_back(std::move(e));
  }
  return extents;
}

ResolvedOverlays resolve_overlays(const std::vector<DiscExtent>& extents, const std::vector<ModInfo>& mods,
                                  const fs::path& disc_folder) {
  ResolvedOverlays result;
  std::unordered_map<std::u16string, std::size_t> by_path;  // lower-cased extent path -> first extent
  by_path.reserve(extents.size());
  for (std::size_t i = 0; i < extents.size(); ++i) by_path.emplace(to_lower(extents[i].path), i);
  // Lower-cased file path -> the mod that places it (its name) and its overlay.
  struct Placed {
    std::u16string owner;
    ModOverlay overlay;
  };
  std::unordered_map<std::u16string, Placed> placed;

  for (const ModInfo& mod : mods) {
    // The files' paths below the mod's disc tree hold no links (the scan
    // resolved them), so the tree's relative path is worked out once per mod
    // and each file's path is that text and the entry.
    const fs::path tree = mod.folder / "disc";
    std::error_code tree_ec;
    const fs::path tree_relative = fs::relative(tree, disc_folder, tree_ec);
    const std::u16string prefix =
        path_text(fs::path(tree_ec || tree_relative.empty() ? tree.generic_string() : tree_relative.generic_string())) +
        u"/";
    const std::string tree_text = tree.native() + "/";
    for (const std::u16string& entry : mod.files) {
      std::u16string key = to_lower(entry);
      auto found = by_path.find(key);
      if (found == by_path.end()) {
        result.messages.push_back(format(u"%ls: %ls is not a file on this disc", mod.name, entry));
        continue;
      }
      const DiscExtent& extent = extents[found->second];
      // "/" separates components on every system the launcher runs on.
      std::error_code ec;
      const std::uint64_t size = fs::file_size(fs::path(tree_text + wide_to_utf8(entry)), ec);
      if (ec) {
        result.messages.push_back(format(u"%ls: cannot read %ls", mod.name, entry));
        continue;
      }
      if (extent.length < size) {
        result.messages.push_back(
            format(u"%ls: %ls is %llu bytes and the disc's file is %llu; it is left as the disc has it", mod.name,
                   entry, (unsigned long long)size, (unsigned long long)extent.length));
        continue;
      }
      ModOverlay overlay;
      overlay.offset = extent.disc_offset;
      overlay.size = extent.length;
      overlay.available = size;
      overlay.path = prefix + entry;
      // A line break would forge a manifest line, and a line the formatter cuts
      // would name another file (three numbers of at most 16 digits leave a
      // short path's line whole, so only long ones are formatted to see).
      if (has_control_character(overlay.path)) {
        result.messages.push_back(format(u"%ls: %ls is left out: its path holds a control character", mod.name, entry));
        continue;
      }
      if (overlay.path.size() + 64 > kLongestFormattedLine && !line_is_whole(overlay_line(overlay))) {
        result.messages.push_back(format(u"%ls: %ls is left out: its path is too long", mod.name, shortened(entry)));
        continue;
      }
      auto [at, fresh] = placed.try_emplace(std::move(key));
      if (!fresh) {
        result.messages.push_back(format(u"%ls replaces %ls, which %ls also replaces; %ls wins", mod.name, entry,
                                         at->second.owner, mod.name));
        result.conflicts.push_back(OverlayConflict{entry, mod.name, at->second.owner});
      }
      at->second.owner = mod.name;
      at->second.overlay = std::move(overlay);
    }
  }
  result.overlays.reserve(placed.size());
  for (auto& [key, p] : placed) result.overlays.push_back(std::move(p.overlay));
  // Equal offsets (two extent lines for one stretch) are ordered by path so
  // the text does not depend on the hash order.
  std::sort(result.overlays.begin(), result.overlays.end(), [](const ModOverlay& a, const ModOverlay& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.path < b.path;
  });
  return result;
}

std::string format_mods_manifest(const std::vector<ModOverlay>& overlays) {
  std::string text = kModsManifestHeader;
  for (const ModOverlay& overlay : overlays) {
    const std::u16string line = overlay_line(overlay);
    if (line_is_whole(line)) text += wide_to_utf8(line);
  }
  return text;
}

bool write_if_changed(const fs::path& file, const std::string& text, bool& written, std::u16string* error) {
  std::u16string failure;
  if (text.empty()) {
    if (remove_file(file, &failure)) written = true;
  } else {
    std::string current;
    if (read_file_bytes(file, &current) && current == text) return true;
    if (write_file_atomic(file, text)) {
      written = true;
    } else {
      failure = format(u"cannot write %ls: %ls", path_text(file), last_error_text());
    }
  }
  if (failure.empty()) return true;
  if (error && error->empty()) *error = std::move(failure);
  return false;
}

ModsManifestResult write_mods_manifest(const fs::path& disc_folder, const fs::path& disc_manifest,
                                       const std::vector<ModInfo>& mods) {
  ModsManifestResult result;
  const fs::path target = disc_folder / "mods.manifest";
  if (mods.empty()) {
    result.written = remove_file(target, &result.error);
    return result;
  }
  const std::vector<DiscExtent> extents = read_disc_extents(disc_manifest);
  if (extents.empty()) {
    result.written = remove_file(target, &result.error);
    return result;
  }
  const std::u16string disc_id = read_disc_id(disc_manifest);
  auto fits = [&disc_id](const ModInfo& mod) { return disc_id.empty() || mod.lists_disc(disc_id); };
  // Copies are made only when a mod is left out (the usual list keeps all).
  std::vector<ModInfo> kept;
  const bool all_fit = std::all_of(mods.begin(), mods.end(), fits);
  for (const ModInfo& mod : mods) {
    if (fits(mod)) {
      if (!all_fit) kept.push_back(mod);
    } else {
      result.messages.push_back(
          format(u"%ls is for disc %ls, and this disc is %ls", mod.name, join(mod.disc_ids, u", "), disc_id));
    }
  }
  ResolvedOverlays resolved = resolve_overlays(extents, all_fit ? mods : kept, disc_folder);
  for (std::u16string& m : resolved.messages) result.messages.push_back(std::move(m));
  result.conflicts = std::move(resolved.conflicts);
  if (resolved.overlays.empty()) {
    result.written = remove_file(target, &result.error);
    return result;
  }
  result.count = resolved.overlays.size();
  write_if_changed(target, format_mods_manifest(resolved.overlays), result.written, &result.error);
  return result;
}

namespace {

// The word as eight upper-case hex digits.
void append_hex_word(std::string& out, std::uint32_t word) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(word >> shift) & 0xF];
}

}  // namespace

namespace {

bool same_codes(const std::vector<GeckoCode>& a, const std::vector<GeckoCode>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const GeckoCode& x, const GeckoCode& y) {
           return x.name == y.name && x.text == y.text;
         });
}

void translate_codes(const std::vector<GeckoCode>& codes, CodesTranslation* out) {
  *out = CodesTranslation();
  for (const GeckoCode& code : codes) {
    GeckoProgram program = translate_gecko(code.text, code.name);
    if (!program.ops.empty() || !program.baked.empty()) {
      ++out->count;
      out->text += "# ";
      out->text += wide_to_utf8(code.name);
      out->text += '\n';
      out->text += program.ops;
      out->baked.insert(out->baked.end(), program.baked.begin(), program.baked.end());
    }
    for (std::u16string& w : program.warnings) out->warnings.push_back(std::move(w));
  }
  out->codes = codes;
}

}  // namespace

ModCodesResult write_mods_codes(const fs::path& disc_folder, const std::vector<ModInfo>& mods,
                                const std::vector<GeckoCode>& codes, CodesTranslation* memo) {
  ModCodesResult result;
  std::string gecko_text;
  std::string code_text;
  if (!mods.empty() || !codes.empty()) {
    const std::u16string disc_id = read_disc_id(disc_folder / "disc.manifest");
    std::vector<BakedWrite> baked;
    for (const ModInfo& mod : mods) {
      if (!disc_id.empty() && !mod.disc_ids.empty() && !mod.lists_disc(disc_id)) continue;
      std::string mod_text;
      for (const std::u16string& name : mod.gecko) {
        GeckoProgram program = translate_gecko(read_file(mod.folder / to_path(name)), mod.id + u"/" + name);
        mod_text += program.ops;
        baked.insert(baked.end(), program.baked.begin(), program.baked.end());
        for (std::u16string& w : program.warnings) result.warnings.push_back(std::move(w));
      }
      if (!mod_text.empty()) {
        ++result.code_count;
        gecko_text += "# " + wide_to_utf8(mod.name) + "\n" + mod_text;
      }
    }
    CodesTranslation fresh;
    CodesTranslation& translated = memo ? *memo : fresh;
    if (!memo || !same_codes(memo->codes, codes)) translate_codes(codes, &translated);
    result.code_count += translated.count;
    gecko_text += translated.text;
    baked.insert(baked.end(), translated.baked.begin(), translated.baked.end());
    result.warnings.insert(result.warnings.end(), translated.warnings.begin(), translated.warnings.end());
    std::map<std::uint32_t, std::uint32_t> words;
    for (const BakedWrite& w : baked) words[w.address] = w.value;
    for (const auto& [address, value] : words) {
      append_hex_word(code_text, address);
      code_text += ' ';
      append_hex_word(code_text, value);
      code_text += '\n';
    }
    result.baked_count = words.size();
  }
  // Every line that holds more than blanks and is no comment is an operation;
  // read on the bytes, as no blank or "#" is part of a multi-byte sequence.
  for (std::size_t start = 0; start < gecko_text.size();) {
    std::size_t end = gecko_text.find('\n', start);
    if (end == std::string::npos) end = gecko_text.size();
    std::size_t first = start;
    while (first < end && (gecko_text[first] == ' ' || (gecko_text[first] >= '\t' && gecko_text[first] <= '\r'))) ++first;
    if (first < end && gecko_text[first] != '#') ++result.op_count;
    start = end + 1;
  }
  write_if_changed(disc_folder / "mods.gecko", gecko_text, result.written, &result.error);
  write_if_changed(disc_folder / "mods.code", code_text, result.written, &result.error);
  return result;
}

}  // namespace kvl
