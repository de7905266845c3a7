// The steps of a game build: the tools package when an older one is
// installed, dtk fetched and run to write the symbol map when the game has
// none, CMake configured with Ninja, then ninja. build_plan makes every
// look-up on the UI thread; build_steps copies the plan into steps that run
// on the job's worker thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/job.h"
#include "project/project.h"

namespace kvl {

// What ensure_dtk does; tests hand in their own source.
using DtkFetcher = std::function<std::filesystem::path(Job& job, std::u16string* error)>;

// Tools and folders stay paths, and the arguments bytes, all the way to the
// children: the project often lies in the launcher's own folder, whose name
// need not be UTF-8.
struct BuildPlan {
  std::filesystem::path cmake;
  std::filesystem::path ninja;
  std::filesystem::path project_root;
  std::filesystem::path game_dir;
  std::filesystem::path build_dir;
  ProcessArgs configure_args;
  bool update_tools = false;       // an older tools package is installed
  bool read_symbols = false;       // analysis/symbols.txt is missing
  std::u16string dol_sha1;         // expected; taken only with read_symbols
  std::filesystem::path dtk;       // found; empty with read_symbols means fetch it first
  DtkFetcher fetch_dtk;            // empty: ensure_dtk with the build's own source
};

// Inputs of the configure arguments, found by build_plan.
struct ConfigureInputs {
  std::filesystem::path game_dir;
  std::filesystem::path build_dir;
  std::filesystem::path sdl2_prefix;  // empty: none
  std::filesystem::path python;       // empty: none
  std::filesystem::path tools_dir;
  bool have_cl = false;
};

ProcessArgs configure_arguments(const ConfigureInputs& in);

// True when `file` lies inside `folder`, judged by whole path components (a
// folder "tools-old" is not inside "tools"); letter case is ignored where the
// file system ignores it. False for an empty folder.
bool path_is_inside(const std::filesystem::path& file, const std::filesystem::path& folder);

// config.yml for the expected digest.
std::string dtk_config_text(const std::u16string& dol_sha1);

// None when cmake or ninja cannot be found.
std::optional<BuildPlan> build_plan(const Project& project);

std::vector<Task> build_steps(const BuildPlan& plan);

}  // namespace kvl
