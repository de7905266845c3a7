// The screen base's defaults and the control-id sets of the seven screens.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "ui/screen.h"
#include "ui/screen_ids.h"

namespace kvl {
namespace {

// A minimal concrete Screen that overrides only owns_action and on_action, so every other virtual
// keeps the base default under test.
class BareScreen : public Screen {
 public:
  bool owns_action(int id) override { return id == 1; }
  void on_action(int) override {}
};

TEST(ScreenBase, DefaultsTakeNothing) {
  BareScreen screen;
  // Calls go through a Screen reference so the base class versions are the ones checked.
  Screen& base = screen;
  EXPECT_FALSE(base.has_text_focus());
  // Nine key values from -1 to 7, a negative one included, must each be refused.
  for (int key = -1; key <= 7; ++key) EXPECT_FALSE(base.on_key(key));
  EXPECT_FALSE(base.on_text(u"v"));
  // An empty string is refused just like a one-character one.
  EXPECT_FALSE(base.on_text(u""));
  EXPECT_FALSE(base.on_wheel(3));
  EXPECT_FALSE(base.on_wheel(-3));
}

TEST(ScreenIds, SetsAreDisjointAndAsAssigned) {
  const ScreenKind all[] = {ScreenKind::picker,  ScreenKind::games,    ScreenKind::mods,  ScreenKind::geckos,
                            ScreenKind::players, ScreenKind::settings, ScreenKind::update};
  // For each id from 0 to 400, counts how many of the seven screens claim it; more than one owner
  // fails and reports the id.
  for (int id = 0; id <= 400; ++id) {
    int owners = 0;
    for (ScreenKind s : all) owners += screen_owns_id(s, id) ? 1 : 0;
    EXPECT_LE(owners, 1) << "id " << id;
  }
  struct Case {
    ScreenKind screen;
    int id;
    bool owned;
  };
  // Boundary probes, for example picker leaves 63 and 68 unowned but owns 64, 67, 120 and INT_MAX.
  const Case cases[] = {
      {ScreenKind::picker, 63, false},  {ScreenKind::picker, 64, true},    {ScreenKind::picker, 67, true},
      {ScreenKind::picker, 68, false},  {ScreenKind::picker, 119, false},  {ScreenKind::picker, 120, true},
      {ScreenKind::picker, INT_MAX, true}, {ScreenKind::games, 74, true},  {ScreenKind::games, 105, true},
      {ScreenKind::games, 106, false},  {ScreenKind::mods, 19, true},      {ScreenKind::mods, 32, false},
      {ScreenKind::mods, 34, true},     {ScreenKind::geckos, 73, true},    {ScreenKind::geckos, 106, false},
      {ScreenKind::geckos, 118, true},  {ScreenKind::players, 18, true},   {ScreenKind::players, 39, false},
      {ScreenKind::players, 59, true},  {ScreenKind::settings, 8, true},   {ScreenKind::settings, 11, false},
      {ScreenKind::settings, 16, true}, {ScreenKind::update, 11, true},    {ScreenKind::update, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(screen_owns_id(c.screen, c.id), c.owned) << c.id;
  // The App's own controls: primary action, Cancel, the Activity links, dialog buttons.
  for (int id : {0, 1, 2, 3, 4, 5, 61, 62, 63}) {
    // Every screen must refuse each of these ids.
    for (ScreenKind s : all) EXPECT_FALSE(screen_owns_id(s, id)) << id;
  }
}

}  // namespace
}  // namespace kvl
