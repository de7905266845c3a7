// The assignment rules: effective players, row labels, the choice list and
// what a pick changes.
#include "settings/controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/controls_builder.h"

namespace kvl {
namespace {

using test::with;

// Collects the labels of player rows 1 to 4 in order, so one comparison checks the whole page.
std::vector<std::u16string> rows(const Controls& c) {
  return {c.player_label(1), c.player_label(2), c.player_label(3), c.player_label(4)};
}

// Starts with the keyboard on player 3, one pad asking for player 2 and a non-empty note. Reset
// must clear both, put the keyboard back on player 1 and leave only the two fixed choices.
TEST(ControlsTest, ResetLeavesTheKeyboardAloneOnPlayerOne) {
  Controls c = with(3, {{u"Pad", 1, 2}});
  c.note.push_back(u'x');
  c.reset();
  EXPECT_TRUE(c.devices.empty());
  EXPECT_TRUE(c.note.empty());
  EXPECT_EQ(rows(c), (std::vector<std::u16string>{u"Keyboard", u"Not set", u"Not set", u"Not set"}));
  EXPECT_EQ(c.choices(), (std::vector<std::u16string>{u"Not set", u"Keyboard"}));
}

TEST(ControlsTest, EffectivePlayers) {
  struct Case {
    const char* name;
    std::uint32_t keyboard;
    std::vector<int> asked;
    std::vector<int> effective;
  };
  // Each case gives the keyboard's player, what each controller asks for, and the player each one
  // ends up as, where 0 means none. With five controllers asking for nothing, the free places 2, 3
  // and 4 go out in order and the last two get 0. With requests {0, 2}, the second controller is
  // served 2 first, so the first takes 3.
  const Case cases[] = {
      {"keyboard holds what a controller asks for", 2, {2}, {1}},
      {"two ask for 3", 1, {3, 3}, {3, 2}},
      {"five ask for nothing", 1, {0, 0, 0, 0, 0}, {2, 3, 4, 0, 0}},
      {"7, -1 and 0 ask for nothing", 1, {7, -1, 0}, {2, 3, 4}},
      {"requests served before free places", 1, {0, 2}, {3, 2}},
      {"all four taken", 4, {1, 2, 3, 0}, {1, 2, 3, 0}},
  };
  // Each case starts from a default Controls, so only the keyboard and the devices differ.
  for (const Case& k : cases) {
    Controls c;
    c.keyboard_player = k.keyboard;
    for (int p : k.asked) c.devices.push_back(Device{u"Pad", 1, p});
    EXPECT_EQ(c.effective_players(), k.effective) << k.name;
  }
}

TEST(ControlsTest, LabelsRowsAndChoices) {
  // Pad #1 and Stick #0 show no suffix, while Pad #2 gets " #2". Wheel, numbered -3, gets no free
  // row and appears only among the choices.
  Controls c = with(1, {{u"Pad", 1, 0}, {u"Pad", 2, 0}, {u"Stick", 0, 0}, {u"Wheel", -3, 0}});
  EXPECT_EQ(rows(c), (std::vector<std::u16string>{u"Keyboard", u"Pad", u"Pad #2", u"Stick"}));
  EXPECT_EQ(c.choices(), (std::vector<std::u16string>{u"Not set", u"Keyboard", u"Pad", u"Pad #2", u"Stick", u"Wheel"}));
  // The keyboard's row and an out-of-range player give -1. Row 3 is held by the second device,
  // index 1.
  EXPECT_EQ(c.device_for_player(1), -1);
  EXPECT_EQ(c.device_for_player(3), 1);
  EXPECT_EQ(c.device_for_player(0), -1);
  for (int n : {0, 5, -1}) EXPECT_FALSE(c.keyboard_is_player(n)) << n;

  // With 25 pads the choices stop at 20: "Not set", "Keyboard" and 18 pads, so the last is "Pad
  // #18".
  Controls many;
  for (int i = 1; i <= 25; ++i) many.devices.push_back(Device{u"Pad", i, 0});
  const std::vector<std::u16string> list = many.choices();
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.back(), u"Pad #18");
}

// A 6000-character name is never shortened; only the " #3" suffix is added.
TEST(ControlsTest, LongNameKeepsItsWholeLabel) {
  const std::u16string name(6000, u'n');
  std::u16string expected = name;
  expected += u" #3";
  EXPECT_EQ(device_label(Device{name, 3, 0}), expected);
}

// Choice 0 is "Not set", 1 is "Keyboard", and 2 upward are the devices in order, so 5 is the
// fourth.
struct Pick {
  const char* name;
  std::uint32_t keyboard;
  std::vector<int> asked;
  int player, choice;
  std::uint32_t keyboard_after;
  std::vector<int> asked_after;
};

TEST(ControlsTest, Picks) {
  // For example, keyboard on 1 and A asking for 2: picking A (choice 2) for row 1 makes A ask for
  // 1. The keyboard then skips A's old 2 and lands on 3.
  const Pick picks[] = {
      {"player out of range 0", 1, {2}, 0, 2, 1, {2}},
      {"player out of range 5", 1, {2}, 5, 2, 1, {2}},
      {"controller A to the keyboard's row: keyboard skips A's old 2", 1, {2}, 1, 2, 3, {1}},
      {"D to player 1 when 2, 3, 4 are asked for: keyboard stays", 1, {2, 3, 4, 0}, 1, 5, 1, {2, 3, 4, 1}},
      {"A already asks for the row: nothing at all", 2, {2}, 2, 2, 2, {2}},
      {"keyboard to 3 withdraws B's request", 1, {0, 3}, 3, 1, 3, {0, 0}},
      {"not set on the keyboard's row 1", 1, {}, 1, 0, 2, {}},
      {"not set on the keyboard's row 3", 3, {}, 3, 0, 1, {}},
      {"not set on a controller's row only withdraws", 1, {2}, 2, 0, 1, {0}},
      {"a choice past the controllers acts as not set", 1, {2}, 2, 9, 1, {0}},
      {"a negative choice acts as not set", 2, {0}, 2, -4, 1, {0}},
      {"every other player asked for: keyboard stays", 2, {1, 3, 4}, 2, 0, 2, {1, 3, 4}},
      {"picking moves a controller from another row", 1, {2, 3}, 2, 3, 1, {0, 2}},
  };
  for (const Pick& p : picks) {
    Controls c;
    c.keyboard_player = p.keyboard;
    for (int a : p.asked) c.devices.push_back(Device{u"Pad", 1, a});
    c.assign(p.player, p.choice);
    std::vector<int> after;
    for (const Device& d : c.devices) after.push_back(d.player);
    EXPECT_EQ(c.keyboard_player, p.keyboard_after) << p.name;
    EXPECT_EQ(after, p.asked_after) << p.name;
  }
}

TEST(ControlsTest, RowsFollowAPick) {
  // Keyboard on 1, A asks for 2; A picked for 1: the keyboard goes to 3 and 2 is free.
  Controls c = with(1, {{u"A", 1, 2}});
  c.assign(1, 2);
  EXPECT_EQ(rows(c), (std::vector<std::u16string>{u"A", u"Not set", u"Keyboard", u"Not set"}));
  // D picked for 1 while 2, 3, 4 are asked for: D asks for 1 but plays as nobody.
  Controls d = with(1, {{u"B", 1, 2}, {u"C", 1, 3}, {u"E", 1, 4}, {u"D", 1, 0}});
  // Choice 5 is D, the fourth device.
  d.assign(1, 5);
  EXPECT_EQ(d.effective_players(), (std::vector<int>{2, 3, 4, 0}));
  EXPECT_EQ(rows(d), (std::vector<std::u16string>{u"Keyboard", u"B", u"C", u"E"}));
}

}  // namespace
}  // namespace kvl
