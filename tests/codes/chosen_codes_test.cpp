// What the player chose and wrote outlives every reload and Apply: a
// switched-on code keeps running however long its list, and Apply changes
// only what it means to in the player's list file, wherever that file lives.
#include <sys/stat.h>

#include "codes/disc_codes.h"
#include "geckos_page_fixture.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::write_bytes;

class ChosenCodes : public test::GeckosPage {
 protected:
  // Switches on the row of that name, wherever it stands in the list.
  void switch_on(const std::u16string& name) {
    for (const GeckoCode& code : page.codes)
      if (code.name == name) return page.toggle_row(code);
    ADD_FAILURE() << "no row " << wide_to_utf8(name);
  }
  std::vector<std::u16string> enabled_names() {
    std::vector<std::u16string> out;
    for (const GeckoCode& code : page.enabled_codes()) out.push_back(code.name);
    return out;
  }
};

// Guide caches of many codes, and of few long ones, as a guide fetch of an
// earlier launcher wrote them.
TEST_F(ChosenCodes, ACodeSwitchedOnFarDownALongGuideKeepsRunning) {
  struct Case {
    const char* label;
    std::string prefix;
    int count;
    int lines;
    int far;
  };
  for (const Case& c : {Case{"2600 codes", "Code ", 2600, 1, 2500}, Case{"300 long codes", "Long ", 300, 110, 250}}) {
    SCOPED_TRACE(c.label);
    std::string cache;
    for (int i = 0; i < c.count; ++i) {
      cache += "$" + c.prefix + std::to_string(i) + "\n";
      for (int k = 0; k < c.lines; ++k) cache += "04001000 00000001\n";
      cache += std::string(72, '$') + "\n";
    }
    write_cache(cache);
    const std::u16string near = utf8_to_wide(c.prefix + "10"), far = utf8_to_wide(c.prefix + std::to_string(c.far)),
                         chosen = utf8_to_wide(c.prefix + "3");
    state.settings.codes[u"kazvel"] = {near, far};
    page.open();
    EXPECT_EQ(page.codes.size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(page.selection.applied, (std::vector<std::u16string>{near, far}));
    EXPECT_EQ(enabled_names(), (std::vector<std::u16string>{near, far}));

    switch_on(chosen);
    page.apply();
    EXPECT_EQ(load_settings().codes[u"kazvel"], (std::vector<std::u16string>{near, far, chosen}));
    EXPECT_EQ(enabled_names(), (std::vector<std::u16string>{near, far, chosen}));
  }
}

// A refresh keeps what its last lookups found only while the lists and the
// stored names stay as they were: names stored by another launcher, and a
// code's text changed in the list, show at the next refresh.
TEST_F(ChosenCodes, EachRefreshFollowsTheStoredNamesAndTheListsAsTheyAreNow) {
  write_user("$Alpha\n04001000 00000001\n$Beta\n04001004 00000002\n");
  state.settings.codes[u"kazvel"] = {u"Alpha"};
  page.open();
  page.enabled_codes();
  struct Step {
    const char* label;
    std::vector<std::u16string> stored;
    std::string list;  // empty: as it is
    std::vector<std::u16string> applied;
    std::u16string first_text;
  };
  const Step steps[] = {
      {"as it was", {u"Alpha"}, "", {u"Alpha"}, u"04001000 00000001"},
      {"another launcher chose Beta", {u"Beta"}, "", {u"Beta"}, u"04001004 00000002"},
      {"Beta's text changed", {u"Beta"}, "$Alpha\n04001000 00000001\n$Beta\n04001004 00000009\n", {u"Beta"},
       u"04001004 00000009"},
      {"both, one gone from the list", {u"Alpha", u"Beta"}, "$Beta\n04001004 00000009\n", {u"Beta"},
       u"04001004 00000009"},
      {"Alpha back", {u"Alpha", u"Beta"}, "$Alpha\n04001000 00000003\n$Beta\n04001004 00000009\n",
       {u"Alpha", u"Beta"}, u"04001000 00000003"},
      {"none stored", {}, "", {}, u""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    if (!step.list.empty()) write_user(step.list);
    if (step.stored.empty())
      state.settings.codes.erase(u"kazvel");
    else
      state.settings.codes[u"kazvel"] = step.stored;
    page.load_codes();
    EXPECT_EQ(page.selection.applied, step.applied);
    const std::vector<GeckoCode> on = page.enabled_codes();
    ASSERT_EQ(on.size(), step.applied.size());
    if (!on.empty()) {
      EXPECT_EQ(on.front().text, step.first_text);
    }
  }
}

TEST_F(ChosenCodes, TheSamePasteAppliedTwiceChangesNothing) {
  struct Case {
    const char* label;
    std::string list;
    std::u16string paste;
  };
  const std::vector<Case> cases = {
      {"notes around a new code", "$Alpha\n04001000 00000001\n",
       u"$Moon Jump\n# hold L\n04002000 00000001\n* from the forum\n"},
      {"notes around a listed code", "$Moon Jump\r\n# hold L\r\n04002000 00000009\r\n",
       u"$Moon Jump\n# hold L\n\"quoted\"\n04002000 00000001\n# between\n04002004 00000001\n* from the forum\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_user(c.list);
    page.open();
    page.paste_text = c.paste;
    page.apply();
    const std::string once = read_bytes(user_list());
    page.paste_text = c.paste;
    page.apply();
    EXPECT_EQ(read_bytes(user_list()), once);
    const std::vector<GeckoCode> read = load_gecko_file(user_list(), false);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back().name, u"Moon Jump");
  }
  // A note the list lacks is added once, beside the code.
  write_user("$Moon Jump\n# hold L\n04002000 00000009\n");
  page.open();
  page.paste_text = u"$Moon Jump\n# hold L\n# not on the title screen\n04002000 00000001\n";
  page.apply();
  EXPECT_EQ(read_bytes(user_list()), "$Moon Jump\n# hold L\n# not on the title screen\n04002000 00000001\n");
}

TEST_F(ChosenCodes, AListSavedWithAByteOrderMarkKeepsItsFirstCode) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string mine = bom + "$Infinite HP\n04001000 00000001\n$Moon Jump\n04002000 00000001\n";
  write_user(mine);
  state.settings.codes[u"kazvel"] = {u"Infinite HP"};
  page.open();
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Infinite HP", u"Moon Jump"}));
  EXPECT_EQ(enabled_names(), std::vector<std::u16string>{u"Infinite HP"});

  // Apply keeps the mark, and replaces the first code's lines after it.
  page.paste_text = u"$Infinite HP\n04001000 00000063\n";
  page.apply();
  EXPECT_EQ(read_bytes(user_list()), bom + "$Infinite HP\n04001000 00000063\n$Moon Jump\n04002000 00000001\n");
  write_user(bom + "04001000 00000001\n");
  page.open();
  EXPECT_EQ(names(), std::vector<std::u16string>{u"Code"});
  page.paste_text = u"$Code\n04001000 00000002\n";
  page.apply();
  EXPECT_EQ(read_bytes(user_list()), bom + "04001000 00000002\n");
}

TEST_F(ChosenCodes, APastedNameOfDollarsOnlyIsRenamedAndSaysSo) {
  write_user("$Alpha\n04001000 00000001\n");
  page.open();
  page.paste_text = u"$ $$\n04002000 00000001\n";
  page.apply();
  const std::u16string why =
      u"\"$$\" cannot be a code's name, as a line of \"$\" only separates codes; it was added as \"Pasted code\"";
  EXPECT_EQ(page.status, u"Added 1 code(s); 1 renamed: " + why + u". Applied: the game reads this the next time it starts.");
  EXPECT_EQ(fake.logs.back(), u"[launcher] gecko: " + why + u"\n");
  EXPECT_EQ(load_settings().codes[u"kazvel"], std::vector<std::u16string>{u"Pasted code"});
  page.load_codes();
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Alpha", u"Pasted code"}));
  EXPECT_EQ(enabled_names(), std::vector<std::u16string>{u"Pasted code"});
}

TEST_F(ChosenCodes, ApplyWritesThroughALinkAndKeepsTheListsMode) {
  // The list lives elsewhere (a synced folder, say) behind a relative link.
  const fs::path target = dir.path() / "synced" / "mine.txt";
  write_bytes(target, "$Alpha\n04001000 00000001\n");
  fs::create_directories(user_list().parent_path());
  fs::create_symlink("../synced/mine.txt", user_list());
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  page.open();
  page.paste_text = u"$Beta\n04002000 00000001\n";
  page.apply();
  EXPECT_EQ(page.status, u"Added 1 code(s). Applied: the game reads this the next time it starts.");
  ASSERT_TRUE(fs::is_symlink(user_list()));
  EXPECT_EQ(fs::read_symlink(user_list()), fs::path("../synced/mine.txt"));
  EXPECT_EQ(read_bytes(target), "$Alpha\n04001000 00000001\n$Beta\n04002000 00000001\n" + std::string(72, '$') + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  for (const fs::path& folder : {target.parent_path(), user_list().parent_path()})
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

  // A plain list keeps its own mode too.
  fs::remove(user_list());
  write_user("$Alpha\n04001000 00000001\n");
  ASSERT_EQ(::chmod(user_list().c_str(), 0600), 0);
  page.paste_text = u"$Gamma\n04003000 00000001\n";
  page.apply();
  ASSERT_EQ(::stat(user_list().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(fs::is_symlink(user_list()));
}

}  // namespace
}  // namespace kvl
