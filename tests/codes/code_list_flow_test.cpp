// Codes as the Codes page moves them: a fetched guide and pasted codes saved
// as a disc's two list files, read back as the disc's joined list and
// translated for the runtime. What reaches the runtime must not change on the
// way through the files.
#include "codes/code_lists.h"
#include "codes/disc_codes.h"
#include "codes/guides.h"
#include "codes/translate.h"
#include "core/platform.h"
#include "core/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kvl {
namespace {

const std::u16string kDiscId = u"GKVEQZ";

// Writes of each width, a string write with its data lines, a condition
// block with its terminator, a pointer, a repeat, comments and blank lines
// inside a code, Windows line ends, and one code the runtime cannot run.
const char16_t kPasted[] =
    u"$Widths\n"
    u"00001000 00000012\n"
    u"02001002 00003456\n"
    u"04001004 789ABCDE\n"
    u"$Name  \n"
    u"06002000 0000000B\n"
    u"4B415A56 454C2053\n"
    u"4B410000 00000000\n"
    u"$Guarded\r\n"
    u"# only while the menu is open\r\n"
    u"\r\n"
    u"20003000 00000001\r\n"
    u"04003004 00000063\r\n"
    u"E2000001 00000000\r\n"
    u"04003008 00000000\r\n"
    u"E0000000 80008000\r\n"
    u"$Pointer\n"
    u"48000000 80004000\n"
    u"14000010 3F800000\n"
    u"E0000000 80008000\n"
    u"$Répéter ×3\n"
    u"60000003 00000000\n"
    u"04005000 00000001\n"
    u"62000000 00000000\n"
    u"$Hook\n"
    u"C2001000 00000001\n"
    u"60000000 00000000\n"
    u"$Widths\n"
    u"04001004 00000000\n";

const char16_t kGuide[] =
    u"# Kazvel codes\n\n"
    u"## Infinite Time\n```gecko\n040374B8 60000000\n```\n\n"
    u"## Widths\n```\n04001000 00000001\n```\n\n"
    u"## Moon Jump\n```\n04001000 00000001\n20001000 00000001\n04001004 3F800000\nE0000000 80008000\n```\n";

struct Translated {
  std::string ops;
  std::vector<BakedWrite> baked;
  bool operator==(const Translated&) const = default;
};

Translated translated(const GeckoCode& code) {
  const GeckoProgram program = translate_gecko(code.text, code.name);
  return {program.ops, program.baked};
}

TEST(CodeListFlow, SavedListsReadBackAsTheSameOperations) {
  test::TempDir root;
  std::vector<std::u16string> warnings;
  std::vector<GeckoCode> pasted = parse_pasted_codes(kPasted, &warnings);
  const std::vector<GeckoCode> guide = parse_guide(kGuide, GuideKind::Markdown);
  ASSERT_EQ(pasted.size(), 6u);   // the hook is left out with a warning
  ASSERT_EQ(guide.size(), 3u);
  EXPECT_EQ(pasted[1].name, u"Name");
  EXPECT_EQ(pasted[5].name, u"Widths (2)");

  // A code the player names like one already listed gets a name of its own.
  GeckoCode renamed = pasted[0];
  renamed.name = unique_code_name(pasted, u"Widths");
  pasted.push_back(renamed);
  EXPECT_EQ(renamed.name, u"Widths (3)");

  ASSERT_TRUE(save_gecko_list(gecko_list_path(root.path(), kDiscId), pasted));
  ASSERT_TRUE(save_gecko_list(gecko_online_path(root.path(), kDiscId), guide));
  const std::vector<GeckoCode> listed = load_gecko_lists(root.path(), kDiscId);

  // The user's codes in their order, then the guide's codes the list lacks.
  std::vector<const GeckoCode*> want;
  for (const GeckoCode& c : pasted) want.push_back(&c);
  want.push_back(&guide[0]);
  want.push_back(&guide[2]);
  ASSERT_EQ(listed.size(), want.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    GeckoCode was = *want[i];
    was.assess();   // pasted codes come unassessed
    const GeckoCode& is = listed[i];
    SCOPED_TRACE(wide_to_utf8(was.name));
    EXPECT_EQ(is.name, was.name);
    EXPECT_EQ(is.from_guide, i >= pasted.size());
    EXPECT_EQ(is.runnable, was.runnable);
    EXPECT_EQ(is.op_count, was.op_count);
    EXPECT_EQ(is.problem, was.problem);
    const Translated before = translated(was), after = translated(is);
    EXPECT_FALSE(before.ops.empty() && before.baked.empty());
    EXPECT_EQ(after.ops, before.ops);
    EXPECT_EQ(after.baked, before.baked);
  }

  // Saved again as read, the list file does not change.
  const std::vector<GeckoCode> mine(listed.begin(), listed.begin() + static_cast<long>(pasted.size()));
  const std::string first = wide_to_utf8(read_file(gecko_list_path(root.path(), kDiscId)));
  ASSERT_TRUE(save_gecko_list(gecko_list_path(root.path(), kDiscId), mine));
  EXPECT_EQ(wide_to_utf8(read_file(gecko_list_path(root.path(), kDiscId))), first);
}

TEST(CodeListFlow, AGuideCodeCannotSplitInTheSavedCopy) {
  struct Case {
    const char* label;
    std::u16string guide;
  };
  const std::vector<Case> cases = {
      {"a header-like line inside a code that cannot run",
       u"## Hooked\n```\nC2001000 00000001\n60000000 00000000\n$Moon Jump\n04001000 00000063\n```\n"},
      {"a line of dollars inside a code", u"## Two Writes\n```\n04001000 00000001\n$$$$\n04001004 00000002\n```\n"},
      {"a lone CR before the dollar", u"## A\n```\n04001000 00000001\r$B\n04001004 00000002\n```\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir root;
    const std::vector<GeckoCode> guide = parse_guide(c.guide, GuideKind::Markdown);
    ASSERT_EQ(guide.size(), 1u);
    const std::filesystem::path cache = gecko_online_path(root.path(), kDiscId);
    ASSERT_TRUE(save_gecko_list(cache, guide));
    const std::vector<GeckoCode> read = load_gecko_file(cache, true);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, guide[0].name);
    EXPECT_EQ(read[0].runnable, guide[0].runnable);
    EXPECT_EQ(read[0].op_count, guide[0].op_count);
    EXPECT_EQ(translated(read[0]), translated(guide[0]));
    // Saved again as read, the copy does not change.
    const std::string first = test::read_bytes(cache);
    ASSERT_TRUE(save_gecko_list(cache, read));
    EXPECT_EQ(test::read_bytes(cache), first);
  }
}

}  // namespace
}  // namespace kvl
