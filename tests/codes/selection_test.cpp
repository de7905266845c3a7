// The Codes page's switches: toggling, reverting and committing names.
#include "codes/gecko_selection.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

// Two runnable codes, A and B, plus Broken, which is not runnable; nothing is applied or edited
// yet.
GeckoSelection three_codes() {
  GeckoSelection s;
  for (const char16_t* name : {u"A", u"B", u"Broken"}) {
    GeckoCode code;
    code.name = name;
    code.runnable = std::u16string(name) != u"Broken";
    s.codes.push_back(code);
  }
  return s;
}

using Names = std::vector<std::u16string>;

// toggle returns false and leaves edited unchanged for an unknown name, for an unrunnable code
// even when it is already in edited, and for a name that differs only in case.
TEST(GeckoSelection, ToggleRefusesUnknownAndUnrunnableCodes) {
  GeckoSelection s = three_codes();
  s.edited = {u"Broken"};
  EXPECT_FALSE(s.toggle(u"Nobody"));
  EXPECT_FALSE(s.toggle(u"Broken"));
  EXPECT_FALSE(s.toggle(u"a"));  // case counts
  EXPECT_EQ(s.edited, Names{u"Broken"});
}

// Switching a name off removes it and switching it on appends it, so edited follows the order of
// the latest switch-ons.
TEST(GeckoSelection, ToggleTwiceMovesTheNameToTheEnd) {
  GeckoSelection s = three_codes();
  EXPECT_TRUE(s.toggle(u"A"));
  EXPECT_TRUE(s.toggle(u"B"));
  EXPECT_EQ(s.edited, (Names{u"A", u"B"}));
  EXPECT_TRUE(s.toggle(u"A"));
  EXPECT_FALSE(s.is_on(u"A"));
  EXPECT_TRUE(s.toggle(u"A"));
  EXPECT_EQ(s.edited, (Names{u"B", u"A"}));
}

// revert copies applied with its repeats, and one toggle of a repeated name leaves a single copy
// still on. commit copies edited into applied, and clear empties all three lists.
TEST(GeckoSelection, RevertCommitAndRepeatedNames) {
  GeckoSelection s = three_codes();
  s.applied = {u"A", u"A"};
  s.revert();
  EXPECT_EQ(s.edited, (Names{u"A", u"A"}));
  EXPECT_TRUE(s.toggle(u"A"));
  EXPECT_EQ(s.edited, Names{u"A"});
  EXPECT_TRUE(s.is_on(u"A"));
  EXPECT_TRUE(s.toggle(u"B"));
  s.commit();
  EXPECT_EQ(s.applied, (Names{u"A", u"B"}));
  s.clear();
  EXPECT_TRUE(s.codes.empty() && s.applied.empty() && s.edited.empty());
}

// Returns the smaller of the count and the number of codes: 12 with three codes gives 3.
TEST(GeckoSelection, ClampToCodeCount) {
  GeckoSelection s = three_codes();
  EXPECT_EQ(clamp_to_code_count(s, 12), 3u);
  EXPECT_EQ(clamp_to_code_count(s, 0), 0u);
  EXPECT_EQ(clamp_to_code_count(GeckoSelection{}, 12), 0u);
}

}  // namespace
}  // namespace kvl
