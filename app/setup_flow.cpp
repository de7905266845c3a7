// The setup flow: from the player's disc image to the extracted disc.
#include "app/app.h"

namespace kvl {

void App::start_setup(const std::filesystem::path& /*image*/) {}

void App::begin_setup(const std::filesystem::path& /*image*/, bool /*then_play*/) {}

bool App::ensure_game_folders() { return state.project && state.project->is_ready(); }

}  // namespace kvl
