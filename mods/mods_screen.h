// The Mods page (overlay page 2): the mods, local mod folders and disc
// patches that fit the project's disc, their switches, Apply, and the
// runtime's mod files written before the game starts. The App owns one and
// reaches it through open, paint, reload, write_for_play and the click ids.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "codes/geckos_screen.h"
#include "mods/mod_list.h"
#include "mods/mod_runtime_files.h"
#include "mods/patch_check.h"
#include "project/launcher_state.h"
#include "ui/color.h"
#include "ui/host.h"
#include "ui/painter.h"
#include "ui/picker.h"
#include "ui/screen.h"

namespace kvl {

// The most a mod download may bring.
inline constexpr unsigned long long kModDownloadLimit = 4ull << 30;

class ModsScreen : public Screen {
 public:
  ModsScreen(Host* host, LauncherState* state, PickerScreen* picker, GeckosScreen* geckos)
      : host(host), state(state), picker(picker), geckos(geckos) {}

  bool owns_action(int id) override;  // 19 to 31, 33 and 34
  void on_action(int id) override;
  // Scrolls the rows when there are more than the page shows.
  bool on_wheel(int steps) override;

  void open();
  void paint(const PaintContext& ctx, const Rect& page, bool busy);
  // Rebuilds the list for the current project, keeping the page's choice.
  void reload();
  // Rewrites the runtime's mod files for the current game (only what changed).
  // False, with *error naming the file and the system's reason, when one of
  // them could not be written; the failure is logged as well.
  bool write_for_play(std::u16string* error = nullptr);
  void apply();
  // Applies the selection without downloading (also after a download).
  void apply_now();
  // Records the outcome of a patch check; an empty path means no patch.
  void apply_patch(const std::filesystem::path& file, const PatchFit& fit);
  void choose_patch();
  void download(const std::vector<std::u16string>& ids);

  std::u16string summary_text() const;
  void toggle_entry(const ModEntry& entry);
  void open_mods_folder(const std::filesystem::path& folder);
  void load_applied_patch();

  Host* host;
  LauncherState* state;
  PickerScreen* picker;
  GeckosScreen* geckos;
  ModList list;
  std::u16string status;
  std::u16string play_summary;
  std::u16string catalog_note;
  std::filesystem::path applied_patch;
  std::u16string patch_status;
  // First row shown; moved by the wheel when there are more than ten rows.
  std::size_t scroll = 0;
  // The release lookup's API base; empty: the build's.
  std::u16string release_api_base;
  // The catalog the reload reads; empty: the mods.json found beside the launcher.
  std::filesystem::path catalog_file;

 private:
  bool demo() const;
 public:
  bool downloading() const { return downloading_; }

 private:
  // The mods switched on are applied even when the patch chosen with them
  // could not be; the patch line says why.
  void apply_mods_only();
  // The chosen patch is not applied, for the reason given (logged and put on
  // the patch line); the one applied before stays, the mods are applied.
  void keep_applied_patch(std::u16string why);
  // The chosen patch row has no file at hand (its download left none).
  void patch_missing(const std::u16string& name);
  // The id of the patch row whose file is `file`, a new row when none is;
  // *added tells which.
  std::u16string patch_row_for(const std::filesystem::path& file, bool* added = nullptr);
  // Writes the game's mod files for applied_ids and saves the settings.
  // When a file cannot be written, applied_ids goes back to `before` (what
  // the game still reads) and the text says what failed; empty on success.
  std::u16string record_and_refresh(const std::vector<std::u16string>& before);
  std::vector<std::u16string> downloads_needed() const;
  // The patch applied for this game (by patch.manifest or the settings),
  // saved under a download's old name directly in the patches folder, moves
  // into the disc's own folder, and what names it follows. After the
  // catalog is read: the name tells a download.
  void move_flat_patch_of_game();
  // "Applied." and, where two applied mods replace one file, whose the game gets.
  std::u16string applied_text() const;
  // Reloads the list and says (in status) what of the choice the page
  // showed is gone or has changed since: a mod folder removed, a catalog
  // entry removed or changed. True when the choice is still what it showed.
  bool choice_still_shown();

  // The files that two applied mods replace, as the last write found them.
  std::vector<OverlayConflict> conflicts_;
  CodesTranslation codes_translation_;  // the Codes page's codes at the last writing
  // The page's download job runs: Apply reads "Cancel" and stops it.
  bool downloading_ = false;
  std::u16string scan_note_;  // catalog entries dropped and files skipped, last logged
  std::u16string flat_patch_note_;  // why a patch under the old name could not move, last logged
  // The disc folder and the patch its patch.manifest was last seen recording
  // in this run; a disc set up again records none.
  std::filesystem::path recorded_disc_, recorded_patch_;
};

// Whether two paths name the same file: by the file system when both exist,
// else by their normalised text.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kvl
