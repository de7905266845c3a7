#include "app/games_screen.h"

#include "ui/screen_ids.h"

namespace kvl {

bool GamesScreen::owns_action(int id) { return screen_owns_id(ScreenKind::games, id); }

void GamesScreen::on_action(int id) {
  std::vector<GameInfo> rows = games();
  int index = id - 74;
  if (index >= 0 && index < static_cast<int>(rows.size())) select(rows[index]);
}

std::vector<GameInfo> GamesScreen::games() const { return {}; }

std::u16string GamesScreen::title() const { return u"Kazvel: Skarnfall"; }

void GamesScreen::select(const GameInfo& /*row*/) {}

void GamesScreen::locate_project() {}

void GamesScreen::fetch_covers() {}

void GamesScreen::stop() {
  request_stop();
  if (fetch_thread.joinable()) fetch_thread.join();
}

}  // namespace kvl
