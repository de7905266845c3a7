/*
 * Checks the text helpers: UTF-8 decoding into UTF-16 with replacement of broken bytes, encoding
 * back with lone surrogates kept, joining surrogate pairs into code points, the printf-like
 * format, and small string operations. Most tests walk a table of cases and compare each helper's
 * result. Format's numeric output is checked byte for byte against snprintf given the same format
 * and value.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/text.h"

namespace {

using kvl::format;

// Builds a string from raw code units, since a u"" literal cannot spell a lone surrogate and a
// zero unit would end a C-string constructor early.
std::u16string units(std::initializer_list<char16_t> list) { return std::u16string(list); }

// Broken input yields U+FFFD per bad sequence: "\xE2\x82" then "A" gives one replacement and keeps
// the A, while "\xF8\xFF" gives two; overlong C0 80 decodes to 0, ED A0 80 to a lone 0xD800, and a
// byte-order mark stays as U+FEFF.
TEST(Utf8ToWide, DecodesAndReplacesBrokenInput) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xE2\x82\xAC", units({0x20AC})},
      {"\xF0\x9F\x98\x80", units({0xD83D, 0xDE00})},
      {"\x80", units({0xFFFD})},
      {"\xE2\x82" "A", units({0xFFFD, u'A'})},
      {"\xE2" "A", units({0xFFFD, u'A'})},
      {std::string("\xC0\x80", 2), units({0})},
      {"\xED\xA0\x80", units({0xD800})},
      {"\xF0\x9F\x98", units({0xFFFD})},
      {"\xF8\xFF", units({0xFFFD, 0xFFFD})},
      {"\xC3\xA9\xC3", units({0xE9, 0xFFFD})},
      {"\xEF\xBB\xBF" "A", units({0xFEFF, u'A'})},
  };
  for (const Case& c : cases) {
    // The input size is printed because the failing bytes may not show readably.
    EXPECT_EQ(kvl::utf8_to_wide(c.bytes), c.expected) << "input size " << c.bytes.size();
  }
}

TEST(WideToUtf8, EncodesPairsAndLoneSurrogates) {
  struct Case {
    std::u16string text;
    std::string expected;
  } cases[] = {
      {units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {units({0xD800}), "\xED\xA0\x80"},
      {units({0xD800, u'A'}), "\xED\xA0\x80" "A"},
      {units({0xDC00, 0xD800}), "\xED\xB0\x80\xED\xA0\x80"},
      {units({0xE9, 0x20AC}), "\xC3\xA9\xE2\x82\xAC"},
  };
  // A lone surrogate is written in the three-byte form, for example 0xD800 as ED A0 80.
  for (const Case& c : cases) EXPECT_EQ(kvl::wide_to_utf8(c.text), c.expected);
  // Any text that came from UTF-16 survives the round trip, lone surrogates too.
  std::u16string odd = units({u'x', 0xDBFF, 0xD83D, 0xDE00, 0xDFFF, 0});
  // The round trip holds only because the decoder reads those three-byte surrogate forms back
  // instead of replacing them.
  EXPECT_EQ(kvl::utf8_to_wide(kvl::wide_to_utf8(odd)), odd);
}

// Only a high unit followed by a low unit joins, for example D83D DE00 into 0x1F600; any other
// surrogate passes through as its own value.
TEST(ToCodePoints, JoinsPairsOnly) {
  EXPECT_EQ(kvl::to_code_points(units({0xD83D, 0xDE00, 0x41})), (std::vector<int>{0x1F600, 0x41}));
  EXPECT_EQ(kvl::to_code_points(units({0xDC00})), (std::vector<int>{0xDC00}));
  EXPECT_EQ(kvl::to_code_points(units({0xD83D, 0x41})), (std::vector<int>{0xD83D, 0x41}));
}

// Each narrow case is checked against the C library's own printf.
template <typename T>
void expect_like_snprintf(const char* fmt, T value) {
  char buffer[1024];
  // The widest case, %f of 1e300, is 301 digits plus ".000000", well inside 1024.
  std::snprintf(buffer, sizeof buffer, fmt, value);
  std::u16string wide_fmt = kvl::utf8_to_wide(fmt);
  EXPECT_EQ(kvl::wide_to_utf8(format(wide_fmt, value)), buffer) << fmt;
}

TEST(Format, MatchesSnprintfForNumbers) {
  // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit in an int literal.
  for (int v : {0, 1, -1, 42, -2147483647 - 1, 2147483647}) {
    for (const char* f : {"%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%8.3d", "%x", "%X", "%#x", "%08X",
                          "%02X", "%04X", "%u", "%i"}) {
      expect_like_snprintf(f, v);
    }
  }
  for (unsigned long v : {0UL, 7UL, 4294967296UL, ~0UL}) {
    for (const char* f : {"%lu", "%lx", "%zu", "%#lx", "%08lx", "%20lu"}) expect_like_snprintf(f, v);
  }
  for (unsigned long long v : {0ULL, 0x1234abcdULL, 0x8000000000000000ULL, ~0ULL}) {
    for (const char* f : {"%llu", "%llx", "%#llx", "%08llx", "%llX", "%-20llx|"}) expect_like_snprintf(f, v);
  }
  for (long long v : {0LL, -5LL, 9000000000LL, -9000000000LL}) {
    for (const char* f : {"%lld", "%12lld", "%-12lld|"}) expect_like_snprintf(f, v);
  }
  for (double v : {0.0, 0.05, 0.25, 1.95, -3.14159, 12345.678, 1e300}) {
    for (const char* f : {"%.1f", "%f", "%8.2f", "%-8.1f|", "%e", "%g", "%.0f"}) expect_like_snprintf(f, v);
  }
}

TEST(Format, TextsAndPercent) {
  EXPECT_EQ(format(u"cannot start %ls: %ls", u"/bin/x", std::u16string(u"gone")), u"cannot start /bin/x: gone");
  EXPECT_EQ(format(u"[launcher] %d%%\n", 0), u"[launcher] 0%\n");
  // %s takes narrow bytes and decodes them as UTF-8; %ls takes UTF-16 text.
  EXPECT_EQ(format(u"%s and %ls", std::string("\xC3\xA9t\xC3\xA9"), u"\u00E9"), u"\u00E9t\u00E9 and \u00E9");
  EXPECT_EQ(format(u"[%6ls][%-6ls][%.2ls]", u"ab", u"ab", u"abcdef"), u"[    ab][ab    ][ab]");
  EXPECT_EQ(format(u"%c%c", 'o', u'k'), u"ok");
  EXPECT_EQ(format(u"%ls at character %zu", u"unexpected end", size_t(17)), u"unexpected end at character 17");
}

// "%d/%ls" given one string prints it through %d and nothing for the missing %ls; %u of -1 wraps
// to 4294967295; a lone trailing % and the %n and %p directives print literally.
TEST(Format, WrongOrMissingValuesNeverReadGarbage) {
  // A value of the wrong kind is converted; a missing one prints nothing.
  EXPECT_EQ(format(u"%d/%ls", u"seven"), u"seven/");
  EXPECT_EQ(format(u"%ls", 12), u"12");
  EXPECT_EQ(format(u"%u", -1), u"4294967295");
  EXPECT_EQ(format(u"%d", 5000000000ULL), u"5000000000");
  EXPECT_EQ(format(u"100%"), u"100%");
  EXPECT_EQ(format(u"%n%p", 1, 2), u"%n%p");
}

// Output stops at 4095 units, so "x%ls" with 4095 letters loses one; %.1f of 1e300 is 301 digits
// plus ".0", 303 units, under the cap.
TEST(Format, CutsAt4095Units) {
  std::u16string exact(4095, u'a');
  EXPECT_EQ(format(u"%ls", exact), exact);
  std::u16string longer(5000, u'b');
  EXPECT_EQ(format(u"%ls", longer), longer.substr(0, 4095));
  EXPECT_EQ(format(u"x%ls", exact).size(), 4095u);
  EXPECT_EQ(format(u"%9999d", 1).size(), 4095u);
  EXPECT_EQ(format(u"%.1f", 1e300).size(), 303u);
}

// Only ASCII blanks are trimmed, so U+00A0 stays; split drops empty pieces; to_lower leaves
// non-ASCII letters such as U+00C9 unchanged; ends_with_ci holds for an empty suffix and fails
// when the text is shorter.
TEST(SmallOps, TrimSplitJoinLower) {
  EXPECT_EQ(kvl::trim(u" \t\r\n\v\f a b \n"), u"a b");
  EXPECT_EQ(kvl::trim(u" \t "), u"");
  EXPECT_EQ(kvl::trim(u"\u00A0x\u00A0"), u"\u00A0x\u00A0");
  // Bytes of any encoding: only the ASCII blanks go, never a byte of a
  // longer character.
  EXPECT_EQ(kvl::trim_bytes(" \t\r\n\v\f a b \n"), "a b");
  EXPECT_EQ(kvl::trim_bytes("\xC2\xA0x\x85"), "\xC2\xA0x\x85");
  EXPECT_EQ(kvl::split(u",a,,b,", u','), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_TRUE(kvl::split(u"", u',').empty());
  EXPECT_TRUE(kvl::split(u",,", u',').empty());
  EXPECT_EQ(kvl::join({u"a", u"b"}, u", "), u"a, b");
  EXPECT_EQ(kvl::join({u"a"}, u", "), u"a");
  EXPECT_EQ(kvl::join({}, u", "), u"");
  EXPECT_EQ(kvl::to_lower(u"ABC xyz \u00C9"), u"abc xyz \u00C9");
  EXPECT_TRUE(kvl::ends_with_ci(u"GAME.ISO", u".iso"));
  EXPECT_TRUE(kvl::ends_with_ci(u"x", u""));
  EXPECT_FALSE(kvl::ends_with_ci(u"iso", u".iso"));
  EXPECT_FALSE(kvl::ends_with_ci(u"game.rvz", u".iso"));
}

}  // namespace
