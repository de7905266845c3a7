// The guide table lookup and the Markdown and HTML readers, on hand-written
// fixtures and on the small cases that decide each rule.
#include "codes/guides.h"

#include "core/platform.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kvl {
namespace {

using Codes = std::vector<std::pair<std::u16string, std::u16string>>;

// Flattens codes into (name, text) pairs so a whole result compares in one EXPECT_EQ and a
// mismatch prints every pair; it also checks that each code carries the from_guide mark.
Codes names_and_texts(const std::vector<GeckoCode>& codes) {
  Codes out;
  for (const GeckoCode& code : codes) {
    EXPECT_TRUE(code.from_guide);
    out.emplace_back(code.name, code.text);
  }
  return out;
}

std::u16string fixture(const char* name) {
  return read_file(std::filesystem::path(KVL_SOURCE_DIR) / "tests/codes/fixtures" / name);
}

TEST(CodeGuides, Lookup) {
  CodeGuide guide;
  // This lower-case id is found, so the lookup does not need the id in upper case for this entry.
  EXPECT_TRUE(find_code_guide(u"gkveqz", &guide));
  EXPECT_EQ(guide.kind, GuideKind::Html);
  EXPECT_FALSE(guide.url.empty());
  EXPECT_TRUE(find_code_guide(u"G4KJQZ", &guide));
  EXPECT_EQ(guide.label, u"BDR4");
  EXPECT_EQ(guide.kind, GuideKind::Markdown);
  // A null out pointer is allowed when only the found-or-not answer is wanted.
  EXPECT_TRUE(find_code_guide(u"GKWEQZ", nullptr));

  // Each failing id must leave the out guide as it was. A trailing blank is not trimmed, the empty
  // id matches nothing, and an unlisted id fails.
  const CodeGuide before = guide;
  for (const char16_t* id : {u"G4KJQZ ", u"", u"GKVPQZ"}) {
    EXPECT_FALSE(find_code_guide(id, &guide)) << wide_to_utf8(id);
    EXPECT_EQ(guide.url, before.url);
    EXPECT_EQ(guide.label, before.label);
  }
}

TEST(CodeGuides, MarkdownFixture) {
  std::vector<GeckoCode> codes = parse_guide(fixture("guide.md"), GuideKind::Markdown);
  // The second Infinite Time gets a " (2)" suffix, and the Markdown reader keeps a line's leading
  // blanks in the code text.
  EXPECT_EQ(names_and_texts(codes),
            (Codes{{u"Infinite Time", u"040374B8 60000000\n"},
                   {u"Moon Jump", u"04001000 00000001\n20001000 00000001\n"},
                   {u"Player 2 Colours", u"    C2001000 00000001\n    60000000 00000000\n"},
                   {u"Infinite Time (2)", u"0400A000 00000002\n"}}));
  ASSERT_EQ(codes.size(), 4u);
  // Moon Jump's two lines give op_count 2. Player 2 Colours, whose C2 line is assembly, stays in
  // the list but is marked not runnable, with a problem text.
  EXPECT_TRUE(codes[1].runnable);
  EXPECT_EQ(codes[1].op_count, 2u);
  EXPECT_FALSE(codes[2].runnable);
  EXPECT_FALSE(codes[2].problem.empty());
}

TEST(CodeGuides, HtmlFixture) {
  const std::u16string page = fixture("guide.html");
  // Each block's text ends with one added newline, and the blanks around the second code line
  // survive here. parse_guide below trims them, lets the later name Infinite Time win over
  // Settings, and starts a new code at the P2: line inside the third block.
  EXPECT_EQ(html_code_blocks(page),
            u"Settings\n"
            u"Infinite Time\n040374B8 60000000\n\n"
            u"Health &amp; Meter\n"
            u"04001000 00000001\n  04001004 00000002 \n"
            u"Player 1\n0400100C 00000004\nP2:\n04001010 00000005\n"
            u"Infinite Time\n04001020 00000001\n");
  EXPECT_EQ(names_and_texts(parse_guide(page, GuideKind::Html)),
            (Codes{{u"Infinite Time", u"040374B8 60000000\n"},
                   {u"Health &amp; Meter", u"04001000 00000001\n04001004 00000002\n"},
                   {u"Player 1", u"0400100C 00000004\n"},
                   {u"P2:", u"04001010 00000005\n"},
                   {u"Infinite Time (2)", u"04001020 00000001\n"}}));
}

// Only a lower-case <code> with no attributes opens a block, and an unclosed last block is
// dropped. A < swallows text up to the next >, so <br> vanishes and a<b loses the rest of its
// block, while a lone > is removed. &amp; is decoded once before the other entities, so &amp;lt;
// becomes < but &amp;amp; only &amp;. &#039; is decoded and &#39; is not, and decoded angle
// brackets never form tags.
TEST(CodeGuides, HtmlCodeBlocks) {
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"<p>no code here</p>", u""},
      {u"<CODE>A</CODE><code id=\"x\">B</code>", u""},
      {u"<code>A</code><code>B", u"A\n"},
      {u"<code></code>", u"\n"},
      {u"<code>a<b</code><code>c</code>", u"a\nc\n"},
      {u"<code>one<br>two</code>", u"onetwo\n"},
      {u"<code>x&amp;lt;y</code>", u"x<y\n"},
      {u"<code>&amp;amp;</code>", u"&amp;\n"},
      {u"<code>&#39; &#039; &quot; &nbsp;.</code>", u"&#39; ' \"  .\n"},
      {u"<code>a > b</code>", u"a  b\n"},
      {u"<code>&lt;br&gt;</code>", u"<br>\n"},
  };
  for (const auto& [page, blocks] : cases) EXPECT_EQ(html_code_blocks(page), blocks) << wide_to_utf8(page);
}

