// The state card each project state gives and the cover tile sizes.
#include <gtest/gtest.h>

#include <utility>

#include "app/main_page_layout.h"
#include "core/text.h"

namespace kvl {
namespace {

TEST(StateCard, FirstMatchingRowWins) {
  CardInputs ready{false, false, true, true, true, true, false, u""};
  const struct {
    CardInputs in;
    const char16_t* badge;
    int dot;
    const char16_t* label;
    bool side, enabled;
  } rows[] = {
      {{true, true, false, false, false, false, false, u""}, u"working", 0, u"Set up the disc\u2026", false, false},
      {{false, true, true, true, true, true, false, u""}, u"running", 1, u"Play", true, false},
      {{false, false, false, true, true, true, true, u""}, u"setup", 2, u"Set up the disc\u2026", false, true},
      {{false, false, true, false, false, false, false, u""}, u"needs disc", 2, u"Set up the disc\u2026", false, true},
      {{false, false, true, true, false, true, false, u""}, u"wrong disc", 3, u"Set up the disc\u2026", true, true},
      {{false, false, true, true, true, false, true, u""}, u"not built", 2, u"Play", true, true},
      {{false, false, true, true, true, true, true, u""}, u"codes changed", 2, u"Play", true, true},
      {ready, u"ready", 1, u"Play", true, true},
  };
  for (const auto& row : rows) {
    const StateCard card = choose_state_card(row.in);
    EXPECT_EQ(card.badge, row.badge);
    EXPECT_EQ(card.dot, row.dot) << wide_to_utf8(row.badge);
    EXPECT_EQ(card.main_label, row.label) << wide_to_utf8(row.badge);
    EXPECT_EQ(card.side_buttons, row.side) << wide_to_utf8(row.badge);
    EXPECT_EQ(card.controls_enabled, row.enabled) << wide_to_utf8(row.badge);
  }
  CardInputs working = ready;
  working.working = true;
  EXPECT_EQ(choose_state_card(working).title, u"Working\u2026");
  working.step = u"Compiling";
  EXPECT_EQ(choose_state_card(working).title, u"Compiling");
}

TEST(CoverTile, ThreeSizesAndTheWidthLimit) {
  const struct {
    float cw0, ch0;
    bool large;
    float w, h;
  } rows[] = {
      {1000, 600, true, 352.5f, 470},  {1000, 600, false, 450, 600}, {1000, 300, true, 225, 300},
      {1000, 160, true, 120, 160},     {1000, 100, true, 120, 160},  {90, 300, true, 90, 120},
      {150, 216, false, 150, 200},
  };
  for (const auto& row : rows) {
    const TileSize t = cover_tile_size(row.cw0, row.ch0, row.large);
    EXPECT_FLOAT_EQ(t.w, row.w) << row.cw0 << "x" << row.ch0;
    EXPECT_FLOAT_EQ(t.h, row.h) << row.cw0 << "x" << row.ch0;
  }
}


// Starting a job or the game changes the rows under the card, not where the
// covers stand or how large they are; only a status line may lift the page.
TEST(CoverRow, CoversKeepTheirPlaceWhenAJobOrTheGameStarts) {
  const float ready = status_row_height(false, false, false, false);
  const float working = status_row_height(true, false, false, false);
  const float running = status_row_height(false, true, false, false);
  EXPECT_FLOAT_EQ(ready, 24);
  EXPECT_FLOAT_EQ(working, 68);
  EXPECT_FLOAT_EQ(running, 70);
  EXPECT_FLOAT_EQ(status_row_height(false, true, false, true), 92);
  EXPECT_FLOAT_EQ(status_row_height(true, false, false, true), 68);  // no status line while working
  EXPECT_FLOAT_EQ(status_row_height(false, true, true, false), 46);
  for (const auto& [w, h] : {std::pair{940.0f, 700.0f}, std::pair{1060.0f, 820.0f}, std::pair{1900.0f, 760.0f},
                             std::pair{1968.0f, 820.0f}, std::pair{1600.0f, 720.0f}, std::pair{940.0f, 1400.0f}}) {
    const CoverRow base = place_cover_row(w, h, 5, ready);
    for (const float status : {working, running}) {
      const CoverRow other = place_cover_row(w, h, 5, status);
      EXPECT_FLOAT_EQ(other.top, base.top) << w << "x" << h;
      EXPECT_FLOAT_EQ(other.tile.h, base.tile.h) << w << "x" << h;
    }
    const CoverRow lifted = place_cover_row(w, h, 5, status_row_height(false, true, false, true));
    EXPECT_FLOAT_EQ(lifted.tile.h, base.tile.h) << w << "x" << h;
    EXPECT_LE(lifted.top, base.top) << w << "x" << h;
  }
}

}  // namespace
}  // namespace kvl
