/*
 * Turns a BuildPlan into the steps of the build job, and makes the look-ups that fill the plan.
 * Each step is a lambda that holds copies of what it needs from the plan and returns 0 on success
 * or a status otherwise. The dtk fetch step and the symbol step share one path through a
 * shared_ptr, so a dtk fetched in the first is the one the second runs. The commands of cmake and
 * ninja and the dtk split are echoed to the job's log as "$ " lines before they run.
 */
#include "app/build_steps.h"

#include <memory>
#include <system_error>

#include "app/dtk_config_text.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "project/dtk_fetch.h"
#include "project/project_fs.h"
#include "project/tool_path.h"
#include "project/tools_package.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

// Uses the given fetcher (a test's) or else ensure_dtk; on failure the status tells a cancel apart
// from a dtk that could not be had.
int fetch_dtk_step(Job& job, const DtkFetcher& fetch, fs::path& dtk) {
  std::u16string error;
  dtk = fetch ? fetch(job, &error) : ensure_dtk(job, &error);
  if (!dtk.empty()) return 0;
  job.log(u"[launcher] dtk was not found and could not be fetched: " + error + u"\n");
  return job.is_cancelled() ? kJobCancelled : kJobNotStarted;
}

int symbols_step(Job& job, const fs::path& dtk, const fs::path& game_dir, const std::u16string& sha1) {
  // An empty path means no dtk was found or fetched, so nothing is run.
  if (dtk.empty()) return kJobNotStarted;
  std::error_code ec;
  // Errors here are ignored; a folder that could not be made shows up as the config write failing
  // or as a missing symbol map.
  fs::create_directories(game_dir / "build" / "dtk", ec);
  fs::create_directories(game_dir / "analysis", ec);
  // Relative to game_dir, which is dtk's working folder below.
  const fs::path config = fs::path("build") / "dtk" / "config.yml";
  const fs::path out_dir = fs::path("build") / "dtk";
  if (!write_file(game_dir / config, dtk_config_text(sha1))) {
    job.log(u"[launcher] could not write " + path_text(game_dir / config) + u"\n");
    return 1;
  }
  job.log(u"$ dtk dol split " + path_text(config) + u" " + path_text(out_dir) + u"\n");
  const int code = job.run_process(dtk, {u"dol", u"split", config, out_dir}, game_dir);
  if (code != 0) return code;
  // dtk's exit code alone is not trusted: the step fails unless the symbol map now exists.
  if (!is_regular_file_quiet(game_dir / "analysis" / "symbols.txt")) {
    job.log(u"[launcher] dtk wrote no symbol map\n");
    return 1;
  }
  return 0;
}

int run_echoed(Job& job, const fs::path& program, const ProcessArgs& args, const fs::path& working_dir) {
  job.log(u"$ " + build_command_line(path_text(program), args.texts()) + u"\n");
  return job.run_process(program, args, working_dir);
}

}  // namespace

bool path_is_inside(const fs::path& file, const fs::path& folder) {
  // Normalising removes "." and ".." first, so "tools/../x" is not taken as inside "tools".
  const fs::path f = file.lexically_normal();
  const fs::path d = folder.lexically_normal();
  if (d.empty()) return false;
  auto fi = f.begin();
  for (auto di = d.begin(); di != d.end(); ++di) {
    // "tools/" ends in an empty component, which matches anything below it.
    if (di->empty() && std::next(di) == d.end()) break;
    // Components are compared by path_compare_key, which ignores letter case where the file system
    // does.
    if (fi == f.end() || path_compare_key(*fi) != path_compare_key(*di)) return false;
    ++fi;
  }
  // The file needs at least one component beyond the folder: for folder "tools/" and file
  // "tools/py/python.exe", the loop matches "tools", stops at the trailing empty part, and "py"
  // remains, so true; the file "tools" itself gives false.
  return fi != f.end();
}

std::string dtk_config_text(const std::u16string& dol_sha1) {
  return std::string(kDtkConfigHead) + wide_to_utf8(dol_sha1) + kDtkConfigTail;
}

ProcessArgs configure_arguments(const ConfigureInputs& in) {
  ProcessArgs args{u"-S", in.game_dir, u"-B", in.build_dir, u"-G", u"Ninja", u"-DCMAKE_BUILD_TYPE=RelWithDebInfo"};
  // Name and path stay separate items, so the prefix is not turned into text on the way to cmake.
  if (!in.sdl2_prefix.empty()) args.items.emplace_back(u"-DDFG_SDL2_PREFIX=", in.sdl2_prefix);
  // Only the tools package's own python is forced on CMake; one elsewhere on
  // the PATH is left to CMake's own search.
  if (!in.python.empty() && path_is_inside(in.python, in.tools_dir))
    args.items.emplace_back(u"-DPython3_EXECUTABLE=", in.python);
  if (!in.have_cl) args.items.emplace_back(u"-DDFG_OPENXR=OFF");
  return args;
}

std::optional<BuildPlan> build_plan(const Project& project) {
  BuildPlan plan;
  plan.cmake = find_tool(tool_file_name(u"cmake"));
  plan.ninja = find_tool(tool_file_name(u"ninja"));
  if (plan.cmake.empty() || plan.ninja.empty()) return std::nullopt;
  plan.project_root = project.root;
  plan.game_dir = project.game_dir();
  plan.build_dir = project.build_dir();

  // python and have_cl are filled in just below.
  ConfigureInputs in{plan.game_dir, plan.build_dir, find_sdl2_prefix(), {}, tools_dir(), false};
  in.python = find_tool(tool_file_name(u"python"));
  // python3 is the fallback name when no python is found.
  if (in.python.empty()) in.python = find_tool(tool_file_name(u"python3"));
  in.have_cl = !find_tool(u"cl.exe").empty();
  plan.configure_args = configure_arguments(in);

  plan.update_tools = tools_package_state() != 0;
  // Symbols are read only when the map is missing; only then are the digest and dtk looked up.
  plan.read_symbols = !is_regular_file_quiet(project.symbols_path());
  if (plan.read_symbols) {
    plan.dol_sha1 = project.expected_dol_sha1();
    plan.dtk = find_dtk();
  }
  return plan;
}

std::vector<Task> build_steps(const BuildPlan& plan) {
  std::vector<Task> tasks;
  // Assigned rather than appended, as these are the first steps.
  if (plan.update_tools) tasks = tools_package_tasks();
  if (plan.read_symbols) {
    // The fetch step stores the path it got; the next step on the same
    // worker thread runs it.
    auto dtk = std::make_shared<fs::path>(plan.dtk);
    // The fetch step is added only when no dtk was found at plan time.
    if (dtk->empty()) {
      tasks.push_back({u"Fetching dtk…", [dtk, fetch = plan.fetch_dtk](Job& job) {
                         return fetch_dtk_step(job, fetch, *dtk);
                       }});
    }
    tasks.push_back({u"Reading the disc's symbols…",
                     [dtk, game_dir = plan.game_dir, sha1 = plan.dol_sha1](Job& job) {
                       return symbols_step(job, *dtk, game_dir, sha1);
                     }});
  }
  tasks.push_back({u"Configuring CMake…",
                   [cmake = plan.cmake, args = plan.configure_args, root = plan.project_root](Job& job) {
                     return run_echoed(job, cmake, args, root);
                   }});
  tasks.push_back({u"Compiling the game…",
                   [ninja = plan.ninja, build = plan.build_dir, root = plan.project_root](Job& job) {
                     // Runs ninja on the build folder with the project root as working folder.
                     return run_echoed(job, ninja, {u"-C", build}, root);
                   }});
  return tasks;
}

}  // namespace kvl
