/*
 * Turns a project's mods folder into ModInfo records, one per subfolder whose mod.txt gives a name
 * or a disc ID. scan_mod_folders gathers and sorts the subfolders, then for each one reads mod.txt
 * with parse_mod_txt and lists its disc/ tree with list_disc_files. It keeps only the Gecko names
 * that is_safe_relative_path accepts. Disc file names that a manifest line could not carry are
 * left out and reported through the same skipped list.
 */
#include "mods/mod_folders.h"

#include <algorithm>
#include <system_error>

#include "core/platform.h"
#include "core/text.h"
#include "mods/disc_ids.h"

namespace kvl {
namespace fs = std::filesystem;

bool ModInfo::lists_disc(std::u16string_view disc_id) const { return kvl::lists_disc(disc_ids, disc_id); }

bool has_control_character(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Fields are cleared first, so a record filled for another folder keeps nothing. Each line splits
// at its first "=", so a value may itself hold "=". Keys match with case ignored. A repeated name,
// version, author or description keeps the last value, while gecko and disc_id lines add up:
// "disc_id = G4KE01, ,g4kp01" gives two IDs.
bool parse_mod_txt(std::u16string_view text, ModInfo* info) {
  if (!info) return false;
  info->name.clear();
  info->version.clear();
  info->author.clear();
  info->description.clear();
  info->disc_ids.clear();
  info->gecko.clear();
  for (const std::u16string& raw : split(text, u'\n')) {
    const std::u16string line = trim(raw);
    if (line.empty() || line.front() == u'#') continue;
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) continue;
    const std::u16string key = to_lower(trim(line.substr(0, eq)));
    if (key.empty()) continue;
    std::u16string value = trim(line.substr(eq + 1));
    if (key == u"name") {
      info->name = std::move(value);
    } else if (key == u"version") {
      info->version = std::move(value);
    } else if (key == u"author") {
      info->author = std::move(value);
    } else if (key == u"description") {
      info->description = std::move(value);
    } else if (key == u"gecko") {
      if (!value.empty()) info->gecko.push_back(std::move(value));
    } else if (key == u"disc_id") {
      for (const std::u16string& piece : split(value, u',')) {
        std::u16string id = trim(piece);
        if (!id.empty()) info->disc_ids.push_back(std::move(id));
      }
    }
  }
  // A mod.txt with only a version or author is no mod, and scan_mod_folders passes over its
  // folder.
  return !info->name.empty() || !info->disc_ids.empty();
}

bool is_safe_relative_path(std::u16string_view path) {
  if (path.empty()) return false;
  if (path.front() == u'/' || path.front() == u'\\') return false;
  // A drive ("C:") or any other root name.
  if (path.size() >= 2 && path[1] == u':') return false;
  std::size_t start = 0;
  // Every piece between separators is checked, including an empty last one after a trailing
  // separator. "codes\..\x" fails on its second piece, while "a..b" passes as one ordinary name.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(u"/\\", start);
    if (end == std::u16string_view::npos) end = path.size();
    if (path.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

namespace {

bool directory_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

void list_disc_files(const fs::path& disc, ModInfo& info, std::vector<std::u16string>* skipped) {
  std::error_code ec;
  // A linked file's resolved path is measured against this resolved disc/ folder; when disc/ is
  // missing this fails and the mod lists no files.
  const fs::path canonical_disc = fs::canonical(disc, ec);
  if (ec) return;
  fs::recursive_directory_iterator it(disc, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // is_regular_file follows links, so a link to a file is taken and resolved below, while a link
    // to a folder or to nothing is not.
    if (!it->is_regular_file(type_ec) || type_ec) continue;
    // Links to folders are not followed, so only a link to a file needs
    // resolving; a plain file's path below the tree is already its own.
    fs::path relative;
    std::error_code link_ec;
    if (it->is_symlink(link_ec) || link_ec) {
      std::error_code rel_ec;
      const fs::path canonical_file = fs::canonical(it->path(), rel_ec);
      if (rel_ec) continue;
      relative = canonical_file.lexically_relative(canonical_disc);
    } else {
      relative = it->path().lexically_relative(disc);
    }
    // A link resolving outside disc/ gives a path starting with "..", and one on another root an
    // empty path; either is left out.
    if (relative.empty() || *relative.begin() == "..") continue;
    std::u16string text = path_text(relative.generic_string());
    // A name that is not UTF-8 reads as other text (U+FFFD in place of the
    // bytes): a manifest line would name a file that is not there.
    if (wide_to_utf8(text) != relative.generic_string()) {
      if (skipped)
        skipped->push_back(format(u"%ls: a file named %ls is left out: its name is not UTF-8 text",
                                  info.name, text));
      continue;
    }
    if (has_control_character(text)) {
      if (skipped) {
        // Control characters are shown as "?", so the skipped line cannot itself break into
        // several.
        std::u16string shown = text;
        for (char16_t& c : shown) {
          if (c < 0x20 || c == 0x7F) c = u'?';
        }
        skipped->push_back(format(u"%ls: a file named %ls is left out: its name holds a control character",
                                  info.name, shown));
      }
      continue;
    }
    info.files.push_back(std::move(text));
  }
}

}  // namespace

std::vector<ModInfo> scan_mod_folders(const fs::path& mods_folder, std::vector<std::u16string>* skipped) {
  std::vector<ModInfo> result;
  if (!directory_at(mods_folder)) return result;

  struct Folder {
    std::u16string name, key;
    fs::path path;
  };
  std::vector<Folder> folders;
  std::error_code ec;
  fs::directory_iterator it(mods_folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || type_ec) continue;
    std::u16string name = path_text(it->path().filename());
    if (name.empty() || name.front() == u'.') continue;
    std::u16string key = to_lower(name);
    folders.push_back(Folder{std::move(name), std::move(key), it->path()});
  }
  // Directory order differs between systems, so folders are sorted by lower-cased name; names
  // differing only in case have no fixed order between them.
  std::sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) { return a.key < b.key; });

  for (Folder& folder : folders) {
    ModInfo info;
    info.id = folder.name;
    info.folder = folder.path;
    // A folder whose mod.txt gives neither a name nor a disc ID is no mod.
    if (!parse_mod_txt(read_file(folder.path / "mod.txt"), &info)) continue;
    if (info.name.empty()) info.name = info.id;
    list_disc_files(folder.path / "disc", info, skipped);
    std::sort(info.files.begin(), info.files.end());
    // gecko.txt is taken only when mod.txt named no code file.
    if (info.gecko.empty()) {
      std::error_code file_ec;
      if (fs::is_regular_file(folder.path / "gecko.txt", file_ec)) info.gecko.push_back(u"gecko.txt");
    }
    // Names such as "../codes.txt" or "C:\codes.txt" from mod.txt are dropped here.
    std::erase_if(info.gecko, [](const std::u16string& name) { return !is_safe_relative_path(name); });
    result.push_back(std::move(info));
  }
  return result;
}

}  // namespace kvl
