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
    card.text = u"Press Set up the disc\u2026 and pick your own disc image. The launcher extracts the files the "
                u"build and runtime read; nothing from the disc is included in the launcher.";
    card.badge = u"needs disc";
    card.dot = 2;
  } else if (!in.dol_matches) {
    card.title = u"This is not the supported disc";
    card.text = u"The extracted main.dol does not match the supported USA release. Press Set up the disc\u2026 "
                u"and pick the correct image.";
    card.badge = u"wrong disc";
    card.dot = 3;
  } else if (!in.built) {
    card.title = u"Ready to build";
    card.text = u"Play builds the game first, then starts it. A first build takes a few minutes.";
    card.badge = u"not built";
    card.dot = 2;
  } else if (in.mods_stale) {
    card.title = u"Ready to rebuild";
    // The compiled codes come from the mods and from the player's Gecko
    // codes alike; which of them changed is not recorded.
    card.text = u"Codes compiled into the game changed, from a mod or from your Gecko codes: Play builds it "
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
// The tallest status row, as the running game has it: "Stop the game" (46)
// and "Show details" (24), which keep the bottom margin, then the status
// line's box (20), which may come down to the window's last units.
constexpr float kControlsUnder = 46 + 24;
constexpr float kStatusLineUnder = 46 + 24 + 20;
constexpr float kPageTop = 86 + 16;  // the header's line and a margin
constexpr float kBottomMargin = 16;  // as under the header
constexpr float kStatusLineMargin = 2;
// What the tallest row needs under the action row, margins included.
constexpr float kTallestStatus = std::max(kControlsUnder + kBottomMargin, kStatusLineUnder + kStatusLineMargin);

}  // namespace

CoverRow place_cover_row(float w, float h, int n) {
  CoverRow row;
  const float cw0 = (w - 96 - (n - 1) * 32.0f) / n;
  row.tile = cover_tile_size(cw0, h - 248, true);
  // The tiles are sized and placed for the tallest status row, whatever the
  // page shows now: in a window that is short for its width the rows under
  // the card still fit, and a job, the game or a status line that comes or
  // goes never moves the covers.
  const float most = std::max(0.0f, h - kPageTop - kUnderTile - kTallestStatus);
  if (row.tile.h > most) row.tile = {most * 0.75f, most};
  const float centred = 86 + std::max(16.0f, ((h - 24) - (row.tile.h + 222)) / 2);
  const float top = std::min(centred, h - (row.tile.h + kUnderTile + kTallestStatus));
  row.top = std::max(kPageTop, top);
  return row;
}

}  // namespace kvl
