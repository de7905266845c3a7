// The code list file: what the writer stores, what the reader makes of it and
// of the looser text people write by hand.
#include "codes/code_lists.h"

#include "core/platform.h"
#include "core/text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kvl {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

// Pairs each parsed entry's name with its text, so a whole expected table compares in one
// EXPECT_EQ; default_name is the name the reader gives to code lines that stand before any header.
Entries entries(const std::u16string& text, const std::u16string& default_name = u"Code") {
  Entries out;
  for (const NamedCode& code : parse_code_list(text, default_name))
    out.emplace_back(code.name, code.text);
  return out;
}

TEST(CodeList, WriterFormatAndRoundTrip) {
  TempDir dir;
  // The geckos folder is not made beforehand, so the save must create it to return true.
  const fs::path file = dir.path() / "geckos" / "GKVEQZ.txt";
  std::vector<GeckoCode> codes(4);
  codes[0].name = u"Infinite Time";
  codes[0].text = u"040374B8 60000000";
  // Each of the last three names cannot be kept as written: padding is trimmed to "Spaced", an
  // empty name reads back as "Code", and "$$" reads back as "Code (2)" because "Code" is already
  // taken.
  codes[1].name = u"  Spaced  ";
  codes[1].text = u"04001000 00000001\n    \n04001004 00000002\n";
  codes[2].name = u"";
  codes[2].text = u"04001008 00000003";
  codes[3].name = u"$$";
  codes[3].text = u"0400100C 00000004\r\n";
  ASSERT_TRUE(save_gecko_list(file, codes));

  const std::string bytes = wide_to_utf8(read_file(file));
  // Only the first entry's bytes are pinned: its header, its code line and a 72-dollar separator
  // line after it.
  const std::string first = "$Infinite Time\n040374B8 60000000\n" + std::string(72, '$') + "\n";
  EXPECT_EQ(bytes.substr(0, first.size()), first);

  // The trailing line ends of the second and fourth texts are gone on reading, while the line of
  // four blanks inside the second code is kept.
  EXPECT_EQ(entries(read_file(file)),
            (Entries{{u"Infinite Time", u"040374B8 60000000"},
                     {u"Spaced", u"04001000 00000001\n    \n04001004 00000002"},
                     {u"Code", u"04001008 00000003"},
                     {u"Code (2)", u"0400100C 00000004"}}));
}

TEST(CodeList, ReaderTable) {
  struct Case {
    const char* label;
    std::u16string text;
    Entries expected;
  };
  const std::vector<Case> cases = {
      {"repeated names are numbered", u"$N\n00000000 1\n$N\n00000000 2\n$N\n00000000 3",
       {{u"N", u"00000000 1"}, {u"N (2)", u"00000000 2"}, {u"N (3)", u"00000000 3"}}},
      {"a later N skips a taken N (2)", u"$N\n00000000 1\n$N (2)\n00000000 2\n$N\n00000000 3",
       {{u"N", u"00000000 1"}, {u"N (2)", u"00000000 2"}, {u"N (3)", u"00000000 3"}}},
      {"entry of comments, quotes and blanks is dropped",
       u"$Gone\n# c\n\"q\"\n   \n* s\n$Kept\n04001000 00000001",
       {{u"Kept", u"04001000 00000001"}}},
      {"comment block before the first header", u"# about\n# more\n$A\n04001000 00000001",
       {{u"A", u"04001000 00000001"}}},
      {"code lines before the first header", u"04001000 00000001\n$A\n04001004 00000002",
       {{u"Code", u"04001000 00000001"}, {u"A", u"04001004 00000002"}}},
      {"quoted block before the first header is dropped", u"\"notes\"\n$A\n04001000 00000001",
       {{u"A", u"04001000 00000001"}}},
      {"quoted block kept when a code line follows", u"\"notes\"\n04001000 00000001",
       {{u"Code", u"\"notes\"\n04001000 00000001"}}},
      {"indented dollar is a code line", u"$A\n $B\n04001000 00000001",
       {{u"A", u" $B\n04001000 00000001"}}},
      {"blank lines vanish, lines of blanks stay", u"$A\r\n1 2\r\n\r\n\n  \n3 4\r\n",
       {{u"A", u"1 2\n  \n3 4"}}},
      {"a lone CR ends a line", u"$A\r04001000 00000001\r$B\r04001004 00000002\r",
       {{u"A", u"04001000 00000001"}, {u"B", u"04001004 00000002"}}},
      {"mixed line ends", u"$Infinite Time\r\n04001000 00000063\r$Moon Jump\n04001004 00000001",
       {{u"Infinite Time", u"04001000 00000063"}, {u"Moon Jump", u"04001004 00000001"}}},
      {"control characters in a name become blanks",
       u"$Infinite HP\u001FMoon Jump\n1 2\n$\tTabbed\u007F\u0085\n3 4\n$\u0001\u0002\n5 6\n$A\u000BB\n7 8\n$A B\n9 0",
       {{u"Infinite HP Moon Jump", u"1 2"}, {u"Tabbed", u"3 4"}, {u"Code", u"5 6"}, {u"A B", u"7 8"},
        {u"A B (2)", u"9 0"}}},
      {"separators of any length, or none", u"$A\n1 2\n$$$\n$B\n3 4\n$C\n5 6",
       {{u"A", u"1 2"}, {u"B", u"3 4"}, {u"C", u"5 6"}}},
      {"header with blanks only is a separator", u"$   \n1 2", {{u"Code", u"1 2"}}},
      {"a byte order mark before the first header", u"\uFEFF$Infinite HP\n04001000 00000001\n$B\n1 2",
       {{u"Infinite HP", u"04001000 00000001"}, {u"B", u"1 2"}}},
      {"a byte order mark before a code line", u"\uFEFF04001000 00000001", {{u"Code", u"04001000 00000001"}}},
  };
  // Each case is read both from the wide text and from its UTF-8 bytes, and both readers must give
  // the same entries.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(entries(c.text), c.expected);
    // Read from the file's bytes line by line, the same entries.
    Entries from_bytes;
    for (const NamedCode& code : parse_code_list_bytes(wide_to_utf8(c.text), u"Code"))
      from_bytes.emplace_back(code.name, code.text);
    EXPECT_EQ(from_bytes, c.expected);
  }
  // A headerless code line takes the default name given; an empty default falls back to "Code".
  EXPECT_EQ(entries(u"1 2", u"Pasted code"), (Entries{{u"Pasted code", u"1 2"}}));
  EXPECT_EQ(entries(u"1 2", u""), (Entries{{u"Code", u"1 2"}}));
}

