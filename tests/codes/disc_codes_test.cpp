// A disc's two lists joined into one, and codes pasted into the Codes page.
#include "codes/disc_codes.h"

#include "core/platform.h"
#include "core/text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kvl {
namespace {

using test::TempDir;

// Creates the parent folders first, since a fresh TempDir holds none of the list folders. A failed
// write stops only this helper, so the calling test runs on.
void write_list(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(write_file(file, text));
}

TEST(DiscCodes, UserCodesHideGuideCodesOfTheSameName) {
  TempDir dir;
  // The user's list holds Alpha; the guide cache holds Alpha and two codes named Beta.
  write_list(gecko_list_path(dir.path(), u"GKVEQZ"), "$Alpha\n04001000 00000001\n");
  write_list(gecko_online_path(dir.path(), u"GKVEQZ"),
             "$Alpha\n04002000 00000002\n$Beta\n04003000 00000003\n$Beta\n04004000 00000004\n");
  std::vector<GeckoCode> codes = load_gecko_lists(dir.path(), u"GKVEQZ");
  // 1 user code + 3 guide codes - 1 guide Alpha hidden by the user's Alpha = 3. The user's codes
  // come first.
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes[0].name, u"Alpha");
  EXPECT_EQ(codes[0].text, u"04001000 00000001");
  EXPECT_FALSE(codes[0].from_guide);
  EXPECT_EQ(codes[1].name, u"Beta");
  EXPECT_TRUE(codes[1].from_guide);
  EXPECT_EQ(codes[2].name, u"Beta (2)");  // the reader already told the two apart
  // Beta's single line "04003000 00000003" counts as one operation.
  EXPECT_TRUE(codes[1].runnable);
  EXPECT_EQ(codes[1].op_count, 1u);
}

TEST(DiscCodes, OnlyTheCacheOrNeither) {
  TempDir dir;
  EXPECT_TRUE(load_gecko_lists(dir.path(), u"GKVEQZ").empty());
  // Only the cache exists. The codes keep the file's order (B before A), with no sorting.
  write_list(gecko_online_path(dir.path(), u"GKVEQZ"), "$B\n04001000 1\n$A\n04001004 2\n");
  std::vector<GeckoCode> codes = load_gecko_lists(dir.path(), u"GKVEQZ");
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].name, u"B");
  EXPECT_EQ(codes[1].name, u"A");
  EXPECT_TRUE(codes[0].from_guide && codes[1].from_guide);
  // An empty path yields an empty list rather than an error.
  EXPECT_TRUE(load_gecko_file({}, false).empty());
}

// Both lists are read whole, however long: a code switched on far down
// either of them is listed and runs.
TEST(DiscCodes, LongListsAreReadWhole) {
  TempDir dir;
  std::string mine, cached;
  // 2500 codes per list make 5000 in all. Index 2499 is the last user code, because the guide's
  // codes follow it, and back() is the guide's last.
  for (int i = 0; i < 2500; ++i) mine += "$Mine " + std::to_string(i) + "\n04001000 00000001\n";
  for (int i = 0; i < 2500; ++i) cached += "$Guide " + std::to_string(i) + "\n04002000 00000001\n";
  write_list(gecko_list_path(dir.path(), u"GKVEQZ"), mine);
  write_list(gecko_online_path(dir.path(), u"GKVEQZ"), cached);
  const std::vector<GeckoCode> codes = load_gecko_lists(dir.path(), u"GKVEQZ");
  ASSERT_EQ(codes.size(), 5000u);
  EXPECT_EQ(codes[2499].name, u"Mine 2499");
  EXPECT_EQ(codes.back().name, u"Guide 2499");
}

TEST(DiscCodes, CodesThatCannotRunAreStillListed) {
  TempDir dir;
  const auto file = dir.path() / "list.txt";
  // Hook is a C2 code, which needs a PowerPC core. "Title only" has no code lines, so it cannot
  // run but carries no problem text.
  write_list(file, "$Hook\nC2001000 00000001\n60000000 00000000\n$Title only\nJust words\n");
  std::vector<GeckoCode> codes = load_gecko_file(file, false);
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_FALSE(codes[0].runnable);
  EXPECT_NE(codes[0].problem.find(u"needs a PowerPC core"), std::u16string::npos);
  EXPECT_FALSE(codes[1].runnable);
  EXPECT_TRUE(codes[1].problem.empty());
}

