// Every background job runs through here: its output, step titles and
// progress reach the Activity log on the UI thread, and its end applies the
// caller's options (build or play next, stamp the mods, quit, stay quiet).
#include "app/app.h"

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/job_follow_up.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/disc_extract.h"
#include "ui/frame_damage.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

// How the refusals of a dropped or chosen folder while a job runs begin.
constexpr std::u16string_view kBusyRefusalPrefix = u"A job is running; ";

// The disc's mods.code as UTF-8 bytes (a valid file byte for byte); empty
// when it is absent or unreadable.
std::string read_mods_code(const Project& project) {
  return wide_to_utf8(read_file(project.disc_dir() / "mods.code"));
}

// mods-code.stamp: the code list the last successful build compiled.
void write_mods_stamp(const Project& project, const std::string& code) {
  std::error_code ec;
  fs::create_directories(project.build_dir(), ec);
  write_file_atomic(project.mods_code_stamp_path(), code);
}

}  // namespace

void App::start_job(std::vector<Task> tasks, JobOptions options) {
  if (launch_job(std::move(tasks), std::move(options))) refresh();
}

bool App::launch_job(std::vector<Task> tasks, JobOptions options) {
  if (busy || tasks.empty()) return false;
  if (!options.game_folder.empty()) {
    std::u16string refusal;
    const FileLock::Result taken = folder_lock.take(options.game_folder, tasks.front().label, &refusal);
    if (taken != FileLock::Result::Taken) {
      log(u"[launcher] " + refusal.substr(0, refusal.find(u'\n')) + u"\n");
      show_message(taken == FileLock::Result::Busy ? u"The game folder is in use" : u"The job did not start",
                   refusal, u"Close");
      return false;
    }
    // Taken without a lock where the file system has none: said once.
    if (!refusal.empty()) log(u"[launcher] " + refusal + u"\n");
    if (folder_lock.guards() && state.project && state.project->game_dir() == options.game_folder) {
      // What a killed extraction left beside the disc goes first, on the
      // job's thread: it may be the size of a disc. A cancel stops the
      // removal between two files, and the rest goes the next time.
      Task& first = tasks.front();
      first.run = [disc = state.project->disc_dir(), run = std::move(first.run)](Job& job) {
        for (const std::u16string& line : tidy_extraction_leftovers(disc, &job.cancelled))
          job.log(u"[launcher] " + line + u"\n");
        if (job.is_cancelled()) return kJobCancelled;
        return run ? run(job) : 0;
      };
    }
  }
  busy = true;
  job_options = std::move(options);
  job_project = JobProject{};
  if (state.project) {
    job_project = JobProject{true, state.project->root, state.project->game, {}};
    // Read in the same turn as the build's steps were made, before anything
    // can write the file again.
    if (job_options.stamp_mods) job_project.mods_code = read_mods_code(*state.project);
  }
  const std::uint64_t serial = ++job_serial;
  activity.start();
  next_spinner_tick = 0;
  job.start(
      std::move(tasks),
      [this](const std::u16string& line) { post_output(line); },
      [this](const std::u16string& step) { queue.post([this, step] { set_step(step); }); },
      [this](int percent) { queue.post([this, percent] { set_progress(percent); }); },
      [this, serial](int status) {
        queue.post([this, serial, status] {
          // Only the completion of the job started last is this App's to handle.
          if (serial == job_serial) job_finished(status);
        });
      });
  return true;
}

void App::post_output(const std::u16string& line) {
  if (!pending_output.add(line)) return;
  queue.post([this] {
    pending_output.move_to(activity);
    window.request_redraw_area(pixel_area(activity.log_box, canvas.scale()));
  });
}

void App::report_build_without_game() {
  const std::u16string exe = path_text(state.project->game_exe_path());
  log(format(u"[launcher] the build finished without producing %ls\n", exe));
  show_message(u"The game was not built",
               format(u"The build finished without producing the game. The launcher looked for "
                      u"it at:\n\n%ls\n\nActivity holds the build's output.",
                      exe),
               u"Close");
}

bool App::job_project_is_current(const JobProject& project) const {
  if (!project.open || !state.project) return false;
  return state.project->root == project.root && state.project->game == project.game;
}

void App::job_finished(int status) {
  busy = false;
  // "A job is running; … again once it has finished.": true no longer.
  if (status_line.rfind(kBusyRefusalPrefix, 0) == 0) status_line.clear();
  activity.finish();
  JobOptions options = std::exchange(job_options, JobOptions{});
  const JobProject project = std::exchange(job_project, JobProject{});
  const bool same_project = job_project_is_current(project);

  if (status == kJobCancelled) {
    log(u"[launcher] cancelled\n");
    refresh();
  } else if (status != 0) {
    log(format(u"[launcher] failed (status %d); see the output above\n", status));
    if (!options.quiet) {
      show_message(u"The step did not finish",
                   u"See Activity for the command and the output it printed. The details there "
                   u"usually name the missing file or tool.",
                   u"Close");
    }
    refresh();
  } else {
    log(u"[launcher] done\n");
    tool_checks = check_tools();
    activity.details_shown = false;
    // A job's stamp and next step belong to the project it was started for.
    if (options.stamp_mods && same_project) write_mods_stamp(*state.project, project.mods_code);
    refresh();
    if (options.then_play && same_project && !busy) refresh();
    switch (job_follow_up(options, same_project, !busy, state.status)) {
      case FollowUp::nothing: break;
      case FollowUp::play: play(); break;
      case FollowUp::build: start_build(true); break;
      case FollowUp::build_left_no_game: report_build_without_game(); break;
    }
    if (options.quit_after) quit = true;
  }
  if (options.on_done) options.on_done(status);
  // Released last: what the caller's completion writes is still the job's.
  if (!busy) folder_lock.release();
}

}  // namespace kvl
