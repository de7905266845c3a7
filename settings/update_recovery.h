// What the start-up does about self-updates before anything reads the
// install: an attempt that was cut short is undone, the outcome the apply
// script left for this start is read, and only then is the staging folder
// removed. The result says what to tell the player.
#pragma once

#include <filesystem>
#include <string>

#include "settings/update_install.h"

namespace kvl {

struct UpdateNotice {
  // An attempt is installing the update right now: this launcher must touch
  // nothing and end, showing `text`.
  bool busy = false;
  std::u16string title;  // empty: nothing to tell
  std::u16string text;
};

UpdateNotice remove_update_leftovers();
UpdateNotice remove_update_leftovers(const UpdatePaths& paths);

// Where the apply script leaves the outcome of its attempt: in the staging
// folder, beside the version folders.
std::filesystem::path update_outcome_file(const std::filesystem::path& work);

// The notice for an outcome of the apply script: its code ("installed",
// "undone", "undo", "folder", "file", "name", "special", "write", "gone",
// "running"), the version it was installing and the path below the install
// that the code is about.
UpdateNotice update_outcome_notice(const std::u16string& code, const std::u16string& version,
                                   const std::u16string& path);

}  // namespace kvl
