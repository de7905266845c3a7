// Places outside the tool PATH's portable sources that only the Windows build
// consults: the registry "Path" values, the WinGet packages folder, fixed
// program folders, the system's own curl and git. The POSIX build answers
// empty for each, so every lookup there goes through PATH alone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

enum class RegistryRoot { CurrentUser, LocalMachine };

// The "Path" value of one key, expanded when of the expandable kind; empty
// when the key or the value cannot be read.
std::u16string read_registry_path(RegistryRoot root, std::u16string_view subkey);

struct SystemToolPlaces {
  std::u16string user_path;              // registry lists, ";"-separated
  std::u16string machine_path;
  std::filesystem::path winget_packages;  // searched three levels deep
  std::vector<std::filesystem::path> program_folders;  // added when they exist
};

SystemToolPlaces system_tool_places();

// Fixed full paths tried before a tool ("curl", "git") is searched on the
// tool PATH.
std::vector<std::u16string> system_tool_candidates(std::u16string_view tool);

// The per-user folder under which SDL2-* installations for the game build
// live; empty when there is none.
std::filesystem::path per_user_recompiler_dir();

}  // namespace kvl
