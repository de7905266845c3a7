// controls.txt: its line rules and the rewrite that keeps the player's own
// lines and the pads of controllers not plugged in.
#include "settings/controls_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

#include "settings/controls_builder.h"

namespace kvl {
namespace {

using test::with;

// The rewrite of a file given as text, read back as text.
std::u16string rewritten(std::u16string_view old_text, const Controls& c) {
  return utf8_to_wide(rewrite_controls_file(wide_to_utf8(old_text), c).text);
}

TEST(ControlsFileTest, KeepsOtherLinesAndAbsentPads) {
  const ControlsRewrite r = rewrite_controls_file(
      "# my pads\npad = \"Old Pad\" 2\npad = \"Xbox Wireless Controller\" 4\n",
      with(1, {{u"Xbox Wireless Controller", 1, 3}}));
  EXPECT_EQ(r.text, "# my pads\npad = \"Old Pad\" 2\npad = \"Xbox Wireless Controller\" 3\n");
  EXPECT_EQ(r.highest, 3);
  EXPECT_EQ(r.pads.size(), 2u);
}

TEST(ControlsFileTest, LineRules) {
  struct Case {
    const char* name;
    std::u16string old_text;
    std::uint32_t keyboard;
    std::vector<Device> devices;
    std::u16string expected;
  };
  const Case cases[] = {
      {"player 5, no player and a single quote stay as written", u"pad = \"A\" 5\npad = \"C\"\npad = \"B 2\nkeep\n", 1,
       {}, u"pad = \"A\" 5\npad = \"C\"\npad = \"B 2\nkeep\n"},
      {"the player's lines for a placed controller give way to the launcher's",
       u"pad=\"Pad A\" 2\nPad = \"Pad B\" 4\n# mine\npad = \"Pad C\" 9\n", 1,
       {{u"Pad A", 1, 0}, {u"Pad B", 1, 3}, {u"Pad C", 1, 4}},
       u"# mine\npad = \"Pad A\" 2\npad = \"Pad B\" 3\npad = \"Pad C\" 4\n"},
      {"a controller playing as nobody keeps no line of any form", u"PAD=\"E\" 2\n", 4,
       {{u"A", 1, 1}, {u"B", 1, 2}, {u"C", 1, 3}, {u"E", 1, 0}},
       u"keyboard_pad = 4\npad = \"A\" 1\npad = \"B\" 2\npad = \"C\" 3\n"},
      {"an absent controller's lines: one line, the launcher's", u"pad = \"X\" 2\npad=\"X\" 3\npaddle \"X\" 1\n", 1, {},
       u"paddle \"X\" 1\npad = \"X\" 2\n"},
      {"a controller playing as nobody loses its line", u"pad = \"E\" 2\n", 4,
       {{u"A", 1, 1}, {u"B", 1, 2}, {u"C", 1, 3}, {u"E", 1, 0}},
       u"keyboard_pad = 4\npad = \"A\" 1\npad = \"B\" 2\npad = \"C\" 3\n"},
      {"keyboard line after the other lines, before the pads; a hand-written one dropped",
       u"keyboard_pad = 3\n# x\npad = \"Z\" 1\n", 2, {}, u"# x\nkeyboard_pad = 2\npad = \"Z\" 1\n"},
      {"indented pad lines count, pad= without blank stays", u"  pad = \"A\" 2\n\tpad = \"B\" 3\npad=\"C\" 4\n", 1, {},
       u"pad=\"C\" 4\npad = \"A\" 2\npad = \"B\" 3\n"},
      {"the later of two lines for one label wins", u"pad = \"A\" 2\npad = \"A\" 3\n", 1, {}, u"pad = \"A\" 3\n"},
      {"CR kept on other lines, empty and blank lines kept in place",
       u"# one\r\n\r\n\n   \npad = \"A\" 2\r\n# two\n", 1, {}, u"# one\r\n\r\n\n   \n# two\npad = \"A\" 2\n"},
      {"labels ordered by code unit, prefix first", u"", 1, {{u"Pad", 2, 0}, {u"Pad", 1, 0}, {u"Ab", 1, 0}},
       u"pad = \"Ab\" 4\npad = \"Pad\" 3\npad = \"Pad #2\" 2\n"},
      {"whatever stands before the first quote plays no part", u"pad x y \"A\" 2 extra\n", 1, {}, u"pad = \"A\" 2\n"},
      {"nothing at all", u"", 1, {}, u""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(rewritten(k.old_text, with(k.keyboard, k.devices)), k.expected) << k.name;
  }
}

TEST(ControlsFileTest, OtherLinesComeBackByteForByte) {
  // A line saved by an editor in Latin-1 is not UTF-8; decoding it would
  // write it back changed.
  const std::string old_bytes = "# caf\xE9 \xFF\xFE\r\npad = \"A\" 2\n\xEF\xBB\xBF# bom\n";
  EXPECT_EQ(rewrite_controls_file(old_bytes, with(1, {})).text,
            "# caf\xE9 \xFF\xFE\r\n\xEF\xBB\xBF# bom\npad = \"A\" 2\n");
}

TEST(ControlsFileTest, PadLinesReadBackAsWritten) {
  const std::u16string labels[] = {u"Plain", u"say \"hi\" 3", u"  spaced  ", u"\"", u"", u"tab\there", u"a\rb",
                                   std::u16string(5000, u'x')};
  for (const std::u16string& label : labels) {
    for (int player = 1; player <= 4; ++player) {
      const std::u16string line = pad_line(label, player);
      ASSERT_EQ(line.back(), u'\n');
      const std::optional<PadLine> read = read_pad_line(std::u16string_view(line).substr(0, line.size() - 1));
      ASSERT_TRUE(read.has_value()) << wide_to_utf8(label);
      EXPECT_EQ(read->label, label);
      EXPECT_EQ(read->player, player);
    }
  }
  // A second rewrite of a rewritten file changes nothing.
  const Controls c = with(3, {{u"say \"hi\"", 1, 0}, {u" Pad ", 2, 4}});
  const ControlsRewrite once = rewrite_controls_file("# note\r\npad = \"Gone\" 1\n", c);
  EXPECT_EQ(rewrite_controls_file(once.text, c).text, once.text);
  EXPECT_EQ(once.highest, 4);
}

TEST(ControlsFileTest, Classification) {
  EXPECT_TRUE(is_pad_line(u" \tpad = x"));
  EXPECT_FALSE(is_pad_line(u"pad= x"));
  EXPECT_FALSE(is_pad_line(u"pads = \"A\" 1"));
  EXPECT_FALSE(is_pad_line(u"   "));
  EXPECT_TRUE(is_keyboard_line(u"keyboard_pad = 2"));
  EXPECT_FALSE(read_pad_line(u"pad = \"A\" 0").has_value());
  EXPECT_FALSE(read_pad_line(u"pad = A 2").has_value());
  EXPECT_EQ(read_pad_line(u"pad = \"A\" 2\r")->player, 2);
}

}  // namespace
}  // namespace kvl
