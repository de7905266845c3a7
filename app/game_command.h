// The built game's command line: its window scale, music and input-log
// switches, the number of players and the controls file, in that order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/settings.h"
#include "settings/controls.h"

namespace kvl {

// The larger of the settings' count and every listed controller's requested
// player, kept within 1 to 4. `listed` is empty until the Players page has
// listed the controllers during this run.
int game_players(const Settings& settings, const std::vector<Device>& listed);

ProcessArgs game_arguments(const Settings& settings, const std::vector<Device>& listed,
                                           const std::filesystem::path& controls);

}  // namespace kvl
