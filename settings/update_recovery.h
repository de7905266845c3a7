// What the start-up does about self-updates before anything reads the
// install: the launcher marks itself as running there, an attempt that was
// cut short is undone, the outcome the apply script left for this start is
// read, and only then is the staging folder removed. The result says what to
// tell the player.
#pragma once

#include <filesystem>
#include <optional>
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

// The mark (in `paths.running`, when set) is taken first and kept for the
// process's life: an update that looks at the marks after it replaces
// nothing under this launcher, and one that looked before holds the update
// lock, which this start then finds. An attempt cut short is undone also
// while another launcher's download holds the update lock: that download
// undoes it itself before it starts, and the start waits for it.
UpdateNotice remove_update_leftovers();
UpdateNotice remove_update_leftovers(const UpdatePaths& paths);

// Whether an attempt cut short left its journal in the install.
bool update_journal_left(const std::filesystem::path& install);

// Runs the apply script's undo over the install. The undo takes the update
// lock itself and holds it to its end, so the caller must not hold it. What
// it did, as a start-up would tell it; nothing when the lock stayed held by
// another all along. It leaves no outcome file: the caller tells the player.
std::optional<UpdateNotice> undo_interrupted_update(const UpdatePaths& paths);

// Where the apply script leaves the outcome of its attempt: in the staging
// folder, beside the version folders.
std::filesystem::path update_outcome_file(const std::filesystem::path& work);

// The notice for an outcome of the apply script: its code ("installed",
// "undone", "undo", "folder", "file", "name", "special", "write", "gone",
// "running", "others"), the version it was installing and the path below the
// install that the code is about ("others": "<pid> <job>" of another
// launcher that runs, either part possibly empty).
UpdateNotice update_outcome_notice(const std::u16string& code, const std::u16string& version,
                                   const std::u16string& path);

}  // namespace kvl
