// The Players page (overlay page 4): the controllers the built game reports
// and the device of each player 1 to 4, written to the game's controls.txt.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "project/launcher_state.h"
#include "settings/controls.h"
#include "settings/device_list.h"
#include "ui/color.h"
#include "ui/host.h"
#include "ui/painter.h"
#include "ui/screen.h"

namespace kvl {

class PlayersScreen : public Screen {
 public:
  PlayersScreen(Host* host, LauncherState* state) : host_(host), state_(state) {}
  ~PlayersScreen() override { stop(); }
  PlayersScreen(const PlayersScreen&) = delete;
  PlayersScreen& operator=(const PlayersScreen&) = delete;

  bool owns_action(int id) override;  // 18, 35 to 38 and 40 to 59
  void on_action(int id) override;

  // Opens overlay page 4 at once and asks the game for its controllers on
  // the page's query thread.
  void open();
  void paint(const PaintContext& ctx, const Rect& page, bool busy);
  // Only while open_list is 0 or more. The list stays inside the window: it
  // opens below the row, or above it, or where neither holds it whole, it
  // shows the entries that fit and scrolls (scroll_list).
  void paint_choice_list(const PaintContext& ctx);
  // The wheel over an open list that is shorter than its entries: positive
  // steps (away from the player) move toward "Not set", one entry a step.
  void scroll_list(int steps);

  // Starts asking the game for its controllers, unless a query runs already.
  // The answer comes back through Host::post and then replaces the controls,
  // setting the note when there is nothing to show. Without a built game, and
  // with the sample controllers in demo mode, the controls change at once.
  void refresh_devices();
  // Makes the pick of entry `choice` of player n's list. With a game's answer
  // it is made on controls.txt as it is now, hand edits and all, and written
  // in the lines it decides only; the page then shows the file as the pick
  // leaves it, raises the players setting and asks the game again. In demo
  // mode the pick changes the controls in memory only.
  void save_controls(int player, int choice);
  // Ends a running query with its game's whole tree, joins its thread and
  // drops any answer still to come. Safe to call more than once; the App
  // calls it before its members go.
  void stop();
  bool querying() const { return querying_; }
  // Whether a pick may be made: only while the controls hold the current
  // game's last whole answer (or the samples of demo mode) and no newer one
  // is awaited. Without one the launcher does not know the keyboard's
  // player, and a rewrite would put its guess in place of what the file says;
  // while one is awaited, the file may say what the last answer does not.
  bool can_pick() const;
  // The line above the rows: how to pick, or what the greyed rows wait for.
  std::u16string_view hint() const;

  Controls controls;  // the controllers last listed
  int open_list = -1;  // the row whose choice list is open (player - 1), -1 for none
  Rect list_anchor;    // the drop-down the open list is placed against
  std::array<Rect, 4> rows{};  // each player's drop-down as last painted
  Rect page;           // the page area as last painted
  int list_scroll = 0;  // the first entry the open list shows
  int list_rows = 0;    // how many entries it showed when last painted

  // How long the device query may take before the game is ended.
  int query_limit_ms = kDeviceQueryLimitMs;
  // Writes controls.txt; a test may put a failing writer here.
  std::function<bool(const std::filesystem::path&, std::string_view)> write_controls_file;

 private:
  void start_query(const std::filesystem::path& game_exe);
  // On the UI thread, when the current query has answered.
  void on_answer(DeviceAnswer answer);
  // Takes over the controllers the query thread read; nothing is decoded here.
  void apply_answer(DeviceAnswer answer);

  Host* host_;
  LauncherState* state_;
  std::thread query_thread_;
  std::atomic<bool> stop_query_{false};
  // True while answers posted by the current query thread may be applied;
  // stop() clears it, so an answer that lands afterwards touches nothing.
  // Only the UI thread reads or writes the flag itself.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool querying_ = false;
  // True while the query running is the one that follows a written pick.
  bool asking_after_pick_ = false;
  std::filesystem::path asked_exe_;
  // The game whose whole answer the controls hold; empty when they hold none.
  std::filesystem::path answered_exe_;
};

}  // namespace kvl
