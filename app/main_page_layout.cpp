#include "app/main_page_layout.h"

#include <algorithm>

namespace kvl {

StateCard choose_state_card(const CardInputs& in) {
  StateCard card;
  if (in.working) {
    card.title = in.step.empty() ? u"Working\u2026" : in.step;
    card.text = u"The launcher is running this step. Details holds its output.";
    card.badge = u"working";
    card.dot = 0;
  } else if (in.running) {
    card.title = u"The game is running";
    card.text = u"It opens in its own window. Close that window, or stop it here.";
    card.badge = u"running";
    card.dot = 1;
  } else if (!in.project_open) {
    card.title = u"Set up your game folder";
    card.text = u"Pick a folder and the launcher writes the game folders into it, then extracts your disc. "
                u"It remembers the choice.";
    card.badge = u"setup";
    card.dot = 2;
  } else if (!in.dol_present) {
    card.title = u"Choose your disc image";
    card.text = u"Click a cover and pick your own disc image. The launcher extracts the files the build and "
                u"runtime read; nothing from the disc is included in the launcher.";
    card.badge = u"needs disc";
    card.dot = 2;
  } else if (!in.dol_matches) {
    card.title = u"This is not the supported disc";
    card.text = u"The extracted main.dol does not match the supported USA release. Click the cover and pick "
                u"the correct image.";
    card.badge = u"wrong disc";
    card.dot = 3;
  } else if (!in.built) {
    card.title = u"Ready to build";
    card.text = u"A cover builds that game first, then starts it. A first build takes a few minutes.";
    card.badge = u"not built";
    card.dot = 2;
  } else if (in.mods_stale) {
    card.title = u"Ready to rebuild";
    // The compiled codes come from the mods and from the player's Gecko
    // codes alike; which of them changed is not recorded.
    card.text = u"Codes compiled into the game changed, from a mod or from your Gecko codes: a cover builds it "
                u"again, then starts it.";
    card.badge = u"codes changed";
    card.dot = 2;
  } else {
    card.title = u"Ready to play";
    card.text = u"Click a cover to choose the game, then Play. Escape quits in the game.";
    card.badge = u"ready";
    card.dot = 1;
  }
  card.main_label = in.project_open && in.dol_matches ? u"Play" : u"Set up the disc\u2026";
  card.side_buttons = in.project_open && in.dol_present;
  card.controls_enabled = !in.working && !in.running;
  return card;
}

TileSize cover_tile_size(float cw0, float ch0, bool large) {
  TileSize t;
  if (large && ch0 > 470) {
    t = {352.5f, 470};
  } else if (ch0 > 160) {
    t = {0.75f * ch0, ch0};
  } else {
    t = {120, 160};
  }
  if (t.w > cw0) t = {cw0, cw0 * 4 / 3};
  return t;
}

namespace {

// Under a tile: its label (28), the gap to the card (22), the card down to
// the action row (130), that row (50) and the gap to the status row (12).
constexpr float kUnderTile = 28 + 22 + 130 + 50 + 12;
// The tallest status row ("Stop the game", "Show details" and the status
// line) and the one a job or the game gives without a status line.
constexpr float kTallestStatus = 46 + 24 + 22;
constexpr float kBusyStatus = 46 + 24;
constexpr float kPageTop = 86 + 16;  // the header's line and a margin
constexpr float kBottomMargin = 16;  // as under the header

}  // namespace

float status_row_height(bool working, bool running, bool details, bool status_line) {
  float height = working ? 44.0f : running ? 46.0f : 0.0f;
  if (!details) height += 24;
  if (!working && status_line) height += 22;
  return height;
}

CoverRow place_cover_row(float w, float h, int n, float status_h) {
  CoverRow row;
  const float cw0 = (w - 96 - (n - 1) * 32.0f) / n;
  row.tile = cover_tile_size(cw0, h - 248, true);
  // The height alone sized the tiles, and in a wide window that is short for
  // its width the rows under them left the window: the main button was cut,
  // "Show details" and "Stop the game" were gone. The covers give way so
  // that the tallest status row fits with the page at its highest.
  const float most = std::max(0.0f, h - kPageTop - kBottomMargin - kUnderTile - kTallestStatus);
  if (row.tile.h > most) row.tile = {most * 0.75f, most};
  const float centred = 86 + std::max(16.0f, ((h - 24) - (row.tile.h + 222)) / 2);
  // Where the page must rise, it rises as far for a job as for the game, so
  // that starting either does not move the covers; a status line may lift it
  // further.
  float top = std::min(centred, h - kBottomMargin - (row.tile.h + kUnderTile + kBusyStatus));
  top = std::min(top, h - kBottomMargin - (row.tile.h + kUnderTile + status_h));
  row.top = std::max(kPageTop, top);
  return row;
}

}  // namespace kvl
