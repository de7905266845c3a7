// The game folder's lock outside the jobs: the runtime's mod files are
// written, and the game is started, only while no other launcher's job
// changes the folder; and what a killed extraction left beside the disc goes
// the first time the launcher holds the folder.
#include "app/app.h"

#include "core/text.h"
#include "project/disc_extract.h"

namespace kvl {

void App::write_runtime_files() {
  if (!state.project || demo) {
    mods.write_for_play();
    return;
  }
  // A job's end writes them under the job's own lock, which it keeps.
  const bool job_holds = folder_lock.held();
  const std::filesystem::path game_dir = state.project->game_dir();
  std::u16string message;
  const FileLock::Result taken = folder_lock.take(game_dir, u"Writing the game's mod files", &message);
  // Another launcher's job is changing the folder (its setup may be swapping
  // the disc these files live in): they stay as they are until a refresh
  // finds the folder free.
  if (taken == FileLock::Result::Busy) return;
  if (taken == FileLock::Result::Taken) {
    if (!message.empty()) log(u"[launcher] " + message + u"\n");
    if (folder_lock.guards() && leftovers_checked != game_dir) {
      leftovers_checked = game_dir;
      for (const std::u16string& line : tidy_extraction_leftovers(state.project->disc_dir()))
        log(u"[launcher] " + line + u"\n");
    }
  }
  // A folder that cannot hold the lock at all (one this user may not write)
  // gets its files as before there was a lock.
  mods.write_for_play();
  if (!job_holds) folder_lock.release();
}

}  // namespace kvl
