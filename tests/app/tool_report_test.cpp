// The missing-tools report and the game's command line, from their inputs.
#include "app/game_command.h"
#include "app/tool_report.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace kvl {
namespace {

// Builds the five tool rows: a found tool gets a path and a missing one an empty string; nodtool
// is the only row whose last field is false, and the first check below shows a missing nodtool is
// left out of the list.
std::vector<ToolCheck> rows(bool cmake, bool ninja, bool compiler, bool python, bool nodtool) {
  return {{u"cmake", cmake ? u"/usr/bin/cmake" : u"", u"sudo apt install cmake", true},
          {u"ninja", ninja ? u"/usr/bin/ninja" : u"", u"sudo apt install ninja-build", true},
          {u"compiler", compiler ? u"/usr/bin/g++" : u"", u"sudo apt install g++ (or clang)", true},
          {u"python", python ? u"/usr/bin/python3" : u"", u"sudo apt install python3", true},
          {u"nodtool", nodtool ? u"/usr/bin/nodtool" : u"", u"cargo install --locked nodtool", false}};
}

TEST(ToolReport, ListsTheMissingRequiredToolsInOrder) {
  EXPECT_EQ(missing_tools_list(rows(true, true, true, true, false)), u"");
  // With cmake and python missing, they are listed in row order, each indented two spaces, joined
  // by a newline with none after the last.
  EXPECT_EQ(wide_to_utf8(missing_tools_list(rows(false, true, true, false, false))),
            "  cmake: sudo apt install cmake\n  python: sudo apt install python3");
  const std::u16string list = u"  cmake: sudo apt install cmake";
  // The bool picks the closing sentence: true offers the download of the given size, false tells
  // the player to install and press again.
  EXPECT_EQ(wide_to_utf8(tools_needed_text(list, true, u"210 MB")),
            "The build needs these tools, which were not found on PATH or beside the launcher:\n\n"
            "  cmake: sudo apt install cmake\n\nThe launcher can download them (210 MB) into tools\\ beside itself.");
  EXPECT_EQ(wide_to_utf8(tools_needed_text(list, false, u"210 MB")),
            "The build needs these tools, which were not found on PATH or beside the launcher:\n\n"
            "  cmake: sudo apt install cmake\n\nInstall them with the commands above, then press the button again.");
}

TEST(GameCommand, ArgumentsInOrderAndPlayersFromSettingsAndControllers) {
  Settings s;
  s.scale = 3;
  s.mute_music = true;
  s.input_log = true;
  s.players = 2;
  // The order is fixed: scale, music, input log, players, controls; here only muted music adds a
  // flag, so --no-input-log stays out.
  EXPECT_EQ(game_arguments(s, {}, "/p/kazvel/controls.txt").texts(),
            (std::vector<std::u16string>{u"--scale=3", u"--no-music", u"--players=2",
                                         u"--controls=/p/kazvel/controls.txt"}));
  s.mute_music = false;
  s.input_log = false;
  EXPECT_EQ(game_arguments(s, {}, "/c.txt").texts(),
            (std::vector<std::u16string>{u"--scale=3", u"--no-input-log", u"--players=2", u"--controls=/c.txt"}));

  // Each row gives the players setting, the third field of each listed pad, and the expected
  // count: {2,{3},3} rises to a pad's value, {2,{6},4} and {9,{},4} stop at 4, {0,{},1} and
  // {-1,{0},1} stay at 1.
  struct Row {
    int settings;
    std::vector<int> requested;
    int players;
  } table[] = {{2, {3}, 3}, {2, {1, 0}, 2}, {0, {}, 1}, {2, {6}, 4}, {9, {}, 4}, {-1, {0}, 1}};
  for (const Row& row : table) {
    s.players = row.settings;
    std::vector<Device> listed;
    for (int p : row.requested) listed.push_back({u"pad", 1, p});
    EXPECT_EQ(game_players(s, listed), row.players) << row.settings;
  }
}

}  // namespace
}  // namespace kvl
