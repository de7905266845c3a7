// The launcher's long-lived model: the settings of settings.ini, the open
// project (if any) and that project's last computed status. The App owns one
// and drives it on the UI thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "project/project.h"
#include "project/project_status.h"

namespace kvl {

struct LauncherState {
  Settings settings;
  std::optional<Project> project;
  ProjectStatus status;

  // *problem as load_settings gives it: what is at settings.ini's name
  // when it could not be read.
  void reload_settings(std::u16string* problem = nullptr);
  // Recomputes the status of the open project; the default status without one.
  void refresh_status();
  // An empty optional closes the project.
  void set_project(std::optional<Project> next);
  // The game is chosen by the project's rule, so it may differ from `game`.
  void open_project(std::filesystem::path root, std::u16string_view game);
  // Reopens the open project's root with another game; nothing without one.
  void select_game(std::u16string_view game);
  void init();
  std::optional<std::filesystem::path> default_root() const;
};

}  // namespace kvl
