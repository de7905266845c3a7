/*
 * Builds, caches and searches the tool PATH. build_tool_path gathers folders in a fixed order into
 * a PathSet, which keeps the first copy of each existing absolute folder. The result, in the file
 * system's own bytes, goes into one process-wide cache under a mutex. Each store also installs a
 * child environment provider, so every spawned process gets tool_environment's variables.
 * find_tool and its callers read the cache and build it first when it is empty.
 */
#include "project/tool_path.h"

#include <mutex>
#include <system_error>

#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "project/project_fs.h"

namespace kvl {

namespace {

// Added right after the tools folder, in this order and only when present, so these subfolders win
// lookups over PATH.
constexpr const char16_t* kToolsSubfolders[] = {u"cmake/bin", u"ninja", u"mingw64/bin", u"python",
                                                u"python/bin", u"nodtool", u"dtk", u"sdl2/bin",
                                                u"bin", u"toolchain/bin", u"gcc/bin"};

// A folder holding any of these, with the executable suffix, counts as a tool folder.
constexpr const char16_t* kToolFiles[] = {u"cmake", u"ninja", u"g++", u"clang++", u"python"};

// Lower-cased folder names that find_tool_folders never descends into.
constexpr const char16_t* kSkippedFolders[] = {u"share", u"include", u"lib", u"src",
                                               u"doc", u"man", u"locale", u"licenses"};

struct ToolPathCache {
  std::mutex lock;
  std::string text;  // the file system's bytes
};

ToolPathCache& cache() {
  static ToolPathCache instance;
  return instance;
}

// Returns a copy taken under the lock, so the caller keeps a stable string while a store replaces
// the cached one.
std::string cached_text() {
  std::lock_guard<std::mutex> guard(cache().lock);
  return cache().text;
}

// The walk runs outside the lock; only the store is guarded, so a reader sees
// the old or the new list whole.
void store(std::string text) {
  {
    std::lock_guard<std::mutex> guard(cache().lock);
    cache().text = std::move(text);
  }
  // Registered on each store; the provider reads the cache when a child is spawned, so it always
  // gets the latest stored list.
  set_child_environment_provider([] { return tool_environment(own_environment()); });
}

// An empty cache counts as unbuilt. If no folder exists at all, every call rebuilds the list. Two
// threads that both find the cache empty may both build it, and the later store wins.
std::string ensure_built() {
  std::string text = cached_text();
  if (text.empty()) {
    text = build_tool_path();
    store(text);
  }
  return text;
}

bool is_directory_entry(const fs::directory_entry& entry) {
  std::error_code ec;
  // When symlink_status fails or reports a link, none or unknown, the target's status decides, so
  // a link to a folder counts as a folder and a broken link does not.
  fs::file_status status = entry.symlink_status(ec);
  if (ec || status.type() == fs::file_type::none || status.type() == fs::file_type::symlink ||
      status.type() == fs::file_type::unknown) {
    status = fs::status(entry.path(), ec);
    if (ec) return false;
  }
  return fs::is_directory(status);
}

// The pieces of a list in the file system's bytes; empty pieces dropped.
std::vector<fs::path> split_native_list(std::string_view list) {
  std::vector<fs::path> out;
  const char separator = char(path_list_separator());
  size_t start = 0;
  // The comparison uses "<=" so that the piece after the last separator is taken. With ':' as the
  // separator, "a::b:" yields only a and b.
  while (start <= list.size()) {
    size_t at = list.find(separator, start);
    if (at == std::string_view::npos) at = list.size();
    if (at > start) out.emplace_back(std::string(list.substr(start, at - start)));
    start = at + 1;
  }
  return out;
}

bool starts_with_var(const std::string& entry, std::string_view name) {
  // A '=' is required right after the name, so "PATHEXT=..." does not match "PATH".
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

}  // namespace

fs::path tools_dir() { return launcher_dir() / "tools"; }

std::u16string tool_file_name(std::u16string_view tool) { return std::u16string(tool) + exe_suffix(); }

void PathSet::add_folder(const fs::path& folder) {
  // A relative folder would be searched below whatever the current folder
  // happens to be (an unset variable makes one), so it is never taken.
  if (folder.empty() || !folder.is_absolute() || !is_directory_quiet(folder)) return;
  // Duplicates are decided by path_compare_key, so two spellings with the same key keep only the
  // first one's position.
  if (seen.insert(path_compare_key(folder)).second) folders.push_back(folder);
}

void PathSet::add_list(std::u16string_view list) {
  for (const std::u16string& piece : split(list, path_list_separator())) add_folder(to_path(piece));
}

void PathSet::add_native_list(std::string_view list) {
  for (const fs::path& piece : split_native_list(list)) add_folder(piece);
}

std::string PathSet::native() const {
  std::string out;
  for (const fs::path& folder : folders) {
    if (!out.empty()) out.push_back(char(path_list_separator()));
    out += folder.native();
  }
  return out;
}

std::u16string PathSet::text() const {
  std::vector<std::u16string> texts;
  texts.reserve(folders.size());
  for (const fs::path& folder : folders) texts.push_back(path_text(folder));
  return join(texts, std::u16string(1, path_list_separator()));
}

void find_tool_folders(const fs::path& folder, int depth, std::vector<fs::path>& found) {
  // The recursion stops at negative depth. A start depth of 3 examines the folder itself and up to
  // three levels below it.
  if (depth < 0 || folder.empty() || !folder.is_absolute() || !is_directory_quiet(folder)) return;
  for (const char16_t* tool : kToolFiles) {
    if (is_regular_file_quiet(folder / to_path(tool_file_name(tool)))) {
      found.push_back(folder);
      return;
    }
  }
  std::error_code ec;
  // A failed open or step sets ec and ends the loop quietly, and the folders found so far are
  // kept.
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_directory_entry(*it)) continue;
    const std::u16string name = to_lower(path_text(it->path().filename()));
    bool skipped = false;
    for (const char16_t* skip : kSkippedFolders) skipped = skipped || name == skip;
    if (!skipped) find_tool_folders(it->path(), depth - 1, found);
  }
}

