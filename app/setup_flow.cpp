// The setup flow: from the player's disc image to the extracted disc.
#include "app/app.h"

#include <system_error>
#include <utility>

#include "app/setup_steps.h"
#include "core/file_copy.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/disc_image.h"
#include "project/project_writer.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

// Empty when the image is a regular file; else the dialog's text, saying
// what the path is instead. Nothing is opened, so a named pipe cannot stall.
std::u16string image_refusal(const fs::path& image) {
  std::u16string what;
  bool missing = false;
  if (is_regular_file_path(image, &what, &missing)) return {};
  if (missing) return u"No such file:\n\n" + path_text(image);
  if (what.rfind(u"a ", 0) == 0) return u"A" + what.substr(1) + u", not a regular file:\n\n" + path_text(image);
  return u"Cannot open this image (" + what + u"):\n\n" + path_text(image);
}

// Present in any form (a file, a folder, a link); unreadable counts as absent.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

}  // namespace

void App::start_setup(const fs::path& image) {
  if (!state.project || busy) return;
  // Taken first, so that every way out below has forgotten the pending action.
  const bool then_play = std::exchange(pending_primary, false);
  if (const std::u16string refusal = image_refusal(image); !refusal.empty()) {
    show_message(u"Disc image", refusal, u"Close");
    return;
  }
  if (!state.project->is_ready() && !ensure_game_folders()) return;
  if (present(state.project->main_dol_path())) {
    confirm(u"Replace the extracted disc?",
            u"A disc is already extracted. Extract again from this image and replace it?", u"Extract",
            [this, image, then_play] { begin_setup(image, then_play); }, u"", nullptr);
    return;
  }
  begin_setup(image, then_play);
}

void App::begin_setup(const fs::path& image, bool then_play) {
  if (!state.project || busy) return;
  // Looked at again: a retry or a confirmation comes later, and the path may
  // be something else by then.
  if (const std::u16string refusal = image_refusal(image); !refusal.empty()) {
    show_message(u"Disc image", refusal, u"Close");
    return;
  }
  state.settings.last_image = image;
  save_settings();
  log(format(u"[launcher] image: %ls\n", path_text(image)));

  const Project& project = *state.project;
  const SetupValues values{image,          needs_conversion(image), project.root, project.disc_dir(),
                           project.disc_id(), project.expected_dol_sha1()};
  JobOptions options;
  options.then_play = then_play;
  options.quiet = true;
  options.game_folder = project.game_dir();
  options.on_done = [this, image, then_play](int status) {
    if (status == 0 || status == kJobCancelled) return;
    confirm(u"The disc was not set up",
            u"Activity holds the command and the output it printed. A retry reads the same image again; "
            u"another image is the way out of a disc that is not the one you meant, or one that cannot be "
            u"read.",
            u"Try again", [this, image, then_play] { begin_setup(image, then_play); }, u"Use a different image",
            [this] { choose_image(); });
  };
  start_job(setup_tasks(values), std::move(options));
}

bool App::ensure_game_folders() {
  if (!state.project) return false;
  if (state.project->is_ready()) return true;
  const fs::path root = state.project->root;
  const std::u16string game = state.project->game;
  std::u16string error;
  if (!make_project(root, &error)) {
    show_message(u"Could not set the folder up", error, u"Close");
    return false;
  }
  state.open_project(root, game);
  save_settings();
  log(format(u"[launcher] wrote the game folders in %ls\n", path_text(root)));
  refresh();
  return true;
}

}  // namespace kvl
