/*
 * Runs the game chooser and the project folder behind it. select switches the game inside the open
 * project, writing missing game folders first. open_folder asks for consent when needed and hands
 * the folder to set_up_folder, which writes, checks and opens it, then resumes a pending primary
 * action. Covers are read through the cache, and missing ones are downloaded on fetch_thread. That
 * thread posts its result back to the UI thread, which clears fetching.
 */
#include "app/games_screen.h"

#include <system_error>
#include <utility>

#include "app/folder_consent.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"
#include "project/project_writer.h"
#include "project/tool_path.h"
#include "ui/screen_ids.h"

namespace kvl {
namespace {

constexpr char16_t kTitleSuffix[] = u" \u2014 Launcher";

bool is_regular(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && !ec;
}

}  // namespace

bool GamesScreen::owns_action(int id) { return screen_owns_id(ScreenKind::games, id); }

// Ids start at 74 for row 0, so id 76 selects row 2; anything past index 31 or past the table's
// length is ignored.
void GamesScreen::on_action(int id) {
  std::vector<GameInfo> rows = games();
  int index = id - 74;
  if (index >= 0 && index <= 31 && index < static_cast<int>(rows.size())) select(rows[index]);
}

std::vector<GameInfo> GamesScreen::games() const {
  if (!state->project) return {};
  return game_table();
}

std::u16string GamesScreen::title() const {
  if (!state->project) return u"Kazvel: Skarnfall";
  return state->project->title();
}

void GamesScreen::select(const GameInfo& row) {
  if (!state->project) return;
  // Nothing changes while a job or the game runs, or when the row is already the selected game.
  if (host->job_running()) return;
  if (host->game_running()) return;
  if (row.folder == state->project->game) return;
  if (find_game(row.folder).folder != row.folder) return;

  const bool demo = host->demo_mode();
  // A game folder without CMakeLists.txt has the project written again; a failure is only logged,
  // and the selection still goes ahead.
  if (!demo && !is_regular(state->project->root / to_path(row.folder) / "CMakeLists.txt")) {
    std::u16string error;
    if (!make_project(state->project->root, &error)) {
      host->log(format(u"[launcher] the game folders were not written: %ls\n", error));
    }
  }
  state->select_game(row.folder);
  state->settings.game = state->project->game;
  host->set_status(u"");
  // In demo mode the game changes on screen, but no settings are written.
  if (!demo) save_settings(state->settings);
  host->set_window_title(title() + kTitleSuffix);
  host->log(format(u"[launcher] game: %ls\n", state->project->title()));
  host->refresh();
}

void GamesScreen::locate_project() {
  const fs::path start = state->project ? state->project->root : home_dir();
  picker->choose(PickerKind::folder, u"Choose the folder to put the game folders in", start,
                 [this](const fs::path& chosen) { open_folder(chosen); });
}

void GamesScreen::open_folder(const fs::path& folder) {
  // A folder that already holds the player's own files gets the game folders
  // written into it only when the player says so.
  if (!Project(folder, state->settings.game).is_ready() && folder_needs_consent(folder)) {
    // The folder is captured by value, since the answer may come after the caller's path is gone.
    auto yes = [this, folder] { set_up_folder(folder); };
    if (ask_consent) {
      ask_consent(folder_consent_title(), folder_consent_text(folder), folder_consent_label(), yes);
    } else {
      host->confirm(folder_consent_title(), folder_consent_text(folder), folder_consent_label(), yes);
    }
    return;
  }
  set_up_folder(folder);
}

void GamesScreen::set_up_folder(const fs::path& folder) {
  const std::u16string text = path_text(folder);
  // A running job was started for the open project; switching it under the
  // job would let the job's end build or play another project. The consent
  // dialog may have waited while one started.
  if (host->job_running()) {
    host->set_status(u"A job is running; open the folder again once it has finished.");
    host->log(format(u"[launcher] not opening %ls while a job runs\n", text));
    return;
  }
  Project candidate(folder, state->settings.game);
  if (!candidate.is_ready()) {
    std::u16string error;
    if (!make_project(folder, &error)) {
      host->show_message(u"Could not set the folder up", error);
      return;
    }
    host->log(format(u"[launcher] wrote the game folders in %ls\n", text));
    // Rebuilt after writing, so has_sources looks at the files just made.
    candidate = Project(folder, state->settings.game);
  }
  if (!candidate.has_sources()) {
    host->show_message(u"Not a project folder",
                       u"That folder does not hold the game folders and tools/extract_disc.py:\n\n" + text);
    return;
  }
  state->open_project(folder, state->settings.game);
  // Covers of the previous project are dropped before fetching those for the new root.
  covers.clear();
  fetch_covers();
  if (state->project) state->settings.game = state->project->game;
  host->set_status(u"");
  save_settings(state->settings);
  host->log(format(u"[launcher] project: %ls\n", text));
  host->set_window_title(title() + kTitleSuffix);
  host->refresh();
  host->resume_pending();
}

const CoverImage* GamesScreen::cover_for(const GameInfo& row) {
  if (!state->project) return nullptr;
  const fs::path& root = state->project->root;
  return covers.get(cover_key(root, row.folder), cover_candidates(root, row.folder));
}

void GamesScreen::fetch_covers() {
  if (!state->project || host->demo_mode() || fetching) return;
  std::vector<CoverFetchJob> jobs;
  const fs::path root = state->project->root;
  for (const GameInfo& row : games()) {
    // A cover already found, or one refused during this run, is not fetched; an empty file name
    // means the game has no box art to download.
    if (cover_for(row) || refused_covers.count(cover_key(root, row.folder))) continue;
    const std::u16string file = boxart_file_name(row.folder);
    if (!file.empty()) jobs.push_back(CoverFetchJob{row.folder, art_base + file});
  }
  if (jobs.empty()) return;
  const std::filesystem::path curl = find_curl();
  if (curl.empty()) return;
  const fs::path folder = state->project->covers_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return;
  // fetching is false only after the earlier thread's result has arrived, so this join waits at
  // most for that thread to return.
  if (fetch_thread.joinable()) fetch_thread.join();
  fetching = true;
  host->log(format(u"[launcher] fetching box art for %d game(s)\n", static_cast<int>(jobs.size())));
  fetch_thread = std::thread([this, root, folder, curl, jobs = std::move(jobs)] {
    bool stopped = false;
    std::vector<std::u16string> refused;
    const int stored = fetch_cover_files(curl, folder, jobs, stop_requested, &stopped, &refused);
    // A stopped fetch posts nothing back.
    if (stopped) return;
    host->post([this, root, stored, refused = std::move(refused)] {
      fetching = false;
      for (const std::u16string& game : refused) refused_covers.insert(cover_key(root, game));
      if (stored == 0) return;
      // Clearing the cache makes the next cover_for call read the newly stored files.
      covers.clear();
      host->log(format(u"[launcher] box art: %d cover(s) now in covers/\n", stored));
      host->redraw();
    });
  });
}

// Sets the stop flag before joining, so fetch_cover_files can see it while the join waits.
void GamesScreen::stop() {
  request_stop();
  if (fetch_thread.joinable()) fetch_thread.join();
}

}  // namespace kvl