// A code line is two words of exactly eight hex digits, in either case, split by spaces. Outer
// spaces are allowed, but a tab, a seven- or nine-digit word, a third field, a 0x prefix or an
// empty line is rejected.
TEST(CodeGuides, CodeLineTest) {
  const std::vector<std::pair<std::u16string, bool>> cases = {
      {u"AAAAAAAA bbbbbbbb", true},   {u"  AAAAAAAA   bbbbbbbb  ", true},
      {u"AAAAAAAA\tbbbbbbbb", false}, {u"AAAAAAA bbbbbbbb", false},
      {u"AAAAAAAA bbbbbbbbb", false}, {u"AAAAAAAA bbbbbbbb cc", false},
      {u"0x000000 bbbbbbbb", false},  {u"", false},
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(is_gecko_code_line(line), expected) << wide_to_utf8(line);
}

// A code line before any name is dropped, a name applies to the code lines after it, a repeated
// name gets " (2)", and a name with no code after it makes nothing.
TEST(CodeGuides, PlainText) {
  EXPECT_EQ(names_and_texts(parse_guide_text(
                u"04001000 00000001\nN\n04001004 00000002\n04001008 00000003\nN\n0400100C 00000004\n"
                u"Dangling name\n")),
            (Codes{{u"N", u"04001004 00000002\n04001008 00000003\n"},
                   {u"N (2)", u"0400100C 00000004\n"}}));
  // A lone CR ends a line; control characters in a name become blanks.
  EXPECT_EQ(names_and_texts(parse_guide_text(u"N\u001FM\r04001000 00000001\r\u0001\r04001004 00000002\r")),
            (Codes{{u"N M", u"04001000 00000001\n"}}));
}

// Only ## or ### followed by a space names a code, and a fence must be ``` with no info or exactly
// gecko. A refused fence leaves the heading for the next fence, a heading names just the first
// accepted fence, and a fence open at the end yields nothing.
TEST(CodeGuides, MarkdownRules) {
  struct Case {
    const char* label;
    std::u16string text;
    Codes expected;
  };
  const std::vector<Case> cases = {
      {"a top-level title names nothing", u"# Title\n```\n04001000 00000001\n```\n", {}},
      {"heading, prose, gecko fence", u"## A\nprose\n```gecko\n1 2\n3 4\n```\n",
       {{u"A", u"1 2\n3 4\n"}}},
      {"a refused fence keeps the heading", u"## A\n```json\n{}\n```\n```\n1 2\n```\n",
       {{u"A", u"1 2\n"}}},
      {"one heading names one code", u"## A\n```\n1 2\n```\n```\n3 4\n```\n", {{u"A", u"1 2\n"}}},
      {"an empty accepted fence still makes a code", u"## A\n```\n```\n", {{u"A", u""}}},
      {"#### and ##A name nothing", u"#### A\n```\n1 2\n```\n##A\n```\n3 4\n```\n", {}},
      {"info is case-sensitive", u"## A\n```Gecko\n1 2\n```\n", {}},
      {"tildes are ordinary lines", u"## A\n~~~\n1 2\n~~~\n", {}},
      {"a fence still open at the end", u"## A\n```\n1 2\n", {}},
      {"CR LF and a lone CR end lines as LF does", u"## A\r\n```gecko\r\n1 2\r\n```\r## B\r```\r3 4\r```",
       {{u"A", u"1 2\n"}, {u"B", u"3 4\n"}}},
      {"control characters in a heading become blanks", u"## A\u001FB\u0007\n```\n1 2\n```\n## \u0001\n```\n3 4\n```\n",
       {{u"A B", u"1 2\n"}}},
      {"heading lines inside a fence are code text", u"### A\n```\n## B\n```\n",
       {{u"A", u"## B\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(names_and_texts(parse_guide_markdown(c.text)), c.expected);
  }
  // An empty accepted fence yields a code with empty text, and that code is not runnable.
  std::vector<GeckoCode> empty = parse_guide_markdown(u"## A\n```\n```\n");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_FALSE(empty[0].runnable);
}

}  // namespace
}  // namespace kvl