ToolPathSources current_tool_path_sources() {
  return {tools_dir(), get_env_bytes("PATH"), system_tool_places()};
}

std::string build_tool_path(const ToolPathSources& sources) {
  PathSet set;
  // This order is the search order: the tools folder and its subfolders, the process PATH, the
  // user then machine registry lists, the WinGet tool folders, then the program folders.
  set.add_folder(sources.tools);
  if (!sources.tools.empty()) {
    for (const char16_t* sub : kToolsSubfolders) set.add_folder(sources.tools / to_path(sub));
  }
  set.add_native_list(sources.process_path);
  set.add_list(sources.places.user_path);
  set.add_list(sources.places.machine_path);
  std::vector<fs::path> winget;
  find_tool_folders(sources.places.winget_packages, 3, winget);
  for (const fs::path& folder : winget) set.add_folder(folder);
  for (const fs::path& folder : sources.places.program_folders) set.add_folder(folder);
  return set.native();
}

std::string build_tool_path() { return build_tool_path(current_tool_path_sources()); }

void apply_tool_environment() {
  std::string text = build_tool_path();
  // The launcher's own environment changes here only: this runs at start-up,
  // before any other thread exists. Later rebuilds reach children through
  // the environment provider alone.
  set_env_bytes("PATH", text);
  set_env(u"PYTHONUTF8", u"1");
  store(std::move(text));
}

void refresh_tool_environment() { store(build_tool_path()); }

std::string tool_path() { return ensure_built(); }

std::vector<std::string> tool_environment(const std::vector<std::string>& base) {
  // The cache is read once, so the dropped PATH entry and the appended one agree even if a store
  // happens meanwhile.
  const std::string path = cached_text();
  std::vector<std::string> env;
  env.reserve(base.size() + 3);
  for (const std::string& entry : base) {
    // These two variables are dropped and appended again with fixed values, so each appears
    // exactly once. PATH from base survives only when no list is cached.
    if (starts_with_var(entry, "PYTHONUTF8") || starts_with_var(entry, "GIT_TERMINAL_PROMPT")) continue;
    if (!path.empty() && starts_with_var(entry, "PATH")) continue;
    env.push_back(entry);
  }
  if (!path.empty()) env.push_back("PATH=" + path);
  env.push_back("PYTHONUTF8=1");
  // Children have no input, but git asks /dev/tty directly; from the
  // background that stops it until the job is cancelled.
  env.push_back("GIT_TERMINAL_PROMPT=0");
  return env;
}

fs::path find_tool(std::u16string_view name) { return find_tool_if(name, {}); }

fs::path find_tool_if(std::u16string_view name, const std::function<bool(const fs::path&)>& usable) {
  auto take = [&usable](const fs::path& file) { return is_executable_file(file) && (!usable || usable(file)); };
  if (name.empty()) return {};
  // Either separator marks a path, which is checked as given, without the tool PATH or an added
  // suffix.
  if (name.find_first_of(u"/\\") != std::u16string_view::npos) {
    const fs::path given = to_path(name);
    return take(given) ? given : fs::path();
  }
  for (const fs::path& folder : split_native_list(ensure_built())) {
    const fs::path candidate = folder / to_path(name);
    if (take(candidate)) return candidate;
  }
  return {};
}

// The names are tried in turn; the fallback is searched only when none is found, and its result,
// possibly empty, is returned.
fs::path find_first_tool(const std::vector<std::u16string>& names, std::u16string_view fallback) {
  for (const std::u16string& name : names) {
    fs::path found = find_tool(name);
    if (!found.empty()) return found;
  }
  return find_tool(fallback);
}

// The POSIX system_tool_candidates returns nothing, so there this is a plain tool PATH search.
fs::path find_curl() { return find_first_tool(system_tool_candidates(u"curl"), tool_file_name(u"curl")); }

fs::path find_sdl2_prefix(const fs::path& tools, const fs::path& per_user) {
  // The tools folder's sdl2 comes first, then the per-user SDL2-* folders in directory iteration
  // order, which is unspecified.
  std::vector<fs::path> candidates{tools / "sdl2"};
  if (!per_user.empty() && is_directory_quiet(per_user)) {
    std::error_code ec;
    fs::directory_iterator it(per_user, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (is_directory_entry(*it) && it->path().filename().string().rfind("SDL2-", 0) == 0) {
        candidates.push_back(it->path());
      }
    }
  }
  for (const fs::path& candidate : candidates) {
    // A config file at the top level or under lib/cmake/SDL2 both count.
    if (is_regular_file_quiet(candidate / "SDL2Config.cmake") ||
        is_regular_file_quiet(candidate / "lib" / "cmake" / "SDL2" / "SDL2Config.cmake")) {
      return candidate;
    }
  }
  return {};
}

fs::path find_sdl2_prefix() { return find_sdl2_prefix(tools_dir(), per_user_recompiler_dir()); }

}  // namespace kvl
