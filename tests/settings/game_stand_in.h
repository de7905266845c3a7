// A stand-in for the built game in the place where the project expects it:
// a small shell script that answers "--list-devices" the way a test needs.
#pragma once

#include <filesystem>
#include <string>

#include "core/game_table.h"
#include "core/platform.h"
#include "project/launcher_state.h"
#include "support/temp_dir.h"

namespace kvl::test {

// A project root in a temporary folder with the first game chosen.
inline Project temp_project(const TempDir& dir) {
  write_bytes(dir / to_path(game_table().front().folder) / "CMakeLists.txt", "project(game)\n");
  return Project(dir.path(), game_table().front().folder);
}

// Writes the script body (after "#!/bin/sh") as the game's executable.
inline void write_game(const Project& project, const std::string& body) {
  const std::filesystem::path exe = project.game_exe_path();
  write_bytes(exe, "#!/bin/sh\n" + body);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
}

}  // namespace kvl::test
