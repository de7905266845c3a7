#include "mods/mod_catalog.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/json.h"
#include "core/platform.h"
#include "core/text.h"
#include "mods/disc_ids.h"
#include "mods/mod_install.h"

namespace kvl {
namespace {

bool regular_file_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The name a patch entry's download is saved under, in the form names are
// matched: letter case ignored.
std::u16string patch_file_key(const CatalogEntry& e) {
  return to_lower(file_name_characters(e.name.empty() ? e.id : e.name));
}

bool is_json_space(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

const JsonValue* first_member(const JsonValue& object, std::u16string_view key) {
  for (const JsonMember& member : object.members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

std::vector<std::u16string> read_disc_ids(const JsonValue& entry) {
  std::vector<std::u16string> ids;
  const JsonValue* value = first_member(entry, u"disc_id");
  if (!value) return ids;
  if (value->kind == JsonKind::string) {
    if (!value->text.empty()) ids.push_back(value->text);
  } else if (value->kind == JsonKind::array) {
    for (const JsonValue& item : value->items) {
      if (item.kind == JsonKind::string && !item.text.empty()) ids.push_back(item.text);
    }
  }
  return ids;
}

// A name for the log line of a dropped entry: control characters shown as "?".
std::u16string printable(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c < 0x20 || c == 0x7F) c = u'?';
  }
  return out;
}

}  // namespace

bool CatalogEntry::lists_disc(std::u16string_view disc_id) const { return kvl::lists_disc(disc_ids, disc_id); }

bool is_plain_mod_id(std::u16string_view id) {
  // The folder scan passes over names that start with ".": a mod installed
  // under one would never be served, and would be downloaded again each time.
  if (id.empty() || id.front() == u'.') return false;
  for (char16_t c : id) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                    c == u'.' || c == u'_' || c == u'-' || c == u' ';
    if (!ok) return false;
  }
  return true;
}

std::filesystem::path find_mods_json(const std::filesystem::path& share,
                                     const std::filesystem::path& launcher_folder) {
  if (!share.empty() && regular_file_at(share / "mods.json")) return share / "mods.json";
  if (launcher_folder.empty()) return {};
  std::filesystem::path dir = launcher_folder;
  for (int level = 0; level < 2; ++level) {
    if (regular_file_at(dir / "mods.json")) return dir / "mods.json";
    if (regular_file_at(dir / "launcher" / "mods.json")) return dir / "launcher" / "mods.json";
    std::filesystem::path parent = dir.parent_path();
    if (parent == dir || parent.empty()) break;
    dir = parent;
  }
  return {};
}

std::filesystem::path find_mods_json() {
  return find_mods_json(share_dir(), launcher_dir());
}

std::vector<CatalogEntry> read_mods_json(const std::filesystem::path& path, std::u16string* error,
                                         std::vector<std::u16string>* dropped) {
  if (error) error->clear();
  if (path.empty()) {
    if (error) *error = u"no mods.json beside the launcher";
    return {};
  }
  const std::u16string text = read_file(path);
  if (text.empty()) {
    if (error) *error = u"mods.json could not be read";
    return {};
  }
  return parse_mods_json(text, error, dropped);
}

std::vector<CatalogEntry> parse_mods_json(std::u16string_view text, std::u16string* error,
                                          std::vector<std::u16string>* dropped) {
  if (error) error->clear();
  std::vector<CatalogEntry> catalog;
  if (!text.empty() && text.front() == 0xFEFF) text.remove_prefix(1);

  JsonReader reader(text);
  JsonValue root;
  if (!reader.parse_value(root, 0)) {
    if (error) *error = u"mods.json: " + reader.error();
    return {};
  }
  std::size_t position = reader.position();
  while (position < text.size() && is_json_space(text[position])) ++position;
  if (position < text.size()) {
    if (error) {
      *error = u"mods.json: " +
               format(u"%ls at character %zu", u"the file holds more than one JSON value", position + 1);
    }
    return {};
  }
  const JsonValue* mods = root.kind == JsonKind::object ? first_member(root, u"mods") : nullptr;
  if (!mods || mods->kind != JsonKind::array) {
    if (error) *error = u"mods.json: there is no \"mods\" list";
    return {};
  }

  // The ids taken, and for each patch file name (as matched) and disc the
  // first entry whose download would be saved under it: each entry is
  // judged by looking up its own keys, so a catalog of thousands of entries
  // reads in one pass.
  std::unordered_set<std::u16string> ids;
  std::unordered_map<std::u16string, std::size_t> patch_files;
  for (const JsonValue& item : mods->items) {
    if (item.kind != JsonKind::object) continue;
    CatalogEntry entry;
    entry.id = trim(json_string_member(item, u"id", u""));
    if (entry.id.empty()) continue;
    if (!is_plain_mod_id(entry.id)) {
      if (dropped) {
        dropped->push_back(format(u"mods.json: the entry \"%ls\" is left out: an id must be one plain name",
                                  printable(entry.id)));
      }
      continue;
    }
    entry.name = json_string_member(item, u"name", entry.id);
    entry.version = json_string_member(item, u"version", u"");
    entry.author = json_string_member(item, u"author", u"");
    entry.description = json_string_member(item, u"description", u"");
    entry.disc_ids = read_disc_ids(item);
    entry.is_patch = to_lower(json_string_member(item, u"kind", u"")) == u"patch";
    entry.url = json_string_member(item, u"url", u"");
    entry.folder = json_string_member(item, u"folder", u"");
    if (const JsonValue* release = first_member(item, u"release"); release && release->kind == JsonKind::object) {
      entry.owner = json_string_member(*release, u"owner", u"");
      entry.repo = json_string_member(*release, u"repo", u"");
      entry.asset = json_string_member(*release, u"asset", u"");
      entry.file = json_string_member(*release, u"file", u"");
    }
    entry.sha256 = json_string_member(item, u"sha256", u"");
    if (entry.disc_ids.empty()) continue;
    // Rows are found, toggled and saved by id: a second entry with an id
    // would act for the first one.
    if (ids.count(entry.id) != 0) {
      if (dropped) {
        dropped->push_back(format(u"mods.json: the entry \"%ls\" is left out: an entry before it has that id",
                                  printable(entry.id)));
      }
      continue;
    }
    // A patch is saved under its name: two names that make one file name
    // would have the later download take the earlier one's file.
    // Entries for other discs never meet in one project's patches folder.
    std::vector<std::u16string> file_keys;
    if (entry.is_patch) {
      const std::u16string key = patch_file_key(entry);
      std::size_t first = catalog.size();
      for (const std::u16string& disc : entry.disc_ids) {
        file_keys.push_back(key + u'\n' + to_lower(disc));
        const auto found = patch_files.find(file_keys.back());
        if (found != patch_files.end()) first = std::min(first, found->second);
      }
      if (first < catalog.size()) {
        if (dropped) {
          dropped->push_back(format(u"mods.json: the entry \"%ls\" is left out: its patch file would have the "
                                    u"name of the patch file of \"%ls\"",
                                    printable(entry.id), printable(catalog[first].id)));
        }
        continue;
      }
    }
    ids.insert(entry.id);
    for (std::u16string& key : file_keys) patch_files.emplace(std::move(key), catalog.size());
    catalog.push_back(std::move(entry));
  }
  return catalog;
}

}  // namespace kvl
