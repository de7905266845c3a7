// The Mods page (overlay page 2): the mods, local mod folders and disc
// patches that fit the project's disc, their switches, Apply, and the
// runtime's mod files written before the game starts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "codes/geckos_screen.h"
#include "project/launcher_state.h"
#include "ui/color.h"
#include "ui/host.h"
#include "ui/painter.h"
#include "ui/picker.h"
#include "ui/screen.h"

namespace kvl {

class ModsScreen : public Screen {
 public:
  ModsScreen(Host* host, LauncherState* state, PickerScreen* picker, GeckosScreen* geckos)
      : host(host), state(state), picker(picker), geckos(geckos) {}

  bool owns_action(int id) override;  // 19 to 31, 33 and 34
  void on_action(int id) override;

  void open();
  void paint(const PaintContext& ctx, const Rect& page, bool busy);
  // Rebuilds the list for the current project.
  void reload();
  // Rewrites the runtime's mod files for the current game (only what changed).
  void write_for_play();
  void apply();
  void choose_patch();
  void download(const std::vector<std::u16string>& ids);

  Host* host;
  LauncherState* state;
  PickerScreen* picker;
  GeckosScreen* geckos;
  std::u16string status;
  std::u16string play_summary;
  std::u16string catalog_note;
  std::filesystem::path applied_patch;
  std::u16string patch_status;
};

}  // namespace kvl