// With no file there yet, saving an empty list still succeeds; with a file there, it succeeds and
// the file is gone.
TEST(CodeList, SavingAnEmptyListRemovesTheFile) {
  TempDir dir;
  const fs::path file = dir.path() / "list.txt";
  EXPECT_TRUE(save_gecko_list(file, {}));
  ASSERT_TRUE(write_file(file, "$A\n1 2\n"));
  EXPECT_TRUE(save_gecko_list(file, {}));
  EXPECT_FALSE(fs::exists(file));
}

TEST(CodeList, WriteFailureIsReported) {
  TempDir dir;
  // A plain file where the geckos folder belongs makes the folder impossible to create, so the
  // save reports false.
  ASSERT_TRUE(write_file(dir.path() / "geckos", "a file where a folder belongs"));
  GeckoCode code;
  code.name = u"A";
  code.text = u"1 2";
  EXPECT_FALSE(save_gecko_list(dir.path() / "geckos" / "X.txt", {code}));
}

TEST(CodeList, UniqueNameAndPaths) {
  std::vector<GeckoCode> codes(3);
  codes[0].name = u"N";
  codes[1].name = u"N (2)";
  codes[2].name = u"n (3)";
  // Names are compared case-sensitively: "n (3)" does not take "N (3)", so a second N, with "N"
  // and "N (2)" taken, gets "N (3)".
  EXPECT_EQ(unique_code_name(codes, u"M"), u"M");
  EXPECT_EQ(unique_code_name(codes, u"N"), u"N (3)");
  // The number is appended to the whole name asked for rather than counted up from its suffix: "N
  // (2)" is taken, so it becomes "N (2) (2)".
  EXPECT_EQ(unique_code_name(codes, u"N (2)"), u"N (2) (2)");

  // The player's list is geckos/<disc id>.txt under the root, and the fetched guide's copy is
  // geckos/online/<disc id>.txt.
  const fs::path root = "/proj";
  EXPECT_EQ(geckos_dir(root), fs::path("/proj/geckos"));
  EXPECT_EQ(gecko_list_path(root, u"GKVEQZ"), fs::path("/proj/geckos/GKVEQZ.txt"));
  EXPECT_EQ(gecko_online_path(root, u"GKVEQZ"), fs::path("/proj/geckos/online/GKVEQZ.txt"));
}

TEST(CodeList, Assess) {
  GeckoCode code;
  code.name = u"Hook";
  // A C2 insert-assembly code counts no operations, is not runnable, and its problem names the
  // code and the first word of the line.
  code.text = u"C200E51C 00000001\n60000000 00000000\n";
  code.assess();
  EXPECT_EQ(code.op_count, 0u);
  EXPECT_FALSE(code.runnable);
  EXPECT_EQ(code.problem,
            u"Hook: insert assembly (0xC200E51C) needs a PowerPC core to run, which a recompiled "
            u"game does not have at run time; the code is skipped");

  // Assessing the same object again with a condition, a write and a terminator gives three
  // operations and clears the earlier problem, so each assess replaces the last one's results.
  code.text = u"20001000 00000001\n040374B8 60000000\nE2000001 00000000";
  code.assess();
  EXPECT_EQ(code.op_count, 3u);
  EXPECT_TRUE(code.runnable);
  EXPECT_TRUE(code.problem.empty());
}

}  // namespace
}  // namespace kvl
