// The Settings page (overlay page 5): the game's window scale, the update
// options and the way to the Players page, with a note under them.
#pragma once

#include <string>

#include "project/launcher_state.h"
#include "settings/update_screen.h"
#include "ui/color.h"
#include "ui/host.h"
#include "ui/painter.h"
#include "ui/screen.h"

namespace kvl {

// "2×   1280 × 960": the scale and the game's window size at that scale.
std::u16string scale_label(int scale);

class SettingsScreen : public Screen {
 public:
  SettingsScreen(Host* host, LauncherState* state) : host_(host), state_(state) {}

  bool owns_action(int id) override;  // 8 and 12 to 16
  void on_action(int id) override;

  void paint(const PaintContext& ctx, const Rect& panel, const UpdateScreen& update, bool busy);
  // What the page needs beyond its 340 units in a panel `panel_width` wide:
  // the update line and the note wrap, and each row past a first adds one.
  float extra_height(Canvas& canvas, const UpdateScreen& update, float panel_width) const;
  // Only while scale_list_open.
  void paint_scale_list(const PaintContext& ctx);

  std::u16string note;
  Rect scale_anchor;  // the scale drop-down as last painted
  bool scale_list_open = false;

 private:
  // Saves settings.ini; when it cannot, the note says so (until a save
  // lands) and so does the Activity log.
  void save();

  Host* host_;
  LauncherState* state_;
  std::u16string unsaved_note_;  // the note save() set, while it stands
};

}  // namespace kvl
