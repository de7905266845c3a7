#include "settings/settings_screen.h"

#include "ui/screen_ids.h"

namespace kvl {

bool SettingsScreen::owns_action(int id) { return screen_owns_id(ScreenKind::settings, id); }

void SettingsScreen::on_action(int /*id*/) { (void)state_; host_->redraw(); }

void SettingsScreen::paint(const PaintContext& /*ctx*/, const Rect& /*panel*/,
                           const UpdateScreen& /*update*/, bool /*busy*/) {}

void SettingsScreen::paint_scale_list(const PaintContext& /*ctx*/) {}

}  // namespace kvl
