// The main page's game chooser and keeper of the project folder: the games
// of the table while a project is open, locating or setting up the project
// folder, the title the header shows, and the cover cache with its fetch.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/box_art.h"
#include "core/game_table.h"
#include "project/launcher_state.h"
#include "ui/host.h"
#include "ui/picker.h"
#include "ui/screen.h"

namespace kvl {

class GamesScreen : public Screen {
 public:
  GamesScreen(Host* host, LauncherState* state, PickerScreen* picker)
      : host(host), state(state), picker(picker) {}
  ~GamesScreen() override { stop(); }
  GamesScreen(const GamesScreen&) = delete;
  GamesScreen& operator=(const GamesScreen&) = delete;

  bool owns_action(int id) override;  // 74 to 105
  void on_action(int id) override;

  std::vector<GameInfo> games() const;
  std::u16string title() const;
  void select(const GameInfo& row);
  // Asks for the project folder; the chosen one goes to open_folder.
  void locate_project();
  // Sets a chosen or dropped folder up when needed and opens it as the
  // project (or says why not), then resumes a pending primary action. A
  // non-empty folder that is not a project is set up only once the player
  // agrees.
  void open_folder(const std::filesystem::path& folder);
  const CoverImage* cover_for(const GameInfo& row);
  const CoverImage& placeholder_cover() { return covers.placeholder(); }
  // Downloads the covers the open project lacks, on the fetch thread.
  void fetch_covers();
  void request_stop() { stop_requested.exchange(true); }
  void stop();

  Host* host;
  LauncherState* state;
  PickerScreen* picker;
  Covers covers;
  std::u16string art_base = boxart_base();  // box-art download base
  std::thread fetch_thread;
  std::atomic<bool> stop_requested{false};
  bool fetching = false;
  // Cover keys whose download arrived but was refused (too large, broken);
  // not fetched again while the launcher runs, so a bad file on the server
  // costs one download, not one per fetch.
  std::set<std::u16string> refused_covers;
  // Asks the player whether to write the game folders into a folder that
  // holds other things; `yes` runs on agreement. The App hands in its own
  // dialog, whose Cancel only closes it; empty, the Host's confirm asks.
  std::function<void(const std::u16string& title, const std::u16string& text, const std::u16string& label,
                     std::function<void()> yes)>
      ask_consent;

 private:
  void set_up_folder(const std::filesystem::path& folder);
};

}  // namespace kvl
