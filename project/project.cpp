/*
 * Recognises package folders and project roots on disk, picks which game folder a project uses,
 * and derives every path of that game from the root and the chosen game. The Project constructor
 * fixes the game once; each path and readiness check then follows from root and game.
 */
#include "project/project.h"

#include "core/platform.h"
#include "project/project_fs.h"

namespace kvl {

bool is_package_folder(const fs::path& folder) {
  return is_regular_file_quiet(folder / "dolforge" / "CMakeLists.txt") &&
         is_regular_file_quiet(folder / "tools" / "extract_disc.py");
}

// Only a folder holding a CMakeLists.txt counts as a game folder.
bool has_game_folder(const fs::path& root, std::u16string_view folder) {
  return is_regular_file_quiet(root / to_path(folder) / "CMakeLists.txt");
}

// Game folders outside the game table do not make a root.
bool is_project_root(const fs::path& root) {
  if (!is_regular_file_quiet(root / "tools" / "extract_disc.py")) return false;
  for (const GameInfo& row : game_table()) {
    if (has_game_folder(root, row.folder)) return true;
  }
  return false;
}

std::u16string default_game_folder() { return game_table().front().folder; }

// Rejects names that are not exactly one folder level: empty, "." or "..", either slash, or NUL.
bool is_plain_folder_name(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    // ':' would make a drive-relative path on Windows.
    if (c == u'/' || c == u'\\' || c == u':' || c == 0) return false;
  }
  return true;
}

namespace {

bool in_game_table(std::u16string_view name) {
  for (const GameInfo& row : game_table()) {
    if (row.folder == name) return true;
  }
  return false;
}

// Order: a plain name in the game table wins even if its folder is absent; then a plain name whose
// folder exists; then the first table game present under root; then the plain name anyway; else
// the default. Example: requested "a/b" is not plain, so with no table game on disk the result is
// the first table row.
std::u16string choose_game(const fs::path& root, std::u16string_view requested) {
  // A name that is not one plain folder name is treated as no name at all.
  const bool usable = is_plain_folder_name(requested);
  if (usable && in_game_table(requested)) return std::u16string(requested);
  if (usable && has_game_folder(root, requested)) return std::u16string(requested);
  for (const GameInfo& row : game_table()) {
    if (has_game_folder(root, row.folder)) return row.folder;
  }
  if (usable) return std::u16string(requested);
  return default_game_folder();
}

}  // namespace

// choose_game is given the member root, into which root_folder has been moved.
Project::Project(fs::path root_folder, std::u16string_view requested_game)
    : root(std::move(root_folder)), game(choose_game(root, requested_game)) {}

fs::path Project::game_dir() const { return root / to_path(game); }
fs::path Project::cmake_lists_path() const { return game_dir() / "CMakeLists.txt"; }
fs::path Project::disc_dir() const { return game_dir() / "rom" / "disc"; }
fs::path Project::main_dol_path() const { return disc_dir() / "sys" / "main.dol"; }
fs::path Project::disc_manifest_path() const { return disc_dir() / "disc.manifest"; }
fs::path Project::build_dir() const { return game_dir() / "build"; }
fs::path Project::game_exe_path() const { return build_dir() / to_path(game + exe_suffix()); }
fs::path Project::mods_code_stamp_path() const { return build_dir() / "mods-code.stamp"; }
fs::path Project::controls_path() const { return game_dir() / "controls.txt"; }
fs::path Project::saves_dir() const { return game_dir() / "saves"; }
fs::path Project::symbols_path() const { return game_dir() / "analysis" / "symbols.txt"; }
fs::path Project::extract_script_path() const { return root / "tools" / "extract_disc.py"; }
fs::path Project::covers_dir() const { return root / "covers"; }
fs::path Project::mods_dir() const { return root / "mods"; }

// The game may have been chosen without its folder on disk, so this checks the folder again.
bool Project::has_sources() const {
  return is_regular_file_quiet(extract_script_path()) && has_game_folder(root, game);
}

// Ready also needs every recomp table under the game's recomp folder and dolforge's
// CMakeLists.txt; the first missing file ends the check.
bool Project::is_ready() const {
  if (!has_sources()) return false;
  for (const char16_t* table : kRecompTables) {
    if (!is_regular_file_quiet(game_dir() / "recomp" / to_path(table))) return false;
  }
  return is_regular_file_quiet(root / "dolforge" / "CMakeLists.txt");
}

}  // namespace kvl
