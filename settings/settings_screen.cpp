/*
 * Handles the Settings page's actions on the shared LauncherState settings: the scale drop-down
 * and its entries, and the start-up update check. Each change is saved to settings.ini at once,
 * and every handled action redraws.
 */
#include "settings/settings_screen.h"

#include "core/settings.h"
#include "core/text.h"
#include "ui/screen_ids.h"

namespace kvl {

std::u16string scale_label(int scale) { return format(u"%d×   %d × %d", scale, 640 * scale, 480 * scale); }

bool SettingsScreen::owns_action(int id) { return screen_owns_id(ScreenKind::settings, id); }

void SettingsScreen::on_action(int id) {
  Settings& settings = state_->settings;
  if (id == 12) {
    scale_list_open = !scale_list_open;
  } else if (id >= 13 && id <= 16) {
    // Ids 13 to 16 give scales 1 to 4.
    settings.scale = id - 12;
    scale_list_open = false;
    save();
  } else if (id == 8) {
    settings.check_updates = !settings.check_updates;
    save();
  } else {
    return;
  }
  host_->redraw();
}

void SettingsScreen::save() {
  std::u16string error;
  if (save_settings(state_->settings, &error)) {
    // Only the warning this method set is cleared, so a note from elsewhere stays.
    if (!unsaved_note_.empty() && note == unsaved_note_) note.clear();
    unsaved_note_.clear();
    return;
  }
  unsaved_note_ = unsaved_choice_text(error);
  note = unsaved_note_;
  host_->log(u"[launcher] " + unsaved_note_ + u"\n");
}

}  // namespace kvl
