/*
 * ModList keeps the rows shown for one disc, the catalog they came from, a selection being edited
 * (any number of mod ids, at most one patch id) and the choice last applied. toggle edits the
 * selection, commit copies it to the applied choice and revert copies it back. scan_mods builds
 * the rows from the disc's catalog entries, then local mod folders merged by id, then patch files
 * from the patches folder and the disc's own folder. Each patch file goes to the catalog patch
 * whose name claims it most, or gets a row of its own; PatchClaimIndex answers by hash lookups
 * what patch_file_claim ranks one entry at a time.
 */
#include "mods/mod_list.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "core/platform.h"
#include "core/text.h"
#include "mods/mod_install.h"

namespace kvl {
namespace fs = std::filesystem;

// The first row with the id, whether it is a mod or a patch.
ModEntry* ModList::find(std::u16string_view id) {
  for (ModEntry& e : entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

const ModEntry* ModList::find(std::u16string_view id) const {
  for (const ModEntry& e : entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

namespace {

template <typename Rows>
auto find_kind(Rows& rows, std::u16string_view id, bool patch) -> decltype(&rows.front()) {
  for (auto& e : rows) {
    if (e.id == id && e.is_patch == patch) return &e;
  }
  return nullptr;
}

}  // namespace

ModEntry* ModList::find_mod(std::u16string_view id) { return find_kind(entries, id, false); }
const ModEntry* ModList::find_mod(std::u16string_view id) const { return find_kind(entries, id, false); }
ModEntry* ModList::find_patch(std::u16string_view id) { return find_kind(entries, id, true); }
const ModEntry* ModList::find_patch(std::u16string_view id) const { return find_kind(entries, id, true); }

bool ModList::can_enable(std::u16string_view id) const {
  const ModEntry* e = find(id);
  return e && can_enable(*e);
}

// A local row has its files already. A catalog-only row needs somewhere to download from: a url,
// or a release owner and repo. An index past the catalog's end gives false.
bool ModList::can_enable(const ModEntry& row) const {
  if (row.local) return true;
  if (!row.in_catalog || row.catalog_index >= catalog.size()) return false;
  const CatalogEntry& c = catalog[row.catalog_index];
  if (!c.url.empty()) return true;
  return !c.owner.empty() && !c.repo.empty();
}

std::size_t ModList::shown_rows() const { return std::min<std::size_t>(entries.size(), 10); }

bool ModList::is_on(std::u16string_view id) const {
  const ModEntry* e = find(id);
  if (e) return is_on(*e);
  // With no row only the mod selection is consulted, so an id still selected after its row went
  // away reads as on.
  return std::find(selected_ids.begin(), selected_ids.end(), id) != selected_ids.end();
}

bool ModList::is_on(const ModEntry& row) const {
  if (row.is_patch) return selected_patch_id == row.id;
  return std::find(selected_ids.begin(), selected_ids.end(), row.id) != selected_ids.end();
}

void ModList::toggle(std::u16string_view id) {
  if (const ModEntry* e = find(id)) toggle(*e);
}

void ModList::toggle(const ModEntry& row) {
  if (!can_enable(row)) return;
  const std::u16string id = row.id;  // the row may be an element of entries
  // Selecting a patch replaces any other, and selecting the selected one leaves none; mods keep
  // the order they were turned on in.
  if (row.is_patch) {
    if (selected_patch_id == id) {
      selected_patch_id.clear();
    } else {
      selected_patch_id = id;
    }
    return;
  }
  auto it = std::find(selected_ids.begin(), selected_ids.end(), id);
  if (it != selected_ids.end()) {
    selected_ids.erase(it);
  } else {
    selected_ids.push_back(id);
  }
}

void ModList::commit() {
  applied_ids = selected_ids;
  applied_patch_id = selected_patch_id;
}

void ModList::revert() {
  selected_ids = applied_ids;
  selected_patch_id = applied_patch_id;
}

void ModList::clear() {
  entries.clear();
  applied_ids.clear();
  selected_ids.clear();
  applied_patch_id.clear();
  selected_patch_id.clear();
  catalog.clear();
}

// The rows are local and in the catalog, all for one disc; only the applied choice is set, and the
// selection stays as clear left it.
void ModList::fill_demo() {
  clear();
  auto row = [](const char16_t* id, const char16_t* name, const char16_t* version, const char16_t* author,
                const char16_t* description, bool is_patch, const char16_t* patch_file) {
    ModEntry e;
    e.id = id;
    e.name = name;
    e.version = version;
    e.author = author;
    e.description = description;
    e.disc_ids = {u"g4kjqz"};
    e.is_patch = is_patch;
    e.local = true;
    e.in_catalog = true;
    e.patch_file = to_path(patch_file);
    return e;
  };
  entries.push_back(row(u"ssf4", u"SSF4", u"2.1.0", u"SSF4 team",
                        u"Super Skarnfall 4: rebalanced characters, new stages and menus.", true,
                        u"SSF4-2.1.0.xdelta"));
  entries.push_back(row(u"retuned-opening", u"Retuned Opening", u"1.0", u"example",
                        u"Swaps the banner in the opening movie.", false, u""));
  entries.push_back(row(u"alt-colours", u"Alternate Colours", u"0.9", u"example",
                        u"Alternate costumes for the whole roster.", false, u""));
  applied_ids = {u"retuned-opening"};
  applied_patch_id = u"ssf4";
}

// "a" when free, else "a-2", "a-3" and on, each try a pass over the rows.
std::u16string unique_entry_id(const std::vector<ModEntry>& rows, std::u16string_view base) {
  auto taken = [&rows](std::u16string_view id) {
    return std::any_of(rows.begin(), rows.end(), [id](const ModEntry& e) { return e.id == id; });
  };
  if (!taken(base)) return std::u16string(base);
  for (unsigned long long n = 2;; ++n) {
    std::u16string id = std::u16string(base) + u"-" + format(u"%llu", n);
    if (!taken(id)) return id;
  }
}

// 0 is no claim; more is a stronger one. A whole match (id or name plus ".xdelta") ranks
// file_name.size() + 1, above any name followed by "-", which ranks that name's length plus one.
// For name "SSF4", "SSF4-2.1.0.xdelta" lowers to "ssf4-2.1.0.xdelta" and ranks 5, while an entry
// named "SSF4-2.1.0" ranks 18 on it.
std::size_t patch_file_claim(std::u16string_view id, std::u16string_view name, const fs::path& file) {
  // Both sides in the form the download names its file (patch_file_name): a
  // name holding ":" or "?" claims the file its own download wrote.
  const std::u16string file_name = to_lower(file_name_characters(path_text(file.filename())));
  if (!ends_with_ci(file_name, u".xdelta")) return 0;
  const std::u16string lower_id = to_lower(file_name_characters(id));
  const std::u16string lower_name = to_lower(file_name_characters(name));
  if (file_name == lower_id + u".xdelta" || file_name == lower_name + u".xdelta") return file_name.size() + 1;
  return file_name.starts_with(lower_name + u"-") ? lower_name.size() + 1 : 0;
}

bool patch_file_matches(std::u16string_view id, std::u16string_view name, const fs::path& file) {
  return patch_file_claim(id, name, file) != 0;
}

std::size_t claiming_patch_row(const std::vector<ModEntry>& rows, const fs::path& file) {
  // Strictly greater keeps the earlier row on a tie; npos when no row claims the file.
  std::size_t best = std::string::npos, best_claim = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].is_patch) continue;
    const std::size_t claim = patch_file_claim(rows[i].id, rows[i].name, file);
    if (claim > best_claim) {
      best = i;
      best_claim = claim;
    }
  }
  return best;
}

std::size_t catalog_patch_owner(const std::vector<CatalogEntry>& catalog, const fs::path& file,
                                std::u16string_view disc_id) {
  std::size_t owner = std::string::npos, owner_claim = 0;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const CatalogEntry& c = catalog[i];
    // Only patch entries listing the disc compete; an empty name falls back to the id, as a row's
    // name does in scan_mods.
    if (!c.is_patch || !c.lists_disc(disc_id)) continue;
    const std::size_t claim = patch_file_claim(c.id, c.name.empty() ? c.id : c.name, file);
    if (claim > owner_claim) {
      owner = i;
      owner_claim = claim;
    }
  }
  return owner;
}

namespace {

// A file name or catalog name in the form claims compare: what a file name
// cannot hold as "_", A-Z lowered.
void claim_form(std::u16string_view text, std::u16string& out) {
  // out's earlier text is replaced, and only A-Z are lowered.
  out.assign(text);
  for (char16_t& c : out) {
    if (c < 0x20 || c == 0x7F || std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos) {
      c = u'_';
    } else if (c >= u'A' && c <= u'Z') {
      c = char16_t(c - u'A' + u'a');
    }
  }
}

// Each name before a "-" of a file name, longest first.
template <typename Fn>
void for_each_prefix(const std::u16string& file_name, Fn&& fn) {
  // For "a-b-c.xdelta" this gives "a-b" then "a"; a leading "-" gives an empty name last, and fn
  // returning true stops the walk.
  for (std::size_t dash = file_name.rfind(u'-'); dash != std::u16string::npos;
       dash = dash == 0 ? std::u16string::npos : file_name.rfind(u'-', dash - 1)) {
    if (fn(std::u16string_view(file_name).substr(0, dash))) return;
  }
}

}  // namespace

// wanted_ gets each file's claim-form name and every name before one of its dashes, so add keeps
// only keys some listed file can match.
PatchClaimIndex::PatchClaimIndex(const std::vector<fs::path>& files) : only_wanted_(true) {
  std::u16string file_name;
  for (const fs::path& file : files) {
    claim_form(path_text(file.filename()), file_name);
    if (!ends_with_ci(file_name, u".xdelta")) continue;
    wanted_.emplace(file_name, 0);
    for_each_prefix(file_name, [this](std::u16string_view prefix) {
      wanted_.emplace(std::u16string(prefix), 0);
      return false;
    });
  }
}

// emplace leaves a present key alone, so of two entries with one name the earlier keeps it, as the
// ties in claiming_patch_row and catalog_patch_owner do.
void PatchClaimIndex::keep(std::unordered_map<std::u16string, std::size_t>& keys, std::size_t index) {
  if (only_wanted_ && wanted_.find(key_) == wanted_.end()) return;
  keys.emplace(key_, index);
}

void PatchClaimIndex::add(std::size_t index, std::u16string_view id, std::u16string_view name) {
  // key_ is reused scratch. The id claims only as a whole name, while the name claims both before
  // a "-" (prefix_) and whole (whole_), as in patch_file_claim.
  claim_form(id, key_);
  key_ += u".xdelta";
  keep(whole_, index);
  claim_form(name, key_);
  keep(prefix_, index);
  key_ += u".xdelta";
  keep(whole_, index);
}

std::size_t PatchClaimIndex::owner(const fs::path& file) const {
  std::u16string file_name;
  claim_form(path_text(file.filename()), file_name);
  if (!ends_with_ci(file_name, u".xdelta")) return std::string::npos;
  // A whole name claims more than any name before a "-", and of those the
  // longest claims most.
  if (const auto whole = whole_.find(file_name); whole != whole_.end()) return whole->second;
  std::size_t found = std::string::npos;
  // Names come longest first and the walk stops at the first indexed one: with entries "SSF4" and
  // "SSF4-Beta", "ssf4-beta-1.xdelta" goes to "SSF4-Beta".
  for_each_prefix(file_name, [this, &found](std::u16string_view prefix) {
    const auto named = prefix_.find(std::u16string(prefix));
    if (named != prefix_.end()) found = named->second;
    return found != std::string::npos;
  });
  return found;
}

ModEntry make_patch_row(const std::vector<ModEntry>& rows, const fs::path& file) {
  ModEntry e;
  // "foo.xdelta" gives the id "patch:foo.xdelta" ("-2" and up appended when taken) and the name
  // "foo".
  e.id = unique_entry_id(rows, u"patch:" + path_text(file.filename()));
  e.name = path_text(file.stem());
  e.is_patch = true;
  e.local = true;
  e.patch_file = file;
  return e;
}

fs::path disc_patches_folder(const fs::path& patches_folder, std::u16string_view disc_id) {
  // Only a-z are raised, so "g4kjqz" and "G4KJQZ" share the folder "G4KJQZ", matching lists_disc;
  // the result is then made one file name.
  std::u16string name(disc_id);
  for (char16_t& c : name) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  }
  return patches_folder / to_path(safe_file_name(name));
}

