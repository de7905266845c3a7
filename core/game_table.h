// The five games the launcher knows, in fixed order. A row's folder is both
// the game's folder inside the project folder and its id everywhere else
// (settings.ini included); the first row is the game the launcher builds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvl {

struct GameInfo {
  std::u16string folder;  // project folder name and game id
  std::u16string title;   // full title
  std::u16string label;   // short label for tight places
};

// Built once on first use and never changed, so any thread may read it.
const std::vector<GameInfo>& game_table();
// The row whose folder equals the text exactly (case counts); the first row
// when none does.
const GameInfo& find_game(std::u16string_view folder);

}  // namespace kvl
