// controls.txt: its line rules, the rewrite that keeps the player's own
// lines and the pads of controllers not plugged in, and a pick made on the
// file as it is, which changes only the lines it decides.
#include "settings/controls_file.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/text.h"

#include "settings/controls_builder.h"

namespace kvl {
namespace {

using test::with;

// The rewrite of every line the launcher can decide.
ControlsRewrite rewrite(std::string_view old_bytes, const Controls& c) {
  return rewrite_controls_file(old_bytes, c, test::every_line(c));
}

// The same, of a file given as text, read back as text.
std::u16string rewritten(std::u16string_view old_text, const Controls& c) {
  return utf8_to_wide(rewrite(wide_to_utf8(old_text), c).text);
}

TEST(ControlsFileTest, KeepsOtherLinesAndAbsentPads) {
  const ControlsRewrite r = rewrite(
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
      {"an absent controller's lines stay as written, however many and whatever follows",
       u"pad = \"X\" 2\npad=\"X\" 3\npaddle \"X\" 1\npad = \"Xbox\" 1 # living room\n  pad x \"Y\" 2 extra\n", 1, {},
       u"pad = \"X\" 2\npad=\"X\" 3\npaddle \"X\" 1\npad = \"Xbox\" 1 # living room\n  pad x \"Y\" 2 extra\n"},
      {"a placed controller's line that says its player stays, comment and all",
       u"# mine\npad  =  \"Xbox\"  2 # living room\r\n", 1, {{u"Xbox", 1, 2}},
       u"# mine\npad  =  \"Xbox\"  2 # living room\r\n"},
      {"a placed controller's pad line changes only its number, in its place",
       u"  pad = \"A\" 2 # sofa\r\n# mid\n\tpad x \"B\" 9 extra\n", 1, {{u"A", 1, 3}, {u"B", 1, 0}},
       u"  pad = \"A\" 3 # sofa\r\n# mid\n\tpad x \"B\" 2 extra\n"},
      {"the player's other forms for a placed controller give way to the launcher's line",
       u"pad=\"Pad A\" 2\nPad = \"Pad B\" 4\n# mine\npad = \"Pad C\"\n", 1,
       {{u"Pad A", 1, 0}, {u"Pad B", 1, 3}, {u"Pad C", 1, 4}},
       u"pad = \"Pad A\" 2\npad = \"Pad B\" 3\n# mine\npad = \"Pad C\" 4\n"},
      {"a controller playing as nobody keeps no line of any form", u"PAD=\"E\" 2\npad = \"E\" 2\n", 4,
       {{u"A", 1, 1}, {u"B", 1, 2}, {u"C", 1, 3}, {u"E", 1, 0}},
       u"keyboard_pad = 4\npad = \"A\" 1\npad = \"B\" 2\npad = \"C\" 3\n"},
      {"two lines for a placed controller become one, in the first one's place",
       u"pad = \"A\" 3\n# x\npad = \"A\" 2\n", 1, {{u"A", 1, 0}}, u"pad = \"A\" 2\n# x\n"},
      {"the keyboard's line changes its number in its place", u"keyboard_pad = 3 # desk\n# x\npad = \"Z\" 1\n", 2, {},
       u"keyboard_pad = 2 # desk\n# x\npad = \"Z\" 1\n"},
      {"a keyboard line that says its player stays", u"keyboard_pad  =  3\r\n", 3, {}, u"keyboard_pad  =  3\r\n"},
      {"the keyboard back on player 1: its line goes, one that says 1 stays",
       u"keyboard_pad = 3\nkeyboard_pad = 1\n# x\n", 1, {}, u"# x\n"},
      {"a keyboard line saying 1 stays with the keyboard on 1", u"keyboard_pad = 1\n", 1, {}, u"keyboard_pad = 1\n"},
      {"a new keyboard line after the file, before new pad lines", u"# x", 2, {{u"P", 1, 0}},
       u"# x\nkeyboard_pad = 2\npad = \"P\" 1\n"},
      {"a file without a final line feed keeps it so when nothing is added", u"# x\npad = \"A\" 3", 1, {{u"A", 1, 2}},
       u"# x\npad = \"A\" 2"},
      {"pad= without blank is no pad line and names an absent controller: it stays", u"pad=\"C\" 4\n", 1, {},
       u"pad=\"C\" 4\n"},
      {"CR kept, empty and blank lines kept in place", u"# one\r\n\r\n\n   \npad = \"A\" 2\r\n# two\n", 1,
       {{u"A", 1, 3}}, u"# one\r\n\r\n\n   \npad = \"A\" 3\r\n# two\n"},
      {"new labels ordered by code unit, prefix first", u"", 1, {{u"Pad", 2, 0}, {u"Pad", 1, 0}, {u"Ab", 1, 0}},
       u"pad = \"Ab\" 4\npad = \"Pad\" 3\npad = \"Pad #2\" 2\n"},
      {"nothing at all", u"", 1, {}, u""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(rewritten(k.old_text, with(k.keyboard, k.devices)), k.expected) << k.name;
  }
}

// An editor may end lines in CR alone, CR LF or LF: each ends a line, so a
// pick reaches only the line it is about, and what the launcher adds ends as
// the file's last line does.
TEST(ControlsFileTest, EveryLineEndEndsALine) {
  struct Case {
    const char* name;
    std::string old_bytes;
    std::uint32_t keyboard;
    std::vector<Device> devices;
    std::string expected;
  };
  const Case cases[] = {
      {"CR only: the keyboard back on 1 takes its line alone",
       "keyboard_pad = 3\r# my note\rpad = \"Old Pad\" 2\r", 1, {}, "# my note\rpad = \"Old Pad\" 2\r"},
      {"CR only: a changed number stays in its line, added lines end in CR",
       "# a\rpad = \"A\" 2\r# b\r", 2, {{u"A", 1, 3}, {u"B", 1, 0}},
       "# a\rpad = \"A\" 3\r# b\rkeyboard_pad = 2\rpad = \"B\" 1\r"},
      {"CR LF: added lines end in CR LF", "# a\r\npad = \"A\" 2\r\n", 1, {{u"A", 1, 4}, {u"B", 1, 0}},
       "# a\r\npad = \"A\" 4\r\npad = \"B\" 2\r\n"},
      {"mixed: each line keeps its end; added lines follow the last one",
       "# a\r\n# b\rpad = \"A\" 2\n# c", 1, {{u"A", 1, 3}, {u"B", 1, 0}},
       "# a\r\n# b\rpad = \"A\" 3\n# c\npad = \"B\" 2\n"},
      {"a last line without its end gets the file's own", "# a\r# b", 2, {}, "# a\r# b\rkeyboard_pad = 2\r"},
      {"CR CR LF is a line end and an empty line", "# a\r\r\nkeyboard_pad = 2\r\r\n", 1, {}, "# a\r\r\n\r\n"},
      {"a line gone between a CR end and an empty LF line leaves that empty line",
       "# a\rkeyboard_pad = 2\n\n# b\n", 1, {}, "# a\r\n\n# b\n"},
  };
  for (const Case& k : cases) {
    const ControlsRewrite r = rewrite(k.old_bytes, with(k.keyboard, k.devices));
    EXPECT_EQ(r.text, k.expected) << k.name;
    // What was written reads back the same way.
    EXPECT_EQ(rewrite(r.text, with(k.keyboard, k.devices)).text, r.text) << k.name;
  }
  // A name with a CR in it would not read back as one line: it gets none.
  EXPECT_EQ(rewrite("# a\n", with(1, {{u"a\rb", 1, 0}, {u"C", 1, 0}})).text, "# a\npad = \"C\" 3\n");
  const ControlsRewrite r = rewrite("# a\rpad = \"Old\" 3\rpad = \"A\" 1\r", with(1, {{u"A", 1, 2}}));
  EXPECT_EQ(r.pads, (std::map<std::string, int>{{"A", 2}, {"Old", 3}}));
  EXPECT_EQ(r.highest, 3);
}

TEST(ControlsFileTest, OtherLinesComeBackByteForByte) {
  // Lines saved by an editor in Latin-1 are not UTF-8; decoding them would
  // write them back changed, and two labels that differ only there would
  // become one. None of them is touched, whatever the pick.
  const std::string old_bytes =
      "# caf\xE9 \xFF\xFE\r\npad = \"Caf\xE9 Pad\" 3\npad = \"Caf\xE8 Pad\" 4\n\xEF\xBB\xBF# bom\npad = \"A\" 2\n";
  for (const Controls& c : {with(1, {}), with(2, {}), with(1, {{u"Caf\uFFFD Pad", 1, 0}, {u"A", 1, 2}})}) {
    const ControlsRewrite r = rewrite(old_bytes, c);
    EXPECT_EQ(r.text.substr(0, old_bytes.size()), old_bytes);
    EXPECT_EQ(r.pads.at("Caf\xE9 Pad"), 3);
    EXPECT_EQ(r.pads.at("Caf\xE8 Pad"), 4);
    EXPECT_EQ(r.highest, 4);
  }
  // What follows is the launcher's own: the keyboard, then the controller
  // the game named with a character it could not write.
  EXPECT_EQ(rewrite(old_bytes, with(2, {{u"Caf\uFFFD Pad", 1, 0}})).text,
            old_bytes + "keyboard_pad = 2\npad = \"Caf\xEF\xBF\xBD Pad\" 1\n");
}

TEST(ControlsFileTest, ControllersThatShareALabelGetNoLine) {
  // A game that reports two controllers alike: a line for the label would
  // give both the player of one, so the file keeps what it said of it.
  const Controls twins = with(1, {{u"Pad", 1, 0}, {u"Pad", 1, 3}, {u"Other", 1, 0}});
  EXPECT_EQ(rewrite("pad = \"Pad\" 2 # mine\n", twins).text,
            "pad = \"Pad\" 2 # mine\npad = \"Other\" 4\n");
  EXPECT_EQ(rewrite("", twins).text, "pad = \"Other\" 4\n");
  // A number tells them apart.
  EXPECT_EQ(rewrite("", with(1, {{u"Pad", 1, 0}, {u"Pad", 2, 3}})).text,
            "pad = \"Pad\" 2\npad = \"Pad #2\" 3\n");
}

TEST(ControlsFileTest, PadLinesReadBackAsWritten) {
  const std::u16string labels[] = {u"Plain", u"say \"hi\" 3", u"  spaced  ", u"\"", u"", u"tab\there", u"a\rb",
                                   std::u16string(5000, u'x')};
  for (const std::u16string& label : labels) {
    for (int player = 1; player <= 4; ++player) {
      const std::string line = pad_line(label, player);
      ASSERT_EQ(line.back(), '\n');
      const std::optional<PadLine> read = read_pad_line(std::string_view(line).substr(0, line.size() - 1));
      ASSERT_TRUE(read.has_value()) << wide_to_utf8(label);
      EXPECT_EQ(read->label, wide_to_utf8(label));
      EXPECT_EQ(read->player, player);
      EXPECT_EQ(line_label(line), wide_to_utf8(label));
    }
  }
  // A second rewrite of a rewritten file changes nothing.
  const Controls c = with(3, {{u"say \"hi\"", 1, 0}, {u" Pad ", 2, 4}});
  const ControlsRewrite once = rewrite("# note\r\npad = \"Gone\" 1\n", c);
  EXPECT_EQ(rewrite(once.text, c).text, once.text);
  EXPECT_EQ(once.highest, 4);
}

// A pick is made on the file as it is, which may say other than the game's
// last answer (here: the keyboard on 3, Pad A and Pad B asking for nobody),
// and changes only the lines it decides.
TEST(ControlsFileTest, PickChangesOnlyTheLinesItDecides) {
  struct Case {
    const char* name;
    std::string old_bytes;
    int player, choice;
    std::string expected;
    std::uint32_t keyboard;         // the keyboard's player afterwards
    std::vector<int> requests;      // Pad A's and Pad B's afterwards
  };
  const Case cases[] = {
      {"a pad's pick leaves the keyboard the player moved", "keyboard_pad = 2 # desk\n", 4, 2,
       "keyboard_pad = 2 # desk\npad = \"Pad A\" 4\n", 2, {4, 0}},
      {"the keyboard the file puts on the picked player moves", "# x\nkeyboard_pad = 4\n", 4, 2,
       "# x\npad = \"Pad A\" 4\n", 1, {4, 0}},
      {"a pad the file puts on the picked player gives way", "pad = \"Pad B\" 4 # mine\n", 4, 2,
       "pad = \"Pad B\" 1 # mine\npad = \"Pad A\" 4\n", 3, {4, 0}},
      {"the keyboard's pick writes its line alone", "keyboard_pad = 2\npad = \"Pad B\" 1\n", 4, 1,
       "keyboard_pad = 4\npad = \"Pad B\" 1\n", 4, {0, 1}},
      {"a pick that changes nothing leaves the file as it is", "keyboard_pad = 2 # desk\n# x", 2, 1,
       "keyboard_pad = 2 # desk\n# x", 2, {0, 0}},
      {"Not set on the row the file gives the keyboard moves it past the pads the file places",
       "keyboard_pad = 2\npad = \"Pad A\" 1\n", 2, 0, "keyboard_pad = 3\npad = \"Pad A\" 1\n", 3, {1, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Controls c = with(3, {{u"Pad A", 1, 0}, {u"Pad B", 1, 0}});
    const ControlsRewrite r = pick_in_controls_file(k.old_bytes, &c, k.player, k.choice);
    EXPECT_EQ(r.text, k.expected);
    EXPECT_EQ(c.keyboard_player, k.keyboard);
    EXPECT_EQ((std::vector<int>{c.devices[0].player, c.devices[1].player}), k.requests);
  }
  // A controller the pick leaves alone still counts for the players setting,
  // though the file has no line for it.
  Controls c = with(1, {{u"A", 1, 0}, {u"B", 1, 0}, {u"C", 1, 0}});
  const ControlsRewrite r = pick_in_controls_file("", &c, 2, 2);
  EXPECT_EQ(r.text, "pad = \"A\" 2\n");
  EXPECT_EQ(r.highest, 4);
}

// What the file says now overrides the game's last answer; what it does not
// say, or says in a way that does not count, leaves the answer.
TEST(ControlsFileTest, TakesWhatTheFileSaysNow) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t keyboard;
    std::vector<int> requests;  // A's, B's and the two Twins'
  };
  const Case cases[] = {
      {"nothing said", "# x\n", 3, {0, 2, 0, 0}},
      {"the last keyboard line with a player wins", "keyboard_pad = 2\nkeyboard_pad = 4\nkeyboard_pad = 5\n", 4,
       {0, 2, 0, 0}},
      {"a keyboard line without a player says nothing", "keyboard_pad 2\nkeyboard_pad = 0\n", 3, {0, 2, 0, 0}},
      {"a byte order mark is no part of the first line", "\xEF\xBB\xBFkeyboard_pad = 1\r\n", 1, {0, 2, 0, 0}},
      {"the last pad line that counts wins", "pad = \"A\" 4\npad = \"A\" 1\npad = \"A\" 7\npad=\"A\" 2\n", 3,
       {1, 2, 0, 0}},
      {"absent and shared labels change nothing", "pad = \"Gone\" 1\npad = \"Twin\" 4\npad = \"B\" 3\n", 3,
       {0, 3, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Controls c = with(3, {{u"A", 1, 0}, {u"B", 1, 2}, {u"Twin", 1, 0}, {u"Twin", 1, 0}});
    take_controls_file(k.bytes, &c);
    EXPECT_EQ(c.keyboard_player, k.keyboard);
    std::vector<int> requests;
    for (const Device& device : c.devices) requests.push_back(device.player);
    EXPECT_EQ(requests, k.requests);
  }
}

// An editor may save the file with a byte order mark: the first line is read
// past it, and the mark stays where it is.
TEST(ControlsFileTest, ByteOrderMarkIsReadPastAndKept) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string old_bytes;
    std::uint32_t keyboard;
    std::vector<Device> devices;
    std::string expected;
  };
  const Case cases[] = {
      {"the keyboard's line is known: one line, its number changed", bom + "keyboard_pad = 3\n", 2, {},
       bom + "keyboard_pad = 2\n"},
      {"a pad's line is known", bom + "pad = \"A\" 2 # sofa\r\n# x\r\n", 1, {{u"A", 1, 3}},
       bom + "pad = \"A\" 3 # sofa\r\n# x\r\n"},
      {"the keyboard back on 1 takes its line alone", bom + "keyboard_pad = 3\n# x\n", 1, {}, bom + "# x\n"},
      {"the mark alone: the new lines follow it", bom, 2, {{u"A", 1, 0}}, bom + "keyboard_pad = 2\npad = \"A\" 1\n"},
      {"a mark further on is part of its line", "# x\n" + bom + "keyboard_pad = 3\n", 2, {},
       "# x\n" + bom + "keyboard_pad = 3\nkeyboard_pad = 2\n"},
      // Taking out the first line must not bring a mark further on to the
      // file's start, where it would be read past and its line would change
      // meaning: an empty line stands in for the line taken out.
      {"a line taken out before a mark further on", "keyboard_pad = 3\r\n" + bom + "keyboard_pad = 2\n", 1, {},
       "\r\n" + bom + "keyboard_pad = 2\n"},
      {"a pad's line taken out before a mark (A plays as nobody)", "pad = \"A\" 2\n" + bom + "pad = \"A\" 3\n", 1,
       {{u"B", 1, 2}, {u"C", 1, 3}, {u"D", 1, 4}, {u"A", 1, 0}},
       "\n" + bom + "pad = \"A\" 3\npad = \"B\" 2\npad = \"C\" 3\npad = \"D\" 4\n"},
      {"a mark and a mark further on", bom + "keyboard_pad = 3\n" + bom + "# x\n", 1, {}, bom + bom + "# x\n"},
  };
  for (const Case& k : cases) {
    const Controls c = with(k.keyboard, k.devices);
    const ControlsRewrite r = rewrite(k.old_bytes, c);
    EXPECT_EQ(r.text, k.expected) << k.name;
    EXPECT_EQ(rewrite(r.text, c).text, r.text) << k.name;
  }
}

TEST(ControlsFileTest, Classification) {
  EXPECT_TRUE(is_pad_line(" \tpad = x"));
  EXPECT_FALSE(is_pad_line("pad= x"));
  EXPECT_FALSE(is_pad_line("pads = \"A\" 1"));
  EXPECT_FALSE(is_pad_line("   "));
  EXPECT_TRUE(is_keyboard_line("keyboard_pad = 2"));
  EXPECT_FALSE(is_keyboard_line("keyboard_pad=2"));
  EXPECT_FALSE(read_pad_line("pad = \"A\" 0").has_value());
  EXPECT_FALSE(read_pad_line("pad = A 2").has_value());
  EXPECT_EQ(read_pad_line("pad = \"A\" 2\r")->player, 2);
  EXPECT_EQ(read_pad_line("pad = \"A\" +3 # x")->player, 3);
  EXPECT_EQ(line_label("PAD=\"A\" 2"), "A");
  EXPECT_EQ(line_label("\tpad\t\"A\" 2"), "A");
  EXPECT_EQ(line_label("paddle \"A\" 2"), std::nullopt);
  EXPECT_EQ(line_label("pad = \"A 2"), std::nullopt);
  EXPECT_EQ(keyboard_line_player("keyboard_pad = 3 # desk"), 3);
  EXPECT_EQ(keyboard_line_player("keyboard_pad 3"), 0);
}

}  // namespace
}  // namespace kvl
