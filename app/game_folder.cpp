// The game folder's lock outside the jobs: the runtime's mod files are
// written, and the game is started, only while no other launcher's job
// changes the folder; and what a killed extraction left beside the disc goes
// the first time the launcher holds the folder: set aside at once, removed
// by a job of its own, since it may be the size of a disc.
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
  bool to_remove = false;
  if (taken == FileLock::Result::Taken) {
    if (!message.empty()) log(u"[launcher] " + message + u"\n");
    // At a job's end its first step has just looked; the next refresh of
    // the launcher's own looks again.
    if (folder_lock.guards() && !job_holds && leftovers_checked != game_dir) {
      leftovers_checked = game_dir;
      // A previous disc moved aside is back before the status is read.
      ExtractionLeftovers left = set_aside_extraction_leftovers(state.project->disc_dir());
      for (const std::u16string& line : left.lines) log(u"[launcher] " + line + u"\n");
      to_remove = left.to_remove;
    }
  }
  // A folder that cannot hold the lock at all (one this user may not write)
  // gets its files as before there was a lock.
  mods.write_for_play();
  // The removal's job takes the lock over as it is.
  if (to_remove) start_leftover_removal();
  if (!job_holds && !busy) folder_lock.release();
}

void App::start_leftover_removal() {
  JobOptions options;
  options.game_folder = state.project->game_dir();
  // A removal that fails says so in Activity; the files are in no one's way.
  options.quiet = true;
  // The job's first step removes them, as it does for every job on the
  // folder; this step only names what the job does.
  launch_job({Task{u"Removing what an interrupted disc extraction left…", nullptr}}, std::move(options));
}

}  // namespace kvl
