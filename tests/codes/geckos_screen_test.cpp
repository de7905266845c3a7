// The Codes page driven through a fake App: opening, routing, the paste box,
// switching rows, scrolling, Apply and the codes handed to the play flow.
#include <sys/stat.h>

#include "codes/disc_codes.h"
#include "geckos_page_fixture.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::write_bytes;

constexpr char16_t kSep = u'\u001F';

const char* const kThree =
    "$Alpha\n04001000 00000001\n$Beta\n04001004 00000002\n04001008 00000003\n"
    "$Hook\nC2001000 00000001\n60000000 00000000\n";

class GeckosScreenTest : public test::GeckosPage {};

TEST_F(GeckosScreenTest, OwnsItsIdsOnly) {
  for (int id : {71, 72, 73, 107, 112, 118}) EXPECT_TRUE(page.owns_action(id)) << id;
  for (int id : {61, 70, 74, 106, 119, 120}) EXPECT_FALSE(page.owns_action(id)) << id;
}

TEST_F(GeckosScreenTest, OpenWithoutProject) {
  state.project.reset();
  page.paste_text = u"left over";
  page.paste_focus = true;
  page.open();
  ASSERT_EQ(fake.opened_pages.size(), 1u);
  EXPECT_EQ(fake.opened_pages[0].first, OverlayPage::geckos);
  EXPECT_EQ(fake.opened_pages[0].second, u"Geckos");
  EXPECT_EQ(page.status, u"Set up the game folder first: the codes are kept beside it.");
  EXPECT_TRUE(page.codes.empty());
  EXPECT_TRUE(page.paste_text.empty());
  EXPECT_FALSE(page.paste_focus);
  EXPECT_FALSE(fake.text_input);
  page.apply();  // nothing to apply to
  EXPECT_EQ(fake.refreshes, 0);
}

TEST_F(GeckosScreenTest, OpenListsBothFilesAndOnlyAppliedNamesThatHaveRows) {
  write_user(kThree);
  write_cache("$Beta\n04002000 00000009\n$Gamma\n04002004 00000001\n");
  state.settings.codes[u"kazvel"] = {u"Alpha", u"Gone", u"Gamma"};
  page.open();
  EXPECT_EQ(fake.opened_pages.back().second, u"Geckos — Kazvel: Skarnfall");
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Hook", u"Gamma"}));
  EXPECT_FALSE(page.codes[1].from_guide);  // the user's Beta hides the guide's
  EXPECT_TRUE(page.codes[3].from_guide);
  EXPECT_EQ(page.selection.applied, (std::vector<std::u16string>{u"Alpha", u"Gamma"}));
  EXPECT_EQ(page.selection.edited, page.selection.applied);
  EXPECT_TRUE(page.status.empty());
  EXPECT_TRUE(page.guide_label.empty());  // the test disc has no known guide
  // The settings themselves keep the name until the next Apply.
  EXPECT_EQ(state.settings.codes[u"kazvel"].size(), 3u);
}

