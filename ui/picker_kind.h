// What a path request asks for, and what the App's pick hook answers: the
// kinds the own chooser and the system dialog share, and whether the system
// dialog was shown, failed to open, and what it gave.
#pragma once

#include <filesystem>
#include <optional>

namespace kvl {

enum class PickerKind : int { none = 0, folder = 1, disc_image = 2, disc_patch = 3 };

struct PickResult {
  bool shown = false;   // the system dialog was shown, chosen or cancelled
  bool failed = false;  // it could not open; both flags stay false during a render check
  std::optional<std::filesystem::path> path;
};

}  // namespace kvl
