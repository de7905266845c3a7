// mods.json, the optional catalog of mods and disc patches the launcher can
// offer and download: where it is found, how it is read into CatalogEntry
// records, and which disc an entry is for. Nothing is cached between reads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

struct CatalogEntry {
  std::u16string id;  // never empty; a plain name (see is_plain_mod_id)
  std::u16string name;
  std::u16string version;
  std::u16string author;
  std::u16string description;
  std::vector<std::u16string> disc_ids;  // as written; never empty
  bool is_patch = false;
  std::u16string owner;  // release repository (may be empty)
  std::u16string repo;
  std::u16string asset;
  std::u16string file;    // a patch's file inside the downloaded archive
  std::u16string url;     // direct download address
  std::u16string folder;  // a mod's folder inside the downloaded archive
  std::u16string sha256;  // expected digest of the download; empty: not checked

  // Disc IDs compare ignoring the case of A-Z; no trimming.
  bool lists_disc(std::u16string_view disc_id) const;
  bool operator==(const CatalogEntry&) const = default;
};

// An id becomes a folder under mods/ that a download deletes and rewrites, so
// only one plain name is taken: ASCII letters and digits, ".", "_", "-" and
// blanks, not starting with "." (which also rules out "." and "..").
bool is_plain_mod_id(std::u16string_view id);

// The share folder's mods.json, else the launcher folder's (or its "launcher"
// sub-folder's), else its parent's; empty when there is none. Higher folders
// are not searched: anyone may write there.
std::filesystem::path find_mods_json();
std::filesystem::path find_mods_json(const std::filesystem::path& share,
                                     const std::filesystem::path& launcher_folder);

// Empty on any failure, with *error (cleared first) saying why. Entries
// dropped for an id that is not a plain name are named in *dropped.
std::vector<CatalogEntry> read_mods_json(const std::filesystem::path& path, std::u16string* error,
                                         std::vector<std::u16string>* dropped = nullptr);
std::vector<CatalogEntry> parse_mods_json(std::u16string_view text, std::u16string* error,
                                          std::vector<std::u16string>* dropped = nullptr);

}  // namespace kvl
