/*
 * Keeps the settings, the open project and its status in step: opening, switching or closing a
 * project always goes through set_project, which recomputes the status at once, so the status only
 * ever describes the project now open.
 */
#include "project/launcher_state.h"

#include <utility>

#include "project/project_writer.h"

namespace kvl {

void LauncherState::reload_settings(std::u16string* problem) { settings = load_settings(problem); }

void LauncherState::refresh_status() { status = project ? project->status() : ProjectStatus{}; }

void LauncherState::set_project(std::optional<Project> next) {
  project = std::move(next);
  refresh_status();
}

void LauncherState::open_project(std::filesystem::path root, std::u16string_view game) {
  // Built before the old project goes: `root` or `game` may point into it.
  Project opened(std::move(root), game);
  set_project(std::move(opened));
}

void LauncherState::select_game(std::u16string_view game) {
  if (!project) return;
  const std::u16string requested(game);
  // The game name is copied into a string of its own before reopening, so it does not depend on
  // the project being replaced.
  open_project(project->root, requested);
}

void LauncherState::init() {
  reload_settings();
  // Without a default root nothing is opened and the project stays as it was.
  if (auto root = default_project_root()) open_project(*root, settings.game);
}

std::optional<std::filesystem::path> LauncherState::default_root() const { return default_project_root(); }

}  // namespace kvl
