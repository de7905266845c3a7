// A project root and the game chosen in it. kvl::Project builds every path of
// the root and of the game folder; the free tests tell a package folder, a
// project root and a game folder apart. Nothing here creates a file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/game_table.h"
#include "project/project_status.h"

namespace kvl {

// Each answers false when the file system reports any error.
bool is_package_folder(const std::filesystem::path& folder);
bool has_game_folder(const std::filesystem::path& root, std::u16string_view folder);
bool is_project_root(const std::filesystem::path& root);

std::u16string default_game_folder();

// A game name becomes a path component under the root, and it may come from a
// hand-edited settings.ini: only one plain folder name is accepted as such.
bool is_plain_folder_name(std::u16string_view name);

// The five recompiler tables every game folder holds under "recomp".
inline constexpr const char16_t* kRecompTables[] = {u"hle.txt", u"idle.txt", u"names.txt",
                                                    u"patches.txt", u"special_calls.txt"};

struct Project {
  // Chooses the game from the requested one by the rule in project.cpp.
  Project(std::filesystem::path root_folder, std::u16string_view requested_game);

  std::filesystem::path root;
  std::u16string game;
  Sha1Cache dol_cache;

  std::filesystem::path game_dir() const;
  std::filesystem::path cmake_lists_path() const;
  std::filesystem::path disc_dir() const;
  std::filesystem::path main_dol_path() const;
  std::filesystem::path disc_manifest_path() const;
  std::filesystem::path build_dir() const;
  std::filesystem::path game_exe_path() const;
  std::filesystem::path mods_code_stamp_path() const;
  std::filesystem::path controls_path() const;
  std::filesystem::path saves_dir() const;
  std::filesystem::path symbols_path() const;
  std::filesystem::path extract_script_path() const;
  std::filesystem::path covers_dir() const;
  std::filesystem::path mods_dir() const;

  bool has_sources() const;
  bool is_ready() const;

  // Read from the game's CMakeLists.txt on every call, with built-in fallbacks.
  std::u16string expected_dol_sha1() const;
  std::u16string disc_id() const;
  std::u16string title() const;

  // These update dol_cache.
  DolCheck check_dol();
  ProjectStatus status();
};

}  // namespace kvl
