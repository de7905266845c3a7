/*
 * Checks the fixed table from game_table, which has five rows in a set order with distinct folder
 * names of lowercase letters and digits. Also checks that find_game matches folders exactly and
 * falls back to the first row.
 */
#include "core/game_table.h"

#include <gtest/gtest.h>

#include <set>

namespace kvl {
namespace {

TEST(GameTable, FiveRowsInOrder) {
  const auto& table = game_table();
  ASSERT_EQ(table.size(), 5u);
  const char16_t* folders[] = {u"kazvel", u"kazvel2", u"bdr3", u"bdr4", u"kazveleu"};
  std::set<std::u16string> seen;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].folder, folders[i]);
    seen.insert(table[i].folder);
    for (char16_t c : table[i].folder) EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'));
  }
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(table[2].title, u"Kazvel: Brask Dravmora! 3");
  EXPECT_EQ(table[4].title, u"Kazvel: Skarnfall - European Version");
  EXPECT_EQ(table[4].label, u"Skarnfall EU");
}

TEST(GameTable, FindGameFallsBackToFirstRow) {
  EXPECT_EQ(find_game(u"bdr4").title, u"Kazvel: Brask Dravmora! 4");
  EXPECT_EQ(&find_game(u"kazvel2"), &game_table()[1]);
  // Matching is exact: a change of case, a trailing space and the empty name all miss and return a
  // reference to the first row.
  for (const char16_t* name : {u"", u"KAZVEL2", u"kazvel2 ", u"nothing"}) {
    EXPECT_EQ(&find_game(name), &game_table().front());
  }
}

}  // namespace
}  // namespace kvl
