// A folder or a disc image dropped on the window: a folder becomes the
// project (set up first when it lacks the game folders), an image starts a
// setup.
#include "app/app.h"

#include <system_error>

#include "app/folder_consent.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/project_writer.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

const char16_t* const kImageEndings[] = {u".iso", u".ciso", u".rvz", u".wia",
                                         u".gcz", u".wbfs", u".tgc", u".nfs"};

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

void App::on_drop(const fs::path& dropped) {
  if (dropped.empty()) return;
  if (is_folder(dropped)) {
    // The running job was built for the open project; switching it under the
    // job would let the job's end stamp, build or play another project.
    if (busy) {
      status_line = u"A job is running; drop the folder again once it has finished.";
      log(format(u"[launcher] not opening %ls while a job runs\n", path_text(dropped)));
      return;
    }
    const Project candidate(dropped, state.settings.game);
    if (!candidate.is_ready() && folder_needs_consent(dropped)) {
      confirm(folder_consent_title(), folder_consent_text(dropped), folder_consent_label(),
              [this, dropped] { set_up_folder(dropped); }, u"", nullptr);
      return;
    }
    set_up_folder(dropped);
    return;
  }
  const std::u16string text = path_text(dropped);
  for (const char16_t* ending : kImageEndings) {
    if (ends_with_ci(text, ending)) {
      start_setup(dropped);
      return;
    }
  }
}

void App::set_up_folder(const fs::path& folder) {
  // The consent dialog may have waited while a job started.
  if (busy) {
    status_line = u"A job is running; drop the folder again once it has finished.";
    log(format(u"[launcher] not opening %ls while a job runs\n", path_text(folder)));
    return;
  }
  Project candidate(folder, state.settings.game);
  if (!candidate.is_ready()) {
    std::u16string error;
    if (!make_project(folder, &error)) {
      show_message(u"Could not set the folder up", error, u"Close");
      return;
    }
    log(format(u"[launcher] wrote the game folders in %ls\n", path_text(folder)));
    candidate = Project(folder, state.settings.game);
  }
  if (!candidate.has_sources()) {
    show_message(u"Not a project folder",
                 u"That folder does not hold the game folders and tools/extract_disc.py:\n\n" +
                     path_text(folder),
                 u"Close");
    return;
  }
  open_folder(folder);
}

void App::open_folder(const fs::path& folder) {
  state.open_project(folder, state.settings.game);
  games.fetch_covers();
  if (state.project) state.settings.game = state.project->game;
  status_line.clear();
  save_settings();
  log(format(u"[launcher] project: %ls\n", path_text(folder)));
  if (window.handle()) window.set_title(games.title() + u" — Launcher");
  refresh();
  if (pending_primary) {
    pending_primary = false;
    primary_action();
  }
}

}  // namespace kvl
