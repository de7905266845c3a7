/*
 * Builds the game's arguments from the settings and the listed controllers.
 */
#include "app/game_command.h"

#include <algorithm>

#include "core/platform.h"
#include "core/text.h"

namespace kvl {

int game_players(const Settings& settings, const std::vector<Device>& listed) {
  int players = settings.players;
  // With players set to 1 and a controller asking for player 3, the game gets 3; a result of 0
  // becomes 1 and 6 becomes 4.
  for (const Device& device : listed) players = std::max(players, int(device.player));
  return std::clamp(players, 1, 4);
}

ProcessArgs game_arguments(const Settings& settings, const std::vector<Device>& listed,
                           const std::filesystem::path& controls) {
  std::vector<ProcessArg> args{format(u"--scale=%d", int(settings.scale))};
  if (settings.mute_music) args.push_back(u"--no-music");
  if (!settings.input_log) args.push_back(u"--no-input-log");
  args.push_back(format(u"--players=%d", game_players(settings, listed)));
  args.emplace_back(u"--controls=", controls);
  return args;
}

}  // namespace kvl
