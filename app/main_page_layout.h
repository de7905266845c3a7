// The main page's choices that need no canvas: which state card the App's
// flags and the project's status give, and how large a cover tile is.
#pragma once

#include <string>

namespace kvl {

struct CardInputs {
  bool working = false;  // a job runs (or the render check fakes one)
  bool running = false;  // the game runs (or the render check fakes it)
  bool project_open = false;
  bool dol_present = false;
  bool dol_matches = false;
  bool built = false;
  bool mods_stale = false;
  std::u16string step;  // the Activity log's step title
};

struct StateCard {
  std::u16string title;
  std::u16string text;
  std::u16string badge;
  int dot = 0;  // 0 grey, 1 green, 2 amber, 3 red
  std::u16string main_label;
  bool side_buttons = false;      // Mods and Geckos are shown
  bool controls_enabled = false;  // main, Mods, Geckos and the covers take clicks
};

StateCard choose_state_card(const CardInputs& in);

struct TileSize {
  float w = 0, h = 0;
};

// A 3:4 tile in the space cw0 x ch0: at most 352.5 x 470 when `large` allows
// it, 0.75 ch0 x ch0 above 160 high, else 120 x 160; always narrowed to cw0.
TileSize cover_tile_size(float cw0, float ch0, bool large);

// The covers with the card, the action row and the status row under them
// (details hidden), in a page of w x h layout units with n games. The place
// leaves room for the tallest status row, so it is the same in every state.
struct CoverRow {
  TileSize tile;
  float top = 0;  // of the tiles
};
CoverRow place_cover_row(float w, float h, int n);

}  // namespace kvl
