// The build flow: dtk's symbol map, cmake and ninja as one job.
#include "app/app.h"

#include <utility>

#include "app/build_steps.h"

namespace kvl {

void App::start_build(bool then_play) {
  // Does nothing while no project is open or a job already runs.
  if (!state.project || busy) return;
  // check_required_tools tells the player itself what is missing.
  if (!check_required_tools()) return;
  if (!ensure_game_folders()) return;
  std::vector<Task> tasks = build_tasks();
  // build_tasks is empty only when build_plan found no cmake or ninja.
  if (tasks.empty()) {
    show_message(u"Cannot build", u"cmake and ninja were not found.", u"Close");
    return;
  }
  // Checked after the tools, so a player without tools hears about them first.
  if (!state.status.dol_present) {
    show_message(u"Build the game",
                 u"The build needs the extracted disc. Press Set up the disc\u2026 to choose your disc image first.",
                 u"Close");
    return;
  }
  JobOptions options;
  options.then_play = then_play;
  options.stamp_mods = true;
  options.quiet = true;
  options.game_folder = state.project->game_dir();
  options.on_done = [this, then_play](int status) {
    // A success or a cancel needs no prompt; any other status offers a retry with the same
    // then_play or a new image.
    if (status == 0 || status == kJobCancelled) return;
    confirm(u"The build did not finish",
            u"Activity holds the command and the output it printed, which usually names the file or the tool "
            u"that is missing. A retry builds again from where the folders are; another image is the way out "
            u"of a disc that is not the one you meant.",
            u"Try again", [this, then_play] { start_build(then_play); }, u"Use a different image",
            [this] { choose_image(); });
  };
  start_job(std::move(tasks), std::move(options));
}

std::vector<Task> App::build_tasks() {
  if (!state.project) return {};
  std::optional<BuildPlan> plan = build_plan(*state.project);
  if (!plan) return {};
  return build_steps(*plan);
}

}  // namespace kvl
