// The Mods page's list for one disc: the catalog entries that name it, the
// local mod folders for it and the project's disc patch files, merged into
// rows, with the applied choice and the choice switched on in the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mods/mod_catalog.h"
#include "mods/mod_folders.h"

namespace kvl {

struct ModEntry {
  std::u16string id;
  std::u16string name;
  std::u16string version;
  std::u16string author;
  std::u16string description;
  std::vector<std::u16string> disc_ids;  // the catalog entry's; empty otherwise
  bool is_patch = false;
  bool local = false;       // the folder or patch file is in the project
  bool in_catalog = false;
  std::uint64_t catalog_index = 0;  // into the whole catalog
  ModInfo info;                     // the local folder's record
  std::filesystem::path patch_file;
};

struct ModList {
  std::vector<CatalogEntry> catalog;
  std::vector<ModEntry> entries;
  std::vector<std::u16string> applied_ids;   // mods only, in order
  std::vector<std::u16string> selected_ids;  // mods only, in order
  std::u16string applied_patch_id;
  std::u16string selected_patch_id;

  // The first row with the id. A patch row and a mod folder of the player's
  // may share an id: the choices are kept per kind, so they are looked up
  // per kind (find_mod for the mod ids, find_patch for the patch id).
  ModEntry* find(std::u16string_view id);
  const ModEntry* find(std::u16string_view id) const;
  ModEntry* find_mod(std::u16string_view id);
  const ModEntry* find_mod(std::u16string_view id) const;
  ModEntry* find_patch(std::u16string_view id);
  const ModEntry* find_patch(std::u16string_view id) const;
  bool can_enable(std::u16string_view id) const;
  bool can_enable(const ModEntry& row) const;
  // The number of rows, at most 10.
  std::size_t shown_rows() const;
  bool is_on(std::u16string_view id) const;
  bool is_on(const ModEntry& row) const;
  void toggle(std::u16string_view id);
  // Acts on the choice of the row's own kind.
  void toggle(const ModEntry& row);
  void commit();
  void revert();
  void clear();
  // The three sample rows of a render check and their applied choice.
  void fill_demo();
};

// The base when no row has it, else base-2, base-3, ... the first free one.
std::u16string unique_entry_id(const std::vector<ModEntry>& rows, std::u16string_view base);

// How strongly a ".xdelta" file belongs to the row or entry with that id and
// name, letter case ignored and the characters a file name cannot hold taken
// as the "_" they are saved as: 0 not at all; "<id>.xdelta" or
// "<name>.xdelta" most; "<name>-…" (a download's "<name>-<tag>.xdelta") by
// the length of the name, so that "Pack-Lite-1.0.xdelta" is Pack-Lite's
// before it is Pack's.
std::size_t patch_file_claim(std::u16string_view id, std::u16string_view name, const std::filesystem::path& file);
bool patch_file_matches(std::u16string_view id, std::u16string_view name, const std::filesystem::path& file);

// The patch row that claims the file most strongly (the first of equals);
// npos when none does.
std::size_t claiming_patch_row(const std::vector<ModEntry>& rows, const std::filesystem::path& file);

// The catalog's patch entry for the disc that claims the file most strongly
// (the first of equals); npos when no entry for that disc claims it. The
// entries of other discs have no say: region twins share one name.
std::size_t catalog_patch_owner(const std::vector<CatalogEntry>& catalog, const std::filesystem::path& file,
                                std::u16string_view disc_id);

// Patch entries or rows by the names that claim a file, as
// patch_file_claim judges: the strongest claimer of a file is found in time
// by the file name's length, however many entries there are. Added in
// ascending index order, the first of equals wins.
class PatchClaimIndex {
 public:
  PatchClaimIndex() = default;
  // An index that keeps only the names that can claim one of `files` (the
  // only ones it will be asked about): adding an entry then costs no
  // allocation unless it claims one of them.
  explicit PatchClaimIndex(const std::vector<std::filesystem::path>& files);
  void add(std::size_t index, std::u16string_view id, std::u16string_view name);
  // The index that claims the file most strongly; npos when none does.
  std::size_t owner(const std::filesystem::path& file) const;

 private:
  void keep(std::unordered_map<std::u16string, std::size_t>& keys, std::size_t index);

  std::unordered_map<std::u16string, std::size_t> whole_;   // "<id>.xdelta", "<name>.xdelta"
  std::unordered_map<std::u16string, std::size_t> prefix_;  // "<name>", before a "-"
  bool only_wanted_ = false;
  std::unordered_map<std::u16string, std::size_t> wanted_;  // the keys the files can be claimed by
  std::u16string key_;                                      // scratch, reused by add
};

// A patch row for a file no row claims: "patch:<file name>" made unique.
ModEntry make_patch_row(const std::vector<ModEntry>& rows, const std::filesystem::path& file);

// The folder of the patches folder that holds the patches downloaded for
// one disc: the disc ID with A-Z in upper case, made a plain file name. The
// games of one project folder share its patches folder, and region twins of
// a patch share one name: a file saved for one disc never meets another
// disc's entry there.
std::filesystem::path disc_patches_folder(const std::filesystem::path& patches_folder, std::u16string_view disc_id);

// The rows for one disc, in catalog, mod folder and patch file order.
// Disc files skipped by the folder scan are named in *skipped. The patch
// files are those of the disc's own folder (disc_patches_folder) and those
// directly in the patches folder. Of the latter, a file that an entry of
// another disc claims as well (a region twin's download saved without the
// disc's folder) stands for this disc's entry only when `made_from_disc`
// names it (the patch applied for this disc); otherwise which disc it was
// made from is unknown and it is not listed.
std::vector<ModEntry> scan_mods(const std::vector<CatalogEntry>& catalog, const std::filesystem::path& mods_folder,
                                const std::filesystem::path& patches_folder, std::u16string_view disc_id,
                                std::vector<std::u16string>* skipped = nullptr,
                                const std::vector<std::filesystem::path>& made_from_disc = {});

}  // namespace kvl
