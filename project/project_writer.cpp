#include "project/project_writer.h"

#include <system_error>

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

bool write_game_folder(const fs::path& root, const GameTemplate& game, std::u16string* error) {
  const fs::path dir = root / to_path(game.folder);
  std::error_code ec;
  if (fs::exists(fs::status(dir, ec)) && !is_regular_file_quiet(dir / "CMakeLists.txt")) {
    return fail(error, path_text(dir) +
                           u" is already there and is not a game folder. Choose an empty folder, "
                           u"or one the launcher set up before.");
  }
  fs::create_directories(dir / "analysis", ec);
  ec.clear();
  fs::create_directories(dir / "recomp", ec);
  if (ec) return fail(error, u"Could not create " + path_text(dir) + u": " + error_text(ec));
  for (const TemplateFile& file : game.files) {
    const fs::path target = dir / to_path(file.path);
    if (exists_quiet(target)) continue;
    // Atomic, so a crash never leaves a cut file that later runs would keep.
    if (!write_file_atomic(target, file.text)) return fail(error, u"Could not write " + path_text(target));
  }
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
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail(error, u"Could not create " + path_text(root) + u": " + error_text(ec));

  for (const GameTemplate& game : project_templates()) {
    if (!write_game_folder(root, game, error)) return false;
  }

  if (!exists_quiet(root / "dolforge") &&
      !copy_into_place(*package / "dolforge", root / "dolforge", ec)) {
    return fail(error, u"Could not copy the recompiler: " + error_text(ec));
  }

  fs::create_directories(root / "tools", ec);
  fs::create_directories(root / "mods", ec);

  for (const char* script : {"extract_disc.py", "setup.sh"}) {
    const fs::path from = *package / "tools" / script;
    const fs::path to = root / "tools" / script;
    if (!is_regular_file_quiet(from) || exists_quiet(to)) continue;
    if (!copy_into_place(from, to, ec)) return fail(error, u"Could not copy " + path_text(to));
  }

  if (!is_project_root(root)) return fail(error, u"Could not set up the game folders in " + path_text(root));
  return true;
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
