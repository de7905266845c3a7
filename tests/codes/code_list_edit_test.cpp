// Adding pasted codes to a code list the player wrote by hand: the file's
// other lines and bytes stay as they were, and the result reads back with
// the pasted codes under their names.
#include "codes/code_list_edit.h"

#include "codes/code_lists.h"
#include "codes/translate.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kvl {
namespace {

const std::string kSep = std::string(72, '$');

GeckoCode code(const std::u16string& name, const std::u16string& text) {
  GeckoCode c;
  c.name = name;
  c.text = text;
  return c;
}

// The player's file of the report: a note, a code, a code switched off by
// commenting its line, a quoted note and a blank line inside a code, and a
// name written in Latin-1.
const std::string kHandWritten =
    "# notes\n"
    "$Infinite HP\n"
    "04001000 00000001\n"
    "$Moon Jump (off)\n"
    "#04002000 00000001\n"
    "$Quoted\n"
    "\"a quoted note\"\n"
    "04003000 00000001\n"
    "\n"
    "04003004 00000002\n"
    "# kept below the code\n"
    "$Vitesse \xE9lev\xE9" "e\n"
    "04004000 00000001\n";

TEST(CodeListEdit, KeepsEveryLineItDoesNotReplace) {
  struct Case {
    const char* label;
    std::string file;
    std::vector<GeckoCode> codes;
    std::string expected;
    std::vector<std::u16string> replaced;
  };
  const std::vector<Case> cases = {
      {"a new code goes at the end", kHandWritten, {code(u"New", u"04005000 00000005")},
       kHandWritten + "$New\n04005000 00000005\n" + kSep + "\n", {}},
      {"a code of the same name has only its code lines replaced", kHandWritten,
       {code(u"Quoted", u"04003000 000000FF\n04003008 00000003")},
       "# notes\n$Infinite HP\n04001000 00000001\n$Moon Jump (off)\n#04002000 00000001\n$Quoted\n"
       "\"a quoted note\"\n04003000 000000FF\n04003008 00000003\n\n# kept below the code\n"
       "$Vitesse \xE9lev\xE9" "e\n04004000 00000001\n",
       {u"Quoted"}},
      {"a code switched off with # is not listed, so a code of its name is added", kHandWritten,
       {code(u"Moon Jump (off)", u"04002000 00000002")},
       kHandWritten + "$Moon Jump (off)\n04002000 00000002\n" + kSep + "\n", {}},
      {"a name that is not UTF-8 stays as written", kHandWritten,
       {code(u"Infinite HP", u"04001000 00000063"), code(u"Vitesse \uFFFDlev\uFFFDe", u"04004000 00000002")},
       "# notes\n$Infinite HP\n04001000 00000063\n$Moon Jump (off)\n#04002000 00000001\n$Quoted\n"
       "\"a quoted note\"\n04003000 00000001\n\n04003004 00000002\n# kept below the code\n"
       "$Vitesse \xE9lev\xE9" "e\n04004000 00000002\n",
       {u"Infinite HP", u"Vitesse \uFFFDlev\uFFFDe"}},
      {"Windows line ends and no final line end",
       "$A\r\n# about A\r\n04001000 00000001\r\n04001004 00000001\r\n$B\r\n04001008 00000001",
       {code(u"B", u"04001008 00000002"), code(u"A", u"04001000 00000003"), code(u"C", u"$x\n0400100C 00000001")},
       "$A\r\n# about A\r\n04001000 00000003\r\n$B\r\n04001008 00000002\r\n$C\r\n $x\r\n0400100C 00000001\r\n" +
           kSep + "\r\n",
       {u"B", u"A"}},
      {"a repeated name: the copy that reads under the pasted name",
       "$N\n04001000 00000001\n$N\n04001004 00000001\n", {code(u"N (2)", u"04001004 00000002")},
       "$N\n04001000 00000001\n$N\n04001004 00000002\n", {u"N (2)"}},
      {"code lines before the first header read as Code", "# mine\n04001000 00000001\n$A\n04001004 00000001\n",
       {code(u"Code", u"04001000 00000002")}, "# mine\n04001000 00000002\n$A\n04001004 00000001\n", {u"Code"}},
      {"no file yet", "", {code(u"New", u"04005000 00000005")}, "$New\n04005000 00000005\n" + kSep + "\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CodeListEdit edit = add_codes_to_list(c.file, c.codes);
    EXPECT_EQ(edit.bytes, c.expected);
    EXPECT_EQ(edit.replaced, c.replaced);
    // Read back, the list holds each pasted code under its name, with its lines.
    for (const GeckoCode& pasted : c.codes) {
      bool found = false;
      for (const NamedCode& entry : parse_code_list(utf8_to_wide(edit.bytes), u"Code")) {
        if (entry.name != pasted.name) continue;
        found = true;
        EXPECT_NE(entry.text.find(split(pasted.text, u'\n').back()), std::u16string::npos) << wide_to_utf8(entry.text);
      }
      EXPECT_TRUE(found) << wide_to_utf8(pasted.name);
    }
  }
}

// The lines the player wrote inside a code that a paste replaces (notes,
// codes switched off with "#", blank lines, text that is not UTF-8) stay, in
// their order, after the code's new lines; only the lines the game reads as
// the code are replaced.
TEST(CodeListEdit, LinesInsideAReplacedCodeStayAfterItsNewLines) {
  struct Case {
    const char* label;
    std::string file;
    std::u16string pasted;
    std::string expected;
  };
  const std::u16string two_lines = u"0400100C 00000004\n04001010 00000005";
  const std::vector<Case> cases = {
      {"a code line switched off between two code lines",
       "$Speed\n04001000 00000001\n# 04001004 00000002 off for now\n04001008 00000003\n", two_lines,
       "$Speed\n0400100C 00000004\n04001010 00000005\n# 04001004 00000002 off for now\n"},
      {"a blank line, a quoted note, a star note, a note of words and one that is not UTF-8",
       "$Speed\n04001000 00000001\n\n\"q\"\n* star\nhold L to run\n\xE9t\xE9 \xE0 fond\n04001004 00000002\n$Next\n"
       "04002000 00000001\n",
       two_lines,
       "$Speed\n0400100C 00000004\n04001010 00000005\n\n\"q\"\n* star\nhold L to run\n\xE9t\xE9 \xE0 fond\n"
       "$Next\n04002000 00000001\n"},
      {"notes before and after the code lines stay where they are",
       "$Speed\n# before\n04001000 00000001\n# inside\n04001004 00000002\n# after\n", two_lines,
       "$Speed\n# before\n0400100C 00000004\n04001010 00000005\n# inside\n# after\n"},
      {"Windows line ends", "$Speed\r\n04001000 00000001\r\n# off\r\n\r\n04001004 00000002\r\n", two_lines,
       "$Speed\r\n0400100C 00000004\r\n04001010 00000005\r\n# off\r\n\r\n"},
      {"an address whose value cannot be read is a broken code line: replaced, or the new code could not run",
       "$Speed\n04001000 00000001\n04001004\n04001008 0000000G\n04001010 00000002\n", two_lines,
       "$Speed\n0400100C 00000004\n04001010 00000005\n"},
      {"a code with no line the game reads: the new lines come before the player's",
       "$Speed\n# about\n\xE9t\xE9\n", two_lines, "$Speed\n# about\n0400100C 00000004\n04001010 00000005\n\xE9t\xE9\n"},
      {"a pasted note inside the code is not repeated by the note kept",
       "$Speed\n04001000 00000001\n# off\n04001004 00000002\n", u"0400100C 00000004\n# off\n04001010 00000005",
       "$Speed\n0400100C 00000004\n# off\n04001010 00000005\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CodeListEdit edit = add_codes_to_list(c.file, {code(u"Speed", c.pasted)});
    EXPECT_EQ(edit.bytes, c.expected);
    EXPECT_EQ(edit.replaced, std::vector<std::u16string>{u"Speed"});
    // The same paste applied again changes nothing.
    EXPECT_EQ(add_codes_to_list(edit.bytes, {code(u"Speed", c.pasted)}).bytes, edit.bytes);
  }
}

TEST(CodeListEdit, NamesAreTheReadersNames) {
  const std::string file = "04001000 00000001\n$N\n1 2\n$N\n3 4\n$Gone\n# off\n$\xE9t\xE9\n5 6\r$B\r7 8";
  EXPECT_EQ(code_list_names(file),
            (std::vector<std::u16string>{u"Code", u"N", u"N (2)", u"\uFFFDt\uFFFD", u"B"}));
  std::vector<std::u16string> whole;
  for (const NamedCode& entry : parse_code_list(utf8_to_wide(file), u"Code")) whole.push_back(entry.name);
  EXPECT_EQ(code_list_names(file), whole);
}

// An entry's lines as they stand in the file's bytes, from the first line
// after its header to the next line of another, cut as the list reader cuts
// them.
struct RawEntry {
  std::u16string name;
  std::vector<std::string> lines;
};

std::vector<RawEntry> raw_entries(const std::string& bytes) {
  std::vector<std::string> raw;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    raw.push_back(bytes.substr(start, end - start));
    start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  std::vector<std::u16string> text;
  for (const std::string& line : raw) text.push_back(utf8_to_wide(line));
  const std::vector<std::u16string_view> views(text.begin(), text.end());
  std::vector<CodeLines> where;
  const std::vector<NamedCode> entries = parse_code_lines(views, u"Code", &where);
  std::vector<RawEntry> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The blank lines after an entry's last line are its own too.
    std::size_t end = where[i].end + 1;
    while (end < raw.size() && text[end].empty()) ++end;
    out.push_back({entries[i].name, std::vector<std::string>(raw.begin() + static_cast<long>(where[i].begin),
                                                             raw.begin() + static_cast<long>(end))});
  }
  return out;
}

const RawEntry* entry_named(const std::vector<RawEntry>& entries, const std::u16string& name) {
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const RawEntry& e) { return e.name == name; });
  return found == entries.end() ? nullptr : &*found;
}