// A reload after the files changed shows the new lists whole, row for row,
// each row assessed for its new text, whether the list grew or shrank.
TEST_F(GeckosScreenTest, AReloadAfterTheListsChangedShowsTheNewRows) {
  write_user(kThree);
  write_cache("$Gamma\n04002004 00000001\n");
  state.settings.codes[u"kazvel"] = {u"Alpha", u"Beta", u"Gamma"};
  page.open();
  ASSERT_EQ(page.codes.size(), 4u);

  // Fewer codes, under other names and texts: Alpha now cannot run.
  write_user("$Alpha\nC2001000 00000001\n60000000 00000000\n$Delta with a longer name than before\n04001010 00000007\n");
  std::error_code ec;
  std::filesystem::remove(cache_list(), ec);
  page.load_codes();
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Alpha", u"Delta with a longer name than before"}));
  EXPECT_FALSE(page.codes[0].runnable);
  EXPECT_FALSE(page.codes[0].problem.empty());
  EXPECT_EQ(page.codes[0].op_count, 0u);
  EXPECT_TRUE(page.codes[1].runnable);
  EXPECT_EQ(page.codes[1].text, u"04001010 00000007");
  EXPECT_TRUE(page.codes[1].problem.empty());
  EXPECT_EQ(page.selection.applied, (std::vector<std::u16string>{u"Alpha"}));
  EXPECT_EQ(page.selection.edited, page.selection.applied);

  // More codes again, the guide's among them.
  write_user(kThree);
  write_cache("$Gamma\n04002004 00000001\n$Epsilon\n04002008 00000002\n");
  page.load_codes();
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Hook", u"Gamma", u"Epsilon"}));
  EXPECT_TRUE(page.codes[0].runnable);
  EXPECT_TRUE(page.codes[0].problem.empty());
  EXPECT_EQ(page.codes[1].op_count, 2u);
  EXPECT_FALSE(page.codes[2].runnable);
  EXPECT_FALSE(page.codes[2].from_guide);
  EXPECT_TRUE(page.codes[3].from_guide);
  EXPECT_EQ(page.codes[4].text, u"04002008 00000002");
  EXPECT_EQ(page.selection.applied, (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma"}));
  EXPECT_EQ(page.selection.edited, page.selection.applied);
  const std::vector<GeckoCode> on = page.enabled_codes();
  ASSERT_EQ(on.size(), 3u);
  EXPECT_EQ(on[2].text, u"04002004 00000001");
}

TEST_F(GeckosScreenTest, EmptyListStatusNamesTheDisc) {
  page.open();
  EXPECT_EQ(page.status, u"No code guide is known for GTSTQZ. Paste a code below to add one.");
}

TEST_F(GeckosScreenTest, PasteBoxKeysAndText) {
  page.open();
  page.on_action(73);
  EXPECT_TRUE(page.has_text_focus());
  EXPECT_TRUE(fake.text_input);

  EXPECT_TRUE(page.on_text(u"$Infinite Time"));
  EXPECT_TRUE(page.on_key(kKeyEnter));
  fake.clipboard = u"040374B8 60000000\r\n";
  EXPECT_TRUE(page.on_key(kKeyPaste));
  EXPECT_EQ(page.paste_text, u"$Infinite Time\n040374B8 60000000\r\n");
  fake.clipboard.clear();
  EXPECT_TRUE(page.on_key(kKeyPaste));  // empty clipboard: nothing changes
  EXPECT_EQ(page.paste_text, u"$Infinite Time\n040374B8 60000000\r\n");
  for (int key : {int(kKeyTab), int(kKeyUp), int(kKeyDown), 42}) EXPECT_FALSE(page.on_key(key)) << key;

  page.paste_text = u"a\U0001F600";
  EXPECT_TRUE(page.on_key(kKeyBackspace));
  EXPECT_EQ(page.paste_text, u"a");  // both units of the emoji go
  EXPECT_TRUE(page.on_key(kKeyBackspace));
  const int redraws = fake.redraws;
  EXPECT_TRUE(page.on_key(kKeyBackspace));  // empty: handled, no redraw
  EXPECT_EQ(fake.redraws, redraws);

  EXPECT_TRUE(page.on_key(kKeyEscape));
  EXPECT_FALSE(page.has_text_focus());
  EXPECT_FALSE(fake.text_input);
  EXPECT_EQ(fake.overlay_closes, 0);  // the page stays open
}

TEST_F(GeckosScreenTest, RowClicksToggleRunnableCodesOnly) {
  write_user(kThree);
  page.open();
  page.on_action(107);  // before the first paint no row is shown
  EXPECT_TRUE(page.selection.edited.empty());

  page.visible_rows = 12;
  page.on_action(108);
  page.on_action(107);
  EXPECT_EQ(page.selection.edited, (std::vector<std::u16string>{u"Beta", u"Alpha"}));
  EXPECT_TRUE(page.selection.applied.empty());
  page.on_action(109);
  EXPECT_EQ(page.status, u"Hook needs instructions this game cannot run, so it cannot be switched on.");
  EXPECT_EQ(page.selection.edited.size(), 2u);
  page.on_action(118);  // three rows shown: nothing there
  page.on_action(108);
  EXPECT_EQ(page.selection.edited, (std::vector<std::u16string>{u"Alpha"}));
  EXPECT_TRUE(page.status.empty());
}

// A code one of whose lines cannot be read, or whose pointer-address hook
// carries data lines, is listed as one that cannot run, with the warning
// naming the line; the codes around it are untouched.
TEST_F(GeckosScreenTest, CodesWithAnUnreadableLineCannotBeSwitchedOn) {
  write_user(
      "$Nine Digits\n040FB8E8 60000000\n040FB8EC 3A6000012\n040FB8F0 60000000\n"
      "$Pointer Hook\nD200E51C 00000002\n91030000 540007BD\n60000000 00000000\n"
      "$Fine\n04001000 00000001\n");
  page.open();
  page.visible_rows = 12;
  ASSERT_EQ(names(), (std::vector<std::u16string>{u"Nine Digits", u"Pointer Hook", u"Fine"}));
  EXPECT_FALSE(page.codes[0].runnable);
  EXPECT_EQ(page.foot_text(107), u"Nine Digits: line 2 has an address with no value: 040FB8EC 3A6000012");
  EXPECT_FALSE(page.codes[1].runnable);
  EXPECT_EQ(page.foot_text(108),
            u"Pointer Hook: codetype 0xD2 (unknown) at 0xD200E51C is not supported; the code is skipped");
  EXPECT_TRUE(page.codes[2].runnable);
  EXPECT_EQ(page.foot_text(109), u"1 operation(s) run once a frame.");

  page.on_action(107);
  EXPECT_EQ(page.status, u"Nine Digits needs instructions this game cannot run, so it cannot be switched on.");
  EXPECT_TRUE(page.selection.edited.empty());
}

TEST_F(GeckosScreenTest, ScrollLimits) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "$C" + std::to_string(i) + "\n04001000 00000001\n";
  write_user(text);
  page.open();
  page.visible_rows = 12;
  struct Step {
    std::uint64_t from;
    int steps;
    std::uint64_t to;
  };
  for (const Step& s : {Step{0, -1, 3}, Step{6, -1, 8}, Step{8, 5, 0}, Step{3, 1, 0}, Step{8, -10, 8}}) {
    page.scroll_offset = s.from;
    page.scroll(s.steps);
    EXPECT_EQ(page.scroll_offset, s.to) << s.from << " " << s.steps;
  }
  // A row click follows the offset.
  page.scroll_offset = 8;
  page.on_action(107);
  EXPECT_EQ(page.selection.edited, (std::vector<std::u16string>{u"C8"}));

  // The smallest panel: three rows.
  page.visible_rows = 3;
  page.scroll_offset = 16;
  page.scroll(-1);
  EXPECT_EQ(page.scroll_offset, 17u);

  // Fewer codes than rows: always 0.
  write_user("$A\n04001000 00000001\n");
  page.load_codes();
  page.scroll_offset = 0;
  page.scroll(-4);
  EXPECT_EQ(page.scroll_offset, 0u);
  page.scroll_offset = 15;  // rows vanished under a scrolled table
  page.clamp_scroll();
  EXPECT_EQ(page.scroll_offset, 0u);
}

TEST_F(GeckosScreenTest, ApplyStoresTheSwitchedOnNames) {
  write_user("$Alpha, with a comma\n04001000 00000001\n$Beta\n04001004 00000002\n");
  page.open();
  page.visible_rows = 12;
  page.on_action(108);
  page.on_action(107);
  page.on_action(71);
  EXPECT_EQ(page.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_EQ(fake.refreshes, 1);
  EXPECT_EQ(page.selection.applied, (std::vector<std::u16string>{u"Beta", u"Alpha, with a comma"}));
  EXPECT_EQ(page.selection.edited, page.selection.applied);
  const std::u16string ini = read_file(settings_path());
  EXPECT_NE(ini.find(u"codes.kazvel=Beta" + std::u16string(1, kSep) + u"Alpha, with a comma\n"), std::u16string::npos)
      << wide_to_utf8(ini);
  EXPECT_EQ(load_settings().codes[u"kazvel"], page.selection.applied);

  // The play flow gets the records in applied order, read afresh.
  std::vector<GeckoCode> on = page.enabled_codes();
  ASSERT_EQ(on.size(), 2u);
  EXPECT_EQ(on[0].name, u"Beta");
  EXPECT_EQ(on[1].text, u"04001000 00000001");

  // Everything off: the line goes, nothing is enabled.
  page.on_action(107);
  page.on_action(108);
  page.apply();
  EXPECT_EQ(read_file(settings_path()).find(u"codes.kazvel"), std::u16string::npos);
  EXPECT_TRUE(page.enabled_codes().empty());
}

TEST_F(GeckosScreenTest, SwitchesNotYetAppliedOutliveAReloadThatKeepsTheirCodes) {
  const std::string three = kThree, gamma = "$Gamma\n0400100C 00000004\n";
  struct Case {
    const char* label;
    std::string list_after;  // the user's list when the window regains focus
    std::vector<std::u16string> edited;
  };
  const std::vector<Case> cases = {
      {"nothing changed", three + gamma, {u"Gamma", u"Beta"}},
      {"another code changed", three + "$Gamma\n0400100C 00000004\n$New\n04001010 00000005\n", {u"Gamma", u"Beta"}},
      {"a switched-on code's text changed", three + "$Gamma\n0400100C 00000005\n", {u"Beta"}},
      {"a switched-on code is gone", kThree, {u"Beta"}},
      // A switch-off stays whatever the reload brings: the code must not come
      // back on, and run with a text the player never saw.
      {"a switched-off code changed", "$Alpha\n04001000 00000009\n$Beta\n04001004 00000002\n04001008 00000003\n" + gamma,
       {u"Gamma", u"Beta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_user(three + gamma);
    state.settings.codes[u"kazvel"] = {u"Alpha"};
    page.open();
    page.visible_rows = 12;
    page.on_action(107);  // Alpha off
    page.on_action(110);  // Gamma on
    page.on_action(108);  // Beta on
    write_user(c.list_after);
    page.load_codes();  // the App's refresh when the window regains focus
    EXPECT_EQ(page.selection.applied, std::vector<std::u16string>{u"Alpha"});
    EXPECT_EQ(page.selection.edited, c.edited);
  }
  // Apply then stores what the player switched.
  write_user(three + gamma);
  page.open();
  page.on_action(107);
  write_user("$Alpha\n04001000 00000009\n" + gamma);
  page.load_codes();
  page.apply();
  EXPECT_EQ(load_settings().codes[u"kazvel"], std::vector<std::u16string>{});
  write_user(three + gamma);
  state.settings.codes[u"kazvel"] = {u"Alpha"};
  page.open();
  page.on_action(108);
  page.load_codes();
  page.apply();
  EXPECT_EQ(load_settings().codes[u"kazvel"], (std::vector<std::u16string>{u"Alpha", u"Beta"}));
  // Opening the page again drops switches that were not applied.
  page.on_action(107);
  page.open();
  EXPECT_EQ(page.selection.edited, page.selection.applied);
}

TEST_F(GeckosScreenTest, AGuideCodeSwitchedOffStaysOffWhenTheGuideBringsNewText) {
  write_cache("$Moon Jump\n04002000 00000001\n$Speed\n04002004 00000001\n");
  state.settings.codes[u"kazvel"] = {u"Moon Jump"};
  page.open();
  page.visible_rows = 12;
  page.on_action(107);  // Moon Jump off, not yet applied
  // A guide refresh (or another launcher's) rewrites the cache with a new text.
  write_cache("$Moon Jump\n04002000 00000063\n$Speed\n04002004 00000001\n");
  page.load_codes();
  EXPECT_EQ(page.selection.applied, std::vector<std::u16string>{u"Moon Jump"});
  EXPECT_TRUE(page.selection.edited.empty());
  page.apply();
  EXPECT_TRUE(page.enabled_codes().empty());
  EXPECT_EQ(load_settings().codes.count(u"kazvel"), 0u);
}

TEST_F(GeckosScreenTest, EnabledCodesSkipsNamesThatLostTheirCode) {
  write_user("$A\n04001000 00000001\n$B\n04001004 00000002\n$C\n04001008 00000003\n");
  state.settings.codes[u"kazvel"] = {u"C", u"B", u"A"};
  page.open();
  write_user("$A\n04001000 00000001\n$C\n04001008 00000009\n");  // B removed by hand
  std::vector<GeckoCode> on = page.enabled_codes();
  ASSERT_EQ(on.size(), 2u);
  EXPECT_EQ(on[0].name, u"C");
  EXPECT_EQ(on[0].text, u"04001008 00000009");
  EXPECT_EQ(on[1].name, u"A");
  fake.job_running = true;
  page.apply();  // a job runs: nothing happens
  EXPECT_EQ(fake.refreshes, 0);
}

TEST_F(GeckosScreenTest, ApplyAddsPastedCodes) {
  write_user("$Alpha\n04001000 00000001\n");
  write_cache("$Guide Code\n04002000 00000001\n");
  page.open();
  page.paste_text = u"$Alpha\n04001000 000000FF\n$Guide Code\n04003000 00000002\n$Hook\nC2001000 00000001\n";
  page.paste_focus = true;
  page.apply();
  EXPECT_EQ(page.status,
            u"Added 2 code(s); 1 of them replaced a code of the same name; 1 not added: Hook: insert assembly "
            u"(0xC2001000) needs a PowerPC core to run, which a recompiled game does not have at run time; the "
            u"code is skipped. Applied: the game reads this the next time it starts.");
  EXPECT_TRUE(page.paste_text.empty());
  EXPECT_FALSE(page.paste_focus);
  EXPECT_FALSE(fake.text_input);
  EXPECT_EQ(page.selection.applied, (std::vector<std::u16string>{u"Alpha", u"Guide Code"}));
  std::vector<GeckoCode> user = load_gecko_file(user_list(), false);
  ASSERT_EQ(user.size(), 2u);
  EXPECT_EQ(user[0].text, u"04001000 000000FF");  // replaced in place
  EXPECT_EQ(user[1].name, u"Guide Code");
  ASSERT_FALSE(fake.logs.empty());
  EXPECT_EQ(fake.logs[0], u"[launcher] geckos: 2 code(s) added from the box\n");
  EXPECT_NE(fake.logs.back().find(u"[launcher] gecko: "), std::u16string::npos);
  EXPECT_EQ(fake.logs.back().back(), u'\n');

  // After the App's refresh the user's version hides the guide's.
  page.load_codes();
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Alpha", u"Guide Code"}));
  EXPECT_FALSE(page.codes[1].from_guide);
  EXPECT_TRUE(page.selection.is_on(u"Guide Code"));
}

TEST_F(GeckosScreenTest, ApplyKeepsEveryLineOfThePlayersList) {
  const std::string mine =
      "# notes\n$Infinite HP\n04001000 00000001\n$Moon Jump (off)\n#04002000 00000001\n"
      "$Quoted\n\"a quoted note\"\n04003000 00000001\n\n04003004 00000002\n"
      "$Vitesse \xE9lev\xE9" "e\n04004000 00000001\n";
  write_user(mine);
  page.open();
  page.paste_text = u"$New\n04005000 00000005\n";
  page.apply();
  EXPECT_EQ(read_bytes(user_list()), mine + "$New\n04005000 00000005\n" + std::string(72, '$') + "\n");
  EXPECT_EQ(page.status, u"Added 1 code(s). Applied: the game reads this the next time it starts.");
  page.load_codes();
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Infinite HP", u"Quoted", u"Vitesse \uFFFDlev\uFFFDe", u"New"}));
  EXPECT_EQ(page.selection.applied, std::vector<std::u16string>{u"New"});
}

TEST_F(GeckosScreenTest, APasteWithoutANameNeverReplacesAListedCode) {
  fake.host.refresh = [this] { page.load_codes(); };  // as the App's refresh does
  page.open();
  page.paste_text = u"04001000 00000001\n";
  page.apply();
  page.paste_text = u"04002000 00000002\n";
  page.apply();
  EXPECT_EQ(page.status, u"Added 1 code(s). Applied: the game reads this the next time it starts.");
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Pasted code", u"Pasted code (2)"}));
  EXPECT_EQ(page.codes[0].text, u"04001000 00000001");
  EXPECT_EQ(page.selection.applied, (std::vector<std::u16string>{u"Pasted code", u"Pasted code (2)"}));

  // Nor a guide code that happens to bear the default name.
  write_cache("$Pasted code (3)\n04009000 00000001\n");
  page.load_codes();
  page.paste_text = u"04003000 00000003\n";
  page.apply();
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Pasted code", u"Pasted code (2)", u"Pasted code (4)",
                                                  u"Pasted code (3)"}));

  // A code the player names replaces its namesake, and the status says so.
  page.paste_text = u"$Pasted code\n04001000 000000FF\n";
  page.apply();
  EXPECT_EQ(page.status,
            u"Added 1 code(s); 1 of them replaced a code of the same name. Applied: the game reads this the next "
            u"time it starts.");
  EXPECT_EQ(page.codes.size(), 4u);
  EXPECT_EQ(page.codes[0].text, u"04001000 000000FF");
}

// An unnamed code and one the player named "Pasted code" in one paste: the
// named one is the player's "Pasted code" (it replaces the listed one), the
// unnamed one takes the next free default name.
TEST_F(GeckosScreenTest, APastedNameIsKeptAndTheDefaultNameComesAfter) {
  struct Case {
    const char* label;
    std::string list;
    std::vector<std::u16string> names;
    std::vector<std::u16string> texts;
    std::u16string status;
  };
  const std::vector<Case> cases = {
      {"the list holds the default name", "$Pasted code\n04001000 00000001\n",
       {u"Pasted code", u"Pasted code (2)"},
       {u"04001000 00000009", u"04002000 00000002"},
       u"Added 2 code(s); 1 of them replaced a code of the same name. Applied: the game reads this the next time "
       u"it starts."},
      {"an empty list", "", {u"Pasted code (2)", u"Pasted code"}, {u"04002000 00000002", u"04001000 00000009"},
       u"Added 2 code(s). Applied: the game reads this the next time it starts."},
  };
  fake.host.refresh = [this] { page.load_codes(); };  // as the App's refresh does
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(user_list());
    if (!c.list.empty()) write_user(c.list);
    page.open();
    page.paste_text = u"04002000 00000002\n$Pasted code\n04001000 00000009\n";
    page.apply();
    EXPECT_EQ(page.status, c.status);
    EXPECT_EQ(names(), c.names);
    std::vector<std::u16string> texts;
    for (const GeckoCode& code : page.codes) texts.push_back(code.text);
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(page.selection.applied, (std::vector<std::u16string>{u"Pasted code (2)", u"Pasted code"}));
  }
}

