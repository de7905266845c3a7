// Which control ids each screen owns. The sets are disjoint; ids nobody
// here claims belong to controls the App draws and handles itself.
#pragma once

#include <climits>
#include <cstddef>

namespace kvl {

enum class ScreenKind { picker, games, mods, geckos, players, settings, update };

struct IdRange {
  int first, last;  // both included
};

// The own chooser's rows are 120 + row index, so its last range is open.
inline constexpr IdRange kPickerIds[] = {{64, 67}, {120, INT_MAX}};
inline constexpr IdRange kGamesIds[] = {{74, 105}};
inline constexpr IdRange kModsIds[] = {{19, 31}, {33, 34}};  // 32 is nobody's
inline constexpr IdRange kGeckosIds[] = {{71, 73}, {107, 118}};
inline constexpr IdRange kPlayersIds[] = {{18, 18}, {35, 38}, {40, 59}};
inline constexpr IdRange kSettingsIds[] = {{8, 8}, {12, 16}};
inline constexpr IdRange kUpdateIds[] = {{11, 11}};

template <std::size_t N>
constexpr bool id_in(const IdRange (&ranges)[N], int id) {
  for (const IdRange& r : ranges) {
    if (r.first <= id && id <= r.last) return true;
  }
  return false;
}

constexpr bool screen_owns_id(ScreenKind screen, int id) {
  switch (screen) {
    case ScreenKind::picker: return id_in(kPickerIds, id);
    case ScreenKind::games: return id_in(kGamesIds, id);
    case ScreenKind::mods: return id_in(kModsIds, id);
    case ScreenKind::geckos: return id_in(kGeckosIds, id);
    case ScreenKind::players: return id_in(kPlayersIds, id);
    case ScreenKind::settings: return id_in(kSettingsIds, id);
    case ScreenKind::update: return id_in(kUpdateIds, id);
  }
  return false;
}

}  // namespace kvl
