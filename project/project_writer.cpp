#include "project/project_writer.h"

#include <system_error>
#include <vector>

#include "core/platform.h"
#include "core/text.h"
#include "project/project.h"
#include "project/project_fs.h"
#include "project/templates.h"

namespace kvl {

namespace {

bool fail(std::u16string* error, std::u16string message) {
  if (error) *error = std::move(message);
  return false;
}

std::u16string error_text(const std::error_code& ec) { return utf8_to_wide(ec.message()); }

// What one attempt made, so that a failed attempt takes back its own writes
// and only those: a half-written project would pass later for the player's
// own folders, and what was there before is never the launcher's to remove.
class MadeByThisAttempt {
 public:
  // Notes every folder from `dir` upwards that is not there yet (nothing at
  // all, not even a link), before the folders are created.
  void folders(const fs::path& dir) {
    std::vector<fs::path> missing;
    for (fs::path at = dir; !at.empty() && !is_there(at); at = at.parent_path()) {
      missing.push_back(at);
      if (at.parent_path() == at) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) made_.push_back({*it, false});
  }
  // Notes a file, or a whole tree, about to be made where nothing is.
  void entry(const fs::path& path, bool whole_tree = false) {
    if (!is_there(path)) made_.push_back({path, whole_tree});
  }
  // Newest first; a noted folder goes only when empty, so whatever appeared
  // in it meanwhile stays with it.
  void take_back() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      std::error_code ec;
      if (it->whole_tree) {
        fs::remove_all(it->path, ec);
      } else {
        fs::remove(it->path, ec);
      }
    }
    made_.clear();
  }

 private:
  static bool is_there(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // A status that cannot be read is taken as something there: left alone.
    if (ec && ec != std::errc::no_such_file_or_directory) return true;
    return fs::exists(status);
  }
  struct Made {
    fs::path path;
    bool whole_tree;
  };
  std::vector<Made> made_;
};

std::optional<fs::path> find_package(fs::path candidate) {
  while (!candidate.empty()) {
    if (is_package_folder(candidate)) return candidate;
    fs::path parent = candidate.parent_path();
    if (parent == candidate) break;
    candidate = std::move(parent);
  }
  return std::nullopt;
}

// A copy cut short by a crash must not pass later for the whole thing (the
// next run sees the target and never copies again), so the copy is made
// under a side name and renamed into place only when complete.
bool copy_into_place(const fs::path& from, const fs::path& to, std::error_code& ec) {
  fs::path partial = to;
  partial += ".partial";
  fs::remove_all(partial, ec);
  ec.clear();
  fs::copy(from, partial, fs::copy_options::recursive, ec);
  if (!ec) fs::rename(partial, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return false;
  }
  return true;
}

bool write_game_folder(const fs::path& root, const GameTemplate& game, MadeByThisAttempt& made,
                       std::u16string* error) {
  const fs::path dir = root / to_path(game.folder);
  std::error_code ec;
  if (fs::exists(fs::status(dir, ec)) && !is_regular_file_quiet(dir / "CMakeLists.txt")) {
    return fail(error, path_text(dir) +
                           u" is already there and is not a game folder. Choose an empty folder, "
                           u"or one the launcher set up before.");
  }
  made.folders(dir / "analysis");
  fs::create_directories(dir / "analysis", ec);
  ec.clear();
  made.folders(dir / "recomp");
  fs::create_directories(dir / "recomp", ec);
  if (ec) return fail(error, u"Could not create " + path_text(dir) + u": " + error_text(ec));
  for (const TemplateFile& file : game.files) {
    const fs::path target = dir / to_path(file.path);
    if (exists_quiet(target)) continue;
    made.entry(target);
    // Atomic, so a crash never leaves a cut file that later runs would keep.
    if (!write_file_atomic(target, file.text)) return fail(error, u"Could not write " + path_text(target));
  }
  return true;
}

}  // namespace

namespace {

bool write_project(const fs::path& package, const fs::path& root, MadeByThisAttempt& made,
                   std::u16string* error) {
  std::error_code ec;
  made.folders(root);
  fs::create_directories(root, ec);
  if (ec) return fail(error, u"Could not create " + path_text(root) + u": " + error_text(ec));

  for (const GameTemplate& game : project_templates()) {
    if (!write_game_folder(root, game, made, error)) return false;
  }

  if (!exists_quiet(root / "dolforge")) {
    made.entry(root / "dolforge", true);
    if (!copy_into_place(package / "dolforge", root / "dolforge", ec)) {
      return fail(error, u"Could not copy the recompiler: " + error_text(ec));
    }
  }

  made.folders(root / "tools");
  fs::create_directories(root / "tools", ec);
  made.folders(root / "mods");
  fs::create_directories(root / "mods", ec);

  for (const char* script : {"extract_disc.py", "setup.sh"}) {
    const fs::path from = package / "tools" / script;
    const fs::path to = root / "tools" / script;
    if (!is_regular_file_quiet(from) || exists_quiet(to)) continue;
    made.entry(to);
    if (!copy_into_place(from, to, ec)) return fail(error, u"Could not copy " + path_text(to));
  }

  if (!is_project_root(root)) return fail(error, u"Could not set up the game folders in " + path_text(root));
  return true;
}

}  // namespace

bool make_project_from(const fs::path& search_from, const fs::path& root, std::u16string* error) {
  const std::optional<fs::path> package = find_package(search_from);
  if (!package) {
#ifdef _WIN32
    return fail(error, u"No dolforge folder and tools\\extract_disc.py were found beside the launcher, "
                       u"so the game cannot be built. Unzip the whole package, not just the executable.");
#else
    return fail(error, u"No dolforge folder and tools/extract_disc.py were found beside the launcher, "
                       u"so the game cannot be built. Unzip the whole package, not just the executable.");
#endif
  }
  MadeByThisAttempt made;
  if (write_project(*package, root, made, error)) return true;
  made.take_back();
  return false;
}

bool make_project(const fs::path& root, std::u16string* error) {
  return make_project_from(launcher_dir(), root, error);
}

std::optional<fs::path> default_project_root() {
  // Without its own folder the launcher would otherwise work in whatever the
  // current folder happens to be.
  fs::path dir = launcher_dir();
  if (dir.empty()) return std::nullopt;
  return dir;
}

}  // namespace kvl
