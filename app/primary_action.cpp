// The state card's main button and starting the built game.
#include "app/app.h"

#include "app/game_command.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/text.h"

namespace kvl {

namespace fs = std::filesystem;

void App::primary_action() {
  if (busy) return;
  if (game.is_running()) {
    game.kill();  // its exit arrives later, marked as stopped
    return;
  }
  if (!state.project) {
    pending_primary = true;
    games.locate_project();
    return;
  }
  refresh();
  if (!state.status.dol_matches) {
    pending_primary = true;
    choose_image();
    return;
  }
  build_or_play();
}

void App::build_or_play() {
  // The mods files were just rewritten; decide on a status that has seen them.
  refresh();
  if (!state.project || busy || !state.status.dol_matches) return;
  if (state.status.built && !state.status.mods_stale) {
    play();
  } else {
    start_build(true);
  }
}

void App::choose_image() {
  if (!state.project) return;
  const fs::path start =
      state.settings.last_image.empty() ? state.project->root : state.settings.last_image;
  picker.choose(PickerKind::disc_image, u"Choose your own disc image", start,
                [this](const fs::path& image) { start_setup(image); });
}

void App::play() {
  if (!state.project || busy || game.is_running()) return;
  if (!state.status.built || !state.status.dol_matches) {
    refresh();
    return;
  }
  // Another launcher's job may be relinking this game or swapping its disc:
  // the game starts, and its files are written, only while no job holds the
  // folder. The lock is not kept while the game runs: that would refuse
  // this launcher's own Apply (a separate holder) for as long as the player
  // plays, and another launcher's jobs with it.
  const bool job_holds = folder_lock.held();  // a job's end that plays next
  std::u16string message;
  const FileLock::Result taken = folder_lock.take(state.project->game_dir(), u"Starting the game", &message);
  if (taken == FileLock::Result::Busy) {
    log(u"[launcher] " + message.substr(0, message.find(u'\n')) + u"\n");
    show_message(u"The game folder is in use", message, u"Close");
    return;
  }
  // Not lockable (a folder this user may not write) or without locks on
  // this file system: the game starts as it did before there was a lock.
  if (!message.empty()) log(u"[launcher] " + message + u"\n");
  // The game starts with what is chosen now, also when another launcher
  // applied mods or codes since the last refresh.
  if (refresh_settings(state.settings)) {
    mods.reload();
    geckos.load_codes();
  }
  mods.write_for_play();
  const Project& project = *state.project;
  const ProcessArgs args = game_arguments(state.settings, players.controls.devices, project.controls_path());
  state.settings.game = project.game;
  save_settings();

  const fs::path program = project.game_exe_path();
  log(u"\n$ " + build_command_line(path_text(program), args.texts()) + u"\n");
  status_line = u"Starting…";
  // Both callbacks run on the game's reader thread and only post; the exit's
  // post comes after every line's, so the exit lines follow the game's output.
  const bool started = game.start(
      program, args, project.game_dir(),
      [this](const std::u16string& line) { post_output(line); },
      [this](int code, bool stopped) {
        queue.post([this, code, stopped] {
          if (stopped) {
            status_line = u"Stopped from the launcher.";
            log(u"[launcher] game stopped\n");
          } else {
            status_line = format(u"The game exited with status %d.", code);
            log(format(u"[launcher] game exited with status %d\n", code));
          }
          window.request_redraw();
          refresh();
        });
      });
  if (!started) {
    status_line.clear();
    show_message(u"The game did not start",
                 u"The launcher could not start the game. Build it first, then try again.", u"Close");
  } else {
    status_line = u"Press Stop the game to end it.";
  }
  if (!job_holds) folder_lock.release();
  refresh();
}

}  // namespace kvl