namespace {

std::vector<fs::path> list_patch_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // A missing or unreadable folder gives no files.
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // is_regular_file follows links, so a link to a patch file is listed.
    if (!it->is_regular_file(type_ec) || type_ec) continue;
    if (!ends_with_ci(path_text(it->path().filename()), u".xdelta")) continue;
    // An empty file is no patch (a copy cut short by an older launcher).
    std::error_code size_ec;
    if (it->file_size(size_ec) == 0 || size_ec) continue;
    files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool names_file(const std::vector<fs::path>& files, const fs::path& file) {
  for (const fs::path& f : files) {
    if (f.empty()) continue;
    std::error_code ec;
    // equivalent finds one file under two spellings; when it fails, as for a missing path, equal
    // paths still match lexically.
    if (fs::equivalent(f, file, ec) && !ec) return true;
    if (f.lexically_normal() == file.lexically_normal()) return true;
  }
  return false;
}

// "patch:<file name>" rows for files no row claims, made unique against the
// ids already taken without a pass over the rows per file.
class RowIds {
 public:
  // Only an id that starts with "patch:" can be one of these.
  explicit RowIds(const std::vector<ModEntry>& rows) {
    for (const ModEntry& e : rows) {
      if (e.id.starts_with(u"patch:")) taken_.insert(e.id);
    }
  }
  ModEntry patch_row(const fs::path& file) {
    ModEntry e;
    const std::u16string base = u"patch:" + path_text(file.filename());
    e.id = base;
    // Numbered as unique_entry_id does; new ids join taken_, so a shared and a disc-folder
    // "x.xdelta" become "patch:x.xdelta" and "patch:x.xdelta-2".
    for (unsigned long long n = 2; taken_.count(e.id) != 0; ++n) e.id = base + u"-" + format(u"%llu", n);
    taken_.insert(e.id);
    e.name = path_text(file.stem());
    e.is_patch = true;
    e.local = true;
    e.patch_file = file;
    return e;
  }

