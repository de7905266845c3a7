// The Players page (overlay page 4): the controllers the built game reports
// and the device of each player 1 to 4, written to the game's controls.txt.
#pragma once

#include "project/launcher_state.h"
#include "settings/controls.h"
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

  Controls controls;  // the controllers last listed
  int open_list = -1;

 private:
  Host* host_;
  LauncherState* state_;
};

}  // namespace kvl
