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

// A cover click only selects the game: a card that says how to go on names
// the main button as it reads in that state.
TEST(StateCard, TextsNameTheMainButton) {
  const CardInputs states[] = {
      {false, false, true, false, false, false, false, u""},  // needs disc
      {false, false, true, true, false, false, false, u""},   // wrong disc
      {false, false, true, true, true, false, false, u""},    // not built
      {false, false, true, true, true, true, true, u""},      // codes changed
  };
  for (const CardInputs& in : states) {
    const StateCard card = choose_state_card(in);
    SCOPED_TRACE(wide_to_utf8(card.badge));
    EXPECT_NE(card.text.find(card.main_label), std::u16string::npos) << wide_to_utf8(card.text);
    EXPECT_EQ(to_lower(card.text).find(u"cover"), std::u16string::npos) << wide_to_utf8(card.text);
  }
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


// The covers' place depends on the page's size alone, never on its state,
// and leaves room under the card for the tallest status row: "Stop the
// game" and "Show details" above the bottom margin, and the status line's
// box on the page.
TEST(CoverRow, PlaceLeavesRoomForTheTallestStatusRow) {
  constexpr float kUnder = 28 + 22 + 130 + 50 + 12;
  for (const auto& [w, h] : {std::pair{940.0f, 700.0f}, std::pair{1060.0f, 820.0f}, std::pair{1900.0f, 760.0f},
                             std::pair{1968.0f, 820.0f}, std::pair{1600.0f, 720.0f}, std::pair{940.0f, 1400.0f}}) {
    const CoverRow row = place_cover_row(w, h, 5);
    EXPECT_LE(row.top + row.tile.h + kUnder + 46 + 24, h - 16 + 0.01f) << w << "x" << h;
    EXPECT_LE(row.top + row.tile.h + kUnder + 46 + 24 + 20, h + 0.01f) << w << "x" << h;
    EXPECT_GE(row.top, 102) << w << "x" << h;
    EXPECT_NEAR(row.tile.w * 4, row.tile.h * 3, 0.01f) << w << "x" << h;
  }
}

}  // namespace
}  // namespace kvl
