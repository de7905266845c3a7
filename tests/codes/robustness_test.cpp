// Guide pages and pasted text come from outside: random and cut-off input must
// never crash the readers or the translator, their results stay within the
// size of their input, and inputs built to make a careless reader quadratic
// (many equal names, long entity runs, unclosed elements) finish promptly.
#include "codes/disc_codes.h"
#include "codes/guides.h"
#include "codes/translate.h"

#include "core/platform.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>

namespace kvl {
namespace {

std::u16string fixture(const char* name) {
  return read_file(std::filesystem::path(KVL_SOURCE_DIR) / "tests/codes/fixtures" / name);
}

// Pieces that steer the readers into their interesting states.
const char16_t* const kPieces[] = {
    u"<code>", u"</code>", u"<", u">", u"&amp;", u"&lt;", u"&", u"```", u"```gecko", u"## ",
    u"### ", u"# ", u"\n", u"\r\n", u" ", u"\t", u"$", u"$$$$", u"04001000 00000001",
    u"06001000 00000100", u"C2000000 FFFFFFFF", u"E2100003 80008000", u"20001001 0000FFFF",
    u"N", u"0x", u"-1", u"\uFFFD", u"\xD800",
};

std::u16string random_text(std::mt19937& rng, std::size_t pieces) {
  std::u16string text;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (rng() % 8 == 0)
      text.push_back(static_cast<char16_t>(rng() % 0x80));
    else
      text += kPieces[rng() % std::size(kPieces)];
  }
  return text;
}

std::size_t total_size(const std::vector<GeckoCode>& codes) {
  std::size_t size = 0;
  std::unordered_set<std::u16string> names;
  for (const GeckoCode& code : codes) {
    EXPECT_FALSE(code.name.empty());
    EXPECT_TRUE(names.insert(code.name).second) << "names repeat";
    size += code.text.size();
  }
  return size;
}

void exercise(const std::u16string& text) {
  EXPECT_LE(total_size(parse_guide(text, GuideKind::Markdown)), text.size());
  EXPECT_LE(total_size(parse_guide(text, GuideKind::Html)), text.size());
  EXPECT_LE(html_code_blocks(text).size(), text.size());
  for (const NamedCode& code : parse_code_list(text, u"Code")) EXPECT_LE(code.text.size(), text.size());
  GeckoProgram program = translate_gecko(text, u"N");
  EXPECT_LE(program.ops.size(), 16 * text.size() + 64);
  EXPECT_LE(total_size(parse_pasted_codes(text, nullptr)), text.size());
}

TEST(CodesRobustness, RandomText) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) exercise(random_text(rng, 1 + rng() % 120));
}

TEST(CodesRobustness, EveryPrefixOfTheFixtures) {
  for (const char* name : {"guide.md", "guide.html"}) {
    const std::u16string text = fixture(name);
    ASSERT_FALSE(text.empty());
    for (std::size_t cut = 0; cut <= text.size(); cut += 3) exercise(text.substr(0, cut));
  }
}

TEST(CodesRobustness, InputsThatPunishQuadraticReaders) {
  std::u16string markdown;
  for (int i = 0; i < 50000; ++i) markdown += u"## Same\n```\n04001000 00000001\n```\n";
  EXPECT_EQ(parse_guide_markdown(markdown).size(), 50000u);

  std::u16string html = u"<code>";
  for (int i = 0; i < 200000; ++i) html += u"&amp;amp;&lt;";
  html += u"</code>";
  for (int i = 0; i < 200000; ++i) html += u"<code>";
  EXPECT_EQ(html_code_blocks(html).size(), 200000u * 6 + 1);

  std::u16string list;
  for (int i = 0; i < 50000; ++i) list += u"$Same\n04001000 00000001\n";
  EXPECT_EQ(parse_code_list(list, u"Code").size(), 50000u);
}

}  // namespace
}  // namespace kvl
