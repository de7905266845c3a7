// The tool PATH: one ordered, de-duplicated list of existing folders (the
// launcher's tools folder and its known subfolders first, then PATH, then
// the Windows-only places), cached under one mutex and handed to every child
// as its PATH with PYTHONUTF8=1. Tool lookups search it.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "project/tool_places.h"

namespace kvl {

// <launcher folder>/tools; not tested for existence.
std::filesystem::path tools_dir();

// The file name of a tool on this system ("cmake" -> "cmake" + exe_suffix).
std::u16string tool_file_name(std::u16string_view tool);

// Folders are carried as paths, never as wide text: a folder whose name is
// not UTF-8 would otherwise be changed on its way and then dropped as missing.
struct PathSet {
  std::vector<std::filesystem::path> folders;
  std::set<std::filesystem::path::string_type> seen;

  // Added when absolute, an existing directory and not seen before.
  void add_folder(const std::filesystem::path& folder);
  // A list split at the path-list separator, pieces taken unchanged: wide
  // text (the registry's lists) or the file system's own bytes (PATH).
  void add_list(std::u16string_view list);
  void add_native_list(std::string_view list);
  // The list in the file system's own bytes, as children get it.
  std::string native() const;
  // The list for showing; names that are not UTF-8 show U+FFFD.
  std::u16string text() const;
};

// Appends every folder at or below `folder`, at most `depth` levels down,
// that holds one of the known tool files; a tool folder is not searched further.
void find_tool_folders(const std::filesystem::path& folder, int depth,
                       std::vector<std::filesystem::path>& found);

struct ToolPathSources {
  std::filesystem::path tools;
  std::string process_path;  // the PATH variable's own bytes
  SystemToolPlaces places;
};

// The launcher's own sources: tools_dir(), the PATH variable, the system places.
ToolPathSources current_tool_path_sources();
// The list in the file system's own bytes, separated by the path-list separator.
std::string build_tool_path(const ToolPathSources& sources);
std::string build_tool_path();

// Start-up only, before any thread runs: builds, caches and also sets the
// launcher's own PATH and PYTHONUTF8.
void apply_tool_environment();
// Rebuilds the cache after tools were installed; children started afterwards
// get the new list (the launcher's own environment is left alone, since
// other threads may be running).
void refresh_tool_environment();
// A copy of the cached list (bytes, as build_tool_path), built first when empty.
std::string tool_path();

// A child's environment made from `base` ("NAME=value" entries): PATH
// replaced by the cached tool PATH (when built), PYTHONUTF8=1 and
// GIT_TERMINAL_PROMPT=0 (git fails instead of asking the terminal for
// credentials, which would hold the job until it is cancelled). Building
// the cache installs this as core's child environment provider, so every
// spawn gets it.
std::vector<std::string> tool_environment(const std::vector<std::string>& base);

// A name holding "/" or "\" is a path, taken as it is when it names a
// program file. Otherwise the first folder of the tool PATH holding a
// program file of that name wins; empty when none does. A program file is a
// regular file the system would start (is_executable_file): a file without
// the execute permission earlier on PATH does not hide the real tool. The
// result is a path because the folder's name need not be UTF-8 (a package
// unpacked there).
std::filesystem::path find_tool(std::u16string_view name);
// The same, also passing over files that `usable` refuses.
std::filesystem::path find_tool_if(std::u16string_view name,
                                   const std::function<bool(const std::filesystem::path&)>& usable);
std::filesystem::path find_first_tool(const std::vector<std::u16string>& names, std::u16string_view fallback);
std::filesystem::path find_curl();

// The first folder that holds an SDL2 CMake package, or empty.
std::filesystem::path find_sdl2_prefix();
std::filesystem::path find_sdl2_prefix(const std::filesystem::path& tools,
                                       const std::filesystem::path& per_user);

}  // namespace kvl