 private:
  std::unordered_set<std::u16string> taken_;
};

}  // namespace

std::vector<ModEntry> scan_mods(const std::vector<CatalogEntry>& catalog, const fs::path& mods_folder,
                                const fs::path& patches_folder, std::u16string_view disc_id,
                                std::vector<std::u16string>* skipped, const std::vector<fs::path>& made_from_disc) {
  // The files directly in the patches folder come first, so that where both
  // hold a file for one row, the disc's own folder's is the row's.
  const std::vector<fs::path> shared_files = list_patch_files(patches_folder);
  const std::vector<fs::path> disc_files = list_patch_files(disc_patches_folder(patches_folder, disc_id));
  std::vector<fs::path> files = shared_files;
  files.insert(files.end(), disc_files.begin(), disc_files.end());

  std::vector<ModEntry> rows;
  rows.reserve(catalog.size());
  // The patch entries of this disc by the names that claim one of the files,
  // with their rows, and those of other discs, whose claims only keep a file
  // of the shared folder out.
  PatchClaimIndex this_disc(files), other_discs(shared_files);
  std::unordered_map<std::size_t, std::size_t> row_of_entry;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const CatalogEntry& c = catalog[i];
    const bool listed = c.lists_disc(disc_id);
    // With no files no claims are indexed and no row gets a file.
    if (c.is_patch && !files.empty()) {
      // Other discs' entries are indexed against the shared files only, the only ones their claims
      // can keep out.
      PatchClaimIndex& index = listed ? this_disc : other_discs;
      index.add(i, c.id, c.name.empty() ? c.id : c.name);
    }
    if (!listed) continue;
    ModEntry e;
    e.id = c.id;
    e.name = c.name.empty() ? c.id : c.name;
    e.version = c.version;
    e.author = c.author;
    e.description = c.description;
    e.disc_ids = c.disc_ids;
    e.is_patch = c.is_patch;
    e.in_catalog = true;
    e.catalog_index = i;
    // row_of_entry ties a listed patch entry to its row for place.
    if (c.is_patch && !files.empty()) row_of_entry.emplace(i, rows.size());
    rows.push_back(std::move(e));
  }

  std::unordered_map<std::u16string, std::size_t> mod_rows;  // the first mod row of an id
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Only mod rows, so a local folder with a patch entry's id gets a row of its own.
    if (!rows[i].is_patch) mod_rows.emplace(rows[i].id, i);
  }
  for (ModInfo& info : scan_mod_folders(mods_folder, skipped)) {
    if (!info.lists_disc(disc_id)) continue;
    // A folder with a catalog mod's id fills that row, marking it local and putting its non-empty
    // fields over the catalog's; any other folder adds a row with only its id before the same
    // filling.
    auto [found, fresh] = mod_rows.emplace(info.id, rows.size());
    if (fresh) {
      ModEntry e;
      e.id = info.id;
      rows.push_back(std::move(e));
    }
    ModEntry& row = rows[found->second];
    row.local = true;
    if (!info.name.empty()) row.name = info.name;
    if (!info.version.empty()) row.version = info.version;
    if (!info.author.empty()) row.author = info.author;
    if (!info.description.empty()) row.description = info.description;
    // info is moved only after its fields were copied to the row.
    row.info = std::move(info);
  }

  // Built at the first unclaimed file, when every catalog and mod row exists; afterwards it counts
  // the ids it hands out.
  std::optional<RowIds> ids;
  auto place = [&](const fs::path& file, bool in_disc_folder) {
    const std::size_t owner = this_disc.owner(file);
    // Only an entry of this disc owns a file; one that another disc's entry
    // claims (a region twin of the same name) is that disc's, unless it
    // lies in this disc's own folder or is known to be made from this disc.
    if (!in_disc_folder && other_discs.owner(file) != std::string::npos && !names_file(made_from_disc, file)) return;
    if (owner != std::string::npos) {
      if (const auto row = row_of_entry.find(owner); row != row_of_entry.end()) {
        ModEntry& e = rows[row->second];
        e.local = true;
        // Disc-folder files are placed after shared ones, so they replace a shared file for the
        // same entry.
        e.patch_file = file;
        return;
      }
    }
    if (!ids) ids.emplace(rows);
    // A file no entry of this disc claims, and that is not kept out, gets a row of its own.
    rows.push_back(ids->patch_row(file));
  };
  for (const fs::path& file : shared_files) place(file, false);
  for (const fs::path& file : disc_files) place(file, true);
  return rows;
}

}  // namespace kvl