TEST(DiscCodes, PastedCodes) {
  std::vector<std::u16string> warnings;
  // An unnamed paste becomes one code named "Pasted code", its lines joined by '\n' with the
  // trailing newline dropped.
  std::vector<GeckoCode> codes = parse_pasted_codes(u"04001000 00000001\n04001004 00000002\n", &warnings);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].name, u"Pasted code");
  EXPECT_EQ(codes[0].text, u"04001000 00000001\n04001004 00000002");
  EXPECT_TRUE(codes[0].runnable);
  EXPECT_FALSE(codes[0].from_guide);
  EXPECT_TRUE(warnings.empty());

  // The vector is seeded to show that warnings are appended after what is already there, never
  // cleared.
  warnings = {u"earlier"};
  // Bad gives two warnings, one for its unsupported 8A line and one saying the whole code was left
  // out. Only Good is returned.
  codes = parse_pasted_codes(u"$Good\n04001000 00000001\n$Bad\n8A001000 00000000\n", &warnings);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].name, u"Good");
  EXPECT_EQ(warnings,
            (std::vector<std::u16string>{
                u"earlier",
                u"Bad: codetype 0x8A (memory copy) at 0x8A001000 is not supported; the code is "
                u"skipped",
                u"Bad: nothing this game can run, so it was not added"}));

  warnings.clear();
  // Empty and whitespace-only pastes yield no codes and add no warnings.
  EXPECT_TRUE(parse_pasted_codes(u"", &warnings).empty());
  EXPECT_TRUE(parse_pasted_codes(u"  \n\t\n", &warnings).empty());
  EXPECT_TRUE(warnings.empty());
  // The warnings argument can be left out, and a last line with no newline is still read.
  EXPECT_EQ(parse_pasted_codes(u"$X\n04001000 00000001").size(), 1u);
}

// A name the paste gives is the player's and stays; the launcher's names (a
// default for an unnamed code, a number for a repeated name) are given after,
// and never one that the paste or the list holds.
TEST(DiscCodes, PastedNamesAreThePlayersAndDefaultsComeAfter) {
  struct Case {
    const char* label;
    std::u16string paste;
    // Names already in the list: a default or a repeat number must avoid them, while a name the
    // player pastes keeps matching them.
    std::vector<std::u16string_view> listed;
    std::vector<std::u16string> names;
  };
  const std::u16string unnamed_then_named = u"04002000 00000002\n$Pasted code\n04001000 00000009\n";
  // Case four traced: the paste holds Speed, Speed and Speed (2), and the list holds Speed (3).
  // The second Speed needs a number; 2 is the paste's and 3 the list's, so it takes (4). Case
  // three: the paste itself holds (2) and the plain name, so the unnamed code takes (3).
  const std::vector<Case> cases = {
      {"the list holds the default name", unnamed_then_named, {u"Pasted code"}, {u"Pasted code (2)", u"Pasted code"}},
      {"an empty list", unnamed_then_named, {}, {u"Pasted code (2)", u"Pasted code"}},
      {"a default name the paste gives further on",
       u"04001000 00000001\n$Pasted code (2)\n04001004 00000002\n$Pasted code\n04001008 00000003\n",
       {},
       {u"Pasted code (3)", u"Pasted code (2)", u"Pasted code"}},
      {"a repeated name: the first keeps it, the next a number that neither holds",
       u"$Speed\n04001000 00000001\n$Speed\n04001004 00000002\n$Speed (2)\n04001008 00000003\n",
       {u"Speed (3)"},
       {u"Speed", u"Speed (4)", u"Speed (2)"}},
      {"the first of a name was left out: the next keeps the name",
       u"$Speed\nnot a code\n$Speed\n04001004 00000002\n", {u"Speed"}, {u"Speed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // read_pasted_codes takes the listed names as string views into the Case, which outlives the
    // call.
    const PastedCodes pasted = read_pasted_codes(c.paste, c.listed);
    std::vector<std::u16string> names;
    for (const GeckoCode& code : pasted.codes) names.push_back(code.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(pasted.renamed, 0u);
  }
}

}  // namespace
}  // namespace kvl
