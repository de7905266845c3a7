#include "core/game_table.h"

namespace kvl {

const std::vector<GameInfo>& game_table() {
  // A function-local table is built before its first reader whatever the
  // order of static initialisation between files.
  static const std::vector<GameInfo> table{
#include "core/game_table_rows.inc"
  };
  return table;
}

const GameInfo& find_game(std::u16string_view folder) {
  for (const GameInfo& row : game_table()) {
    if (row.folder == folder) return row;
  }
  return game_table().front();
}

}  // namespace kvl