// Random hand-written lists: whatever the file holds, the codes it listed
// keep their names and places, a new code reads back whole, and a replaced
// code reads back with the pasted lines and keeps, in order, every line of
// its own that the game does not read as code.
TEST(CodeListEdit, RandomListsKeepTheirCodesAndTakeThePastedOnes) {
  const char* const pieces[] = {"$A\n", "$B\r\n", "$A\n", "$$$\n", "04001000 00000001\n", "#04001004 00000001\n",
                                "\"q\"\n", "\n", "\r", "\r\n", "\xE9", " ", "* note\n", "$", "04001008 00000002",
                                "a note\n", "04001004\n"};
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::string file;
    for (int i = 0, n = 1 + static_cast<int>(rng() % 30); i < n; ++i) file += pieces[rng() % std::size(pieces)];
    SCOPED_TRACE(file);
    const std::vector<std::u16string> before = code_list_names(file);
    const std::vector<GeckoCode> pasted = {code(u"A", u"0400100C 000000FF"), code(u"New", u"04002000 00000001")};
    const CodeListEdit edit = add_codes_to_list(file, pasted);
    std::vector<NamedCode> after = parse_code_list(utf8_to_wide(edit.bytes), u"Code");
    ASSERT_GE(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].name, before[i]);
    for (const GeckoCode& c : pasted) {
      const auto found = std::find_if(after.begin(), after.end(), [&](const NamedCode& e) { return e.name == c.name; });
      ASSERT_NE(found, after.end()) << wide_to_utf8(c.name);
      EXPECT_NE(found->text.find(c.text), std::u16string::npos) << wide_to_utf8(found->text);
    }
    EXPECT_EQ(add_codes_to_list(edit.bytes, pasted).bytes, edit.bytes) << "the same paste again";
    if (edit.replaced.empty()) {
      EXPECT_EQ(edit.bytes.substr(0, file.size()), file);
    } else {
      const std::vector<RawEntry> entries_before = raw_entries(file), entries_after = raw_entries(edit.bytes);
      const RawEntry* was = entry_named(entries_before, u"A");
      const RawEntry* is = entry_named(entries_after, u"A");
      ASSERT_NE(was, nullptr);
      ASSERT_NE(is, nullptr);
      auto at = is->lines.begin();
      for (const std::string& line : was->lines) {
        if (gecko_reads_line(utf8_to_wide(line))) continue;
        at = std::find(at, is->lines.end(), line);
        ASSERT_NE(at, is->lines.end()) << "lost: " << line;
        ++at;
      }
    }
  }
}

}  // namespace
}  // namespace kvl
