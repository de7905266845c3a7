// The main page's game chooser and keeper of the project folder: the games
// of the table while a project is open, locating or setting up the project
// folder, the title the header shows, and the cover cache with its fetch.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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
  void locate_project();
  void fetch_covers();
  void request_stop() { stop_requested.exchange(true); }
  void stop();

  Host* host;
  LauncherState* state;
  PickerScreen* picker;
  std::thread fetch_thread;
  std::atomic<bool> stop_requested{false};
  bool fetching = false;
};

}  // namespace kvl
