// Local mods: folders inside the project's mods folder, each with a mod.txt
// naming it and its discs, a disc/ tree of replacement files and optional
// Gecko code files. scan_mod_folders lists them; nothing is kept between scans.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

struct ModInfo {
  std::u16string id;  // the folder's name
  std::filesystem::path folder;
  std::u16string name;
  std::u16string version;
  std::u16string author;
  std::u16string description;
  std::vector<std::u16string> disc_ids;  // trimmed, none empty
  std::vector<std::u16string> files;     // below disc/, "/" separators, sorted by code unit
  std::vector<std::u16string> gecko;     // code files relative to the folder, all safe

  // Disc IDs compare ignoring the case of A-Z.
  bool lists_disc(std::u16string_view disc_id) const;
};

// One mod folder per valid mod.txt, ordered by lower-cased folder name. Disc
// files whose relative path holds a control character (a line break would
// forge a manifest line) or is not UTF-8 (the manifest would name another
// file) are left out and named in *skipped.
std::vector<ModInfo> scan_mod_folders(const std::filesystem::path& mods_folder,
                                      std::vector<std::u16string>* skipped = nullptr);

// Clears and fills name, version, author, description, disc_ids and gecko;
// true when the text gives a name or a disc ID. False for a null record.
bool parse_mod_txt(std::u16string_view text, ModInfo* info);

// Not empty, no root name or root directory, no ".." component ("\" and "/"
// both separate).
bool is_safe_relative_path(std::u16string_view path);

// True when the text holds U+0000-U+001F or U+007F.
bool has_control_character(std::u16string_view text);

}  // namespace kvl