TEST_F(GeckosScreenTest, APartlyRefusedPasteSaysWhatWasLeftOut) {
  struct Case {
    const char* label;
    std::u16string paste;
    std::u16string status;
  };
  const std::vector<Case> cases = {
      {"a code of words", u"$Bad Code\nnot a code at all\n$Infinite Time\n040374B8 60000000\n",
       u"Added 1 code(s); 1 not added: Bad Code: nothing this game can run, so it was not added. Applied: the "
       u"game reads this the next time it starts."},
      {"the first warning of the first code left out, and how many",
       u"$Short\n06001000 00000010\n11223344 55667788\n$Hook\nC2001000 00000001\n60000000 00000000\n$Bad\nwords\n",
       u"Added 1 code(s); 2 not added: Hook: insert assembly (0xC2001000) needs a PowerPC core to run, which a "
       u"recompiled game does not have at run time; the code is skipped. Applied: the game reads this the next "
       u"time it starts."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    page.open();
    page.paste_text = c.paste;
    page.apply();
    EXPECT_EQ(page.status, c.status);
  }
}

TEST_F(GeckosScreenTest, PastedCodesThatCannotRunAreNotAdded) {
  write_user("$Alpha\n04001000 00000001\n");
  const std::string before = read_bytes(user_list());
  page.open();
  page.paste_text = u"$Hook\nC2001000 00000001\n60000000 00000000\n";
  page.apply();
  EXPECT_EQ(read_bytes(user_list()), before);
  EXPECT_EQ(page.paste_text, u"$Hook\nC2001000 00000001\n60000000 00000000\n");
  EXPECT_NE(page.status.find(u"Hook"), std::u16string::npos);
  EXPECT_NE(page.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_EQ(fake.refreshes, 1);  // the panel's switches are still applied
  EXPECT_EQ(fake.logs.back(), u"[launcher] gecko: Hook: nothing this game can run, so it was not added\n");
}

TEST_F(GeckosScreenTest, FailedListWriteChangesNothing) {
  write_user("$Alpha\n04001000 00000001\n");
  state.settings.codes[u"kazvel"] = {u"Alpha"};
  page.open();
  // The user's list cannot be replaced: a folder stands where its temporary
  // file's rename must land.
  fs::remove(user_list());
  fs::create_directories(user_list() / "blocker");
  page.paste_text = u"$New\n04001008 00000003\n";
  page.apply();
  EXPECT_EQ(page.status, u"The codes could not be written to geckos/.");
  EXPECT_EQ(page.paste_text, u"$New\n04001008 00000003\n");
  EXPECT_TRUE(page.selection.is_on(u"New"));
  EXPECT_EQ(page.selection.applied, (std::vector<std::u16string>{u"Alpha"}));
  EXPECT_FALSE(fs::exists(settings_path()));
  EXPECT_EQ(fake.refreshes, 0);
}

// settings.ini cannot take the choice (a folder stands at its name): Apply
// never says "Applied", but that the choice could not be saved, and why.
TEST_F(GeckosScreenTest, ApplySaysWhenTheChoiceCouldNotBeSaved) {
  write_user("$Alpha\n04001000 00000001\n$Beta\n04001004 00000002\n");
  state.settings.codes[u"kazvel"] = {u"Alpha"};
  fs::create_directories(to_path(settings_path()));
  const std::u16string said = u"The choice could not be saved, so it lasts only until the launcher closes: " +
                              settings_path() + u" is a folder, not a regular file.";
  const struct {
    const char* what;
    std::u16string paste;
  } cases[] = {{"a code switched off", u""}, {"a code pasted", u"$Gamma\n04001008 00000003\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    page.open();
    page.visible_rows = 12;
    if (c.paste.empty()) page.on_action(107);  // Alpha off
    page.paste_text = c.paste;
    fake.logs.clear();
    page.apply();
    EXPECT_EQ(page.status, said);
    EXPECT_NE(std::find(fake.logs.begin(), fake.logs.end(), u"[launcher] " + said + u"\n"), fake.logs.end());
    EXPECT_TRUE(fs::is_directory(to_path(settings_path())));
  }
}

TEST_F(GeckosScreenTest, AListThatCannotBeReadIsNotWrittenOver) {
  page.open();
  // Stands for a list the launcher may not read while its folder is
  // writable: read back as empty, it would be replaced by the pasted codes.
  fs::create_directories(user_list().parent_path());
  fs::create_symlink(user_list().filename(), user_list());
  page.paste_text = u"$New\n04001008 00000003\n";
  page.apply();
  EXPECT_EQ(page.status, u"The codes could not be written to geckos/.");
  EXPECT_TRUE(fs::is_symlink(user_list()));
  EXPECT_EQ(page.paste_text, u"$New\n04001008 00000003\n");
  EXPECT_TRUE(page.selection.is_on(u"New"));
  EXPECT_EQ(fake.refreshes, 0);
}

TEST_F(GeckosScreenTest, TheUserListIsReplacedWholeNeverRewrittenInPlace) {
  write_user("$Alpha\n04001000 00000001\n");
  const std::string before = read_bytes(user_list());
  // A reader that opened the old list (here: a second name of the same file)
  // must keep seeing all of it while the new one is written.
  const fs::path reader = dir.path() / "reader.txt";
  fs::create_hard_link(user_list(), reader);
  page.open();
  page.paste_text = u"$Beta\n04001004 00000002\n";
  page.apply();
  EXPECT_EQ(read_bytes(reader), before);
  EXPECT_NE(read_bytes(user_list()), before);
  for (const auto& entry : fs::directory_iterator(user_list().parent_path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(GeckosScreenTest, RenderCheckShowsSamplesAndWritesNothing) {
  fake.demo_mode = true;
  page.open();
  ASSERT_EQ(page.codes.size(), 5u);
  EXPECT_EQ(page.codes[0].name, u"Infinite Time");
  EXPECT_FALSE(page.codes[4].runnable);
  EXPECT_EQ(page.selection.edited, (std::vector<std::u16string>{u"Infinite Time"}));
  // The test disc has no guide: the sample names none, and offers no fetch.
  EXPECT_EQ(page.guide_label, u"");
  EXPECT_EQ(page.guide_text(), u"");
  EXPECT_TRUE(page.status.empty());
  page.apply();
  EXPECT_EQ(page.status, u"Applied in a render check only.");
  EXPECT_TRUE(page.enabled_codes().empty());
  page.fetch_online();
  EXPECT_FALSE(page.fetching);
  EXPECT_FALSE(fs::exists(dir.path() / "geckos"));
  EXPECT_FALSE(fs::exists(settings_path()));
}

// The sample names the guide of the disc the page is titled for, never
// another game's.
TEST_F(GeckosScreenTest, RenderCheckSampleNamesTheShownDiscsGuide) {
  fake.demo_mode = true;
  use_project(u"GKVEQZ");  // Kazvel: Skarnfall, whose guide is the forum's
  CodeGuide guide;
  ASSERT_TRUE(find_code_guide(u"GKVEQZ", &guide));
  page.open();
  EXPECT_EQ(page.guide_label, guide.label);
  EXPECT_EQ(page.guide_text(), u"The guide's list is here (" + guide.label + u").");
}

}  // namespace
}  // namespace kvl
