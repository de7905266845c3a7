// The Players page (overlay page 4): the controllers the built game reports
// and the device of each player 1 to 4, written to the game's controls.txt.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string_view>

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

  bool owns_action(int id) override;  // 18, 35 to 38 and 40 to 59
  void on_action(int id) override;

  // Asks the game for its controllers, then opens overlay page 4.
  void open();
  void paint(const PaintContext& ctx, const Rect& page, bool busy);
  // Only while open_list is 0 or more.
  void paint_choice_list(const PaintContext& ctx);

  // Empties the controls and fills them from the game's answer (sample
  // controllers in demo mode), setting the note when there is nothing to show.
  void refresh_devices();
  // Rewrites the game's controls.txt after a pick and raises the players
  // setting; then asks the game again.
  void save_controls();

  Controls controls;  // the controllers last listed
  int open_list = -1;  // the row whose choice list is open (player - 1), -1 for none
  Rect list_anchor;    // the drop-down the open list is placed against
  std::array<Rect, 4> rows{};  // each player's drop-down as last painted
  Rect page;           // the page area as last painted

  // How long the device query may take before the game is ended.
  int query_limit_ms = kDeviceQueryLimitMs;
  // Writes controls.txt; a test may put a failing writer here.
  std::function<bool(const std::filesystem::path&, std::string_view)> write_controls_file;

 private:
  Host* host_;
  LauncherState* state_;
};

}  // namespace kvl
