// The setup flow: from the player's disc image to the extracted disc.
#include "app/app.h"

#include <system_error>
#include <utility>

#include "app/setup_steps.h"
#include "core/file_copy.h"
#include "core/platform.h"
#include "core/game_table.h"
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
  if (what.rfind(u"a ", 0) == 0) {
    // Appended in place: GCC 12 misjudges a chain of + on a substring as an
    // overlapping copy and warns in the release build.
    what[0] = u'A';
    return what.append(u", not a regular file:\n\n").append(path_text(image));
  }
  return u"Cannot open this image (" + what + u"):\n\n" + path_text(image);
}

// Present in any form (a file, a folder, a link); unreadable counts as absent.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

struct MismatchDialog {
  std::u16string title, text;
};

// The game of the project whose disc ID the found one starts with (its game
// folder's own, as the extraction checks it); null when none is.
const GameInfo* game_of_disc(const fs::path& root, const std::u16string& found) {
  for (const GameInfo& row : game_table()) {
    const Project game(root, row.folder);
    std::error_code ec;
    if (game.game != row.folder || !fs::is_regular_file(game.cmake_lists_path(), ec)) continue;
    const std::u16string id = game.disc_id();
    if (!id.empty() && found.compare(0, id.size(), id) == 0) return &row;
  }
  return nullptr;
}

// Says whose disc the image is, and what sets it up: another cover's game,
// no game of the launcher's, or the game's disc in a release it does not build.
MismatchDialog mismatch_dialog(const Project& project, const fs::path& image, const DiscMismatch& mismatch) {
  const std::u16string name = path_text(image.filename());
  const std::u16string title = project.title();
  const std::u16string expected = project.disc_id();
  if (mismatch.not_a_disc) {
    return {u"This is not a GameCube disc image",
            format(u"%ls. %ls is disc %ls: pick an image of that disc.", not_a_disc_text(image), title, expected)};
  }
  if (!mismatch.disc_id.empty()) {
    if (const GameInfo* other = game_of_disc(project.root, mismatch.disc_id)) {
      return {u"This is another game's disc",
              format(u"%ls is disc %ls, the disc of %ls. The game chosen is %ls, whose disc is %ls.\n\n"
                     u"To set this disc up, click the %ls cover, then press Set up the disc\u2026 and pick this "
                     u"image. For %ls, pick an image of its own disc.",
                     name, mismatch.disc_id, other->title, title, expected, other->label, title)};
    }
    return {u"This is not one of the games",
            format(u"%ls is disc %ls, which is none of the games this launcher builds. %ls is disc %ls: pick an "
                   u"image of that disc.",
                   name, mismatch.disc_id, title, expected)};
  }
  const std::u16string supported = to_lower(project.expected_dol_sha1()).substr(0, 12);
  return {u"This is not the supported disc",
          format(u"%ls is disc %ls, %ls, but its main.dol (SHA-1 %ls) is not the release this launcher builds "
                 u"(%ls).\n\nPick an image of the supported release.",
                 name, expected, title, mismatch.dol_sha1.substr(0, 12), supported)};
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
    confirm(u"Replace the extracted disc?", replace_disc_text(image), u"Extract",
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
  const auto mismatch = std::make_shared<DiscMismatch>();
  JobOptions options;
  options.then_play = then_play;
  options.quiet = true;
  options.game_folder = project.game_dir();
  options.on_done = [this, image, then_play, mismatch](int status) {
    if (status == 0 || status == kJobCancelled) return;
    // The same image would be refused again: the way on is another image,
    // or the other game's cover.
    if (mismatch->found() && state.project) {
      const MismatchDialog dialog = mismatch_dialog(*state.project, image, *mismatch);
      confirm(dialog.title, dialog.text, u"Use a different image", [this] { choose_image(); }, u"", nullptr);
      return;
    }
    confirm(u"The disc was not set up",
            u"Activity holds the command and the output it printed. A retry reads the same image again; "
            u"another image is the way out of a disc that is not the one you meant, or one that cannot be "
            u"read.",
            u"Try again", [this, image, then_play] { begin_setup(image, then_play); }, u"Use a different image",
            [this] { choose_image(); });
  };
  start_job(setup_tasks(values, mismatch), std::move(options));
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
