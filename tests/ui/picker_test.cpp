// The own chooser's state machine on a temporary tree, driven through the
// fake host: listing order and filters per kind, the start-folder rule, the
// system dialog's answers, typed paths, keys, the wheel and painting.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/text.h"
#include "tests/core/scratch_dir.h"
#include "tests/ui/bmp_writer.h"
#include "support/env_guard.h"
#include "tests/ui/widget_canvas.h"
#include "ui/host_fake.h"
#include "ui/picker.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

std::vector<std::u16string> names(const PickerState& s) {
  std::vector<std::u16string> out;
  for (const PickerEntry& e : s.entries) out.push_back(e.is_folder ? e.name + u"/" : e.name);
  return out;
}

// Typed one character at a time, as text events arrive.
void type(PickerScreen& picker, const std::u16string& text) {
  for (char16_t c : text) picker.on_text(std::u16string(1, c));
}

class Picker : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path() / "tree";
    for (const char* dir : {"tree/Alpha", "tree/beta", "tree/.hidden", "tree/...", "home"}) {
      fs::create_directories(scratch.path() / dir);
    }
    for (const char* file : {"game.ISO", "other.iso.bak", "b.rvz", "patch.XDELTA3", "notes.txt", "Zeta.Ciso",
                             "Alpha/inner.iso", ".dot.iso"}) {
      scratch.write(std::string("tree/") + file, "x");
    }
    env.set("USERPROFILE", std::nullopt);
    env.set("HOMEDRIVE", std::nullopt);
    env.set("HOMEPATH", std::nullopt);
    env.set("HOME", (scratch.path() / "home").string());
    fake.next_pick.failed = true;  // no system dialog: the own chooser opens
  }

  // Opens the own chooser and records what the callback receives.
  void open(PickerKind kind, const fs::path& start) {
    picker.choose(kind, u"Choose", start, [this](const fs::path& p) { chosen.push_back(p); });
  }

  test::ScratchDir scratch;
  test::EnvGuard env;
  fs::path root;
  FakeHost fake;
  PickerScreen picker{&fake.host};
  std::vector<fs::path> chosen;
};

TEST_F(Picker, ListsFoldersThenMatchingFilesPerKind) {
  open(PickerKind::folder, root);
  EXPECT_EQ(names(picker.state()), (std::vector<std::u16string>{u"../", u"Alpha/", u"beta/"}));
  open(PickerKind::disc_image, root);
  EXPECT_EQ(names(picker.state()),
            (std::vector<std::u16string>{u"../", u"Alpha/", u"beta/", u"b.rvz", u"game.ISO", u"Zeta.Ciso"}));
  open(PickerKind::disc_patch, root);
  EXPECT_EQ(names(picker.state()), (std::vector<std::u16string>{u"../", u"Alpha/", u"beta/", u"patch.XDELTA3"}));
  EXPECT_EQ(picker.state().selected, -1);
  EXPECT_EQ(picker.state().scroll, 0);
}

TEST(PickerOrder, LowerCasedUnitsUnsignedPrefixFirst) {
  auto less = [](std::u16string a, std::u16string b) { return picker_entry_less({a, false, {}}, {b, false, {}}); };
  EXPECT_TRUE(less(u"abc", u"ABCD"));
  EXPECT_FALSE(less(u"ABCD", u"abc"));
  EXPECT_TRUE(less(u"Zeta", u"\u00E9"));   // U+00E9 sorts after every ASCII letter
  EXPECT_TRUE(less(u"z", u"\xD83D\xDE00"));  // surrogates compare as unsigned units
  EXPECT_FALSE(less(u"Same", u"same"));
}

TEST_F(Picker, RootHasNoParentRowAndUpStays) {
  open(PickerKind::folder, "/");
  ASSERT_FALSE(picker.state().entries.empty());
  EXPECT_NE(picker.state().entries[0].name, u"..");
  picker.on_action(64);
  EXPECT_EQ(picker.state().folder, u"/");
}

TEST_F(Picker, StartFolderRule) {
  const fs::path home = scratch.path() / "home";
  struct Case {
    fs::path start;
    fs::path folder;
  };
  const Case cases[] = {
      {root / "game.ISO", root},            // a file opens its folder
      {root / "missing.iso", root},         // so does a missing file in an existing folder
      {root / "gone" / "x.iso", home},      // a missing folder falls back to home
      {fs::path(), home},                   // no start at all
      {root / "Alpha" / "", root / "Alpha"},  // a trailing separator is the same folder
  };
  for (const Case& c : cases) {
    open(PickerKind::disc_image, c.start);
    EXPECT_EQ(picker.state().folder, path_text(c.folder)) << c.start;
    EXPECT_EQ(picker.state().typed_path, picker.state().folder + u"/");
    EXPECT_FALSE(picker.state().typing);
  }
}

TEST_F(Picker, SystemDialogAnswers) {
  // Chosen: the callback runs at once and the own chooser stays closed.
  fake.next_pick = PickResult{true, false, root / "game.ISO"};
  open(PickerKind::disc_image, root);
  EXPECT_EQ(chosen, std::vector<fs::path>{root / "game.ISO"});
  EXPECT_FALSE(picker.is_open());
  // Cancelled: nothing more, the pending action is left alone.
  fake.next_pick = PickResult{true, false, std::nullopt};
  open(PickerKind::disc_image, root);
  EXPECT_EQ(chosen.size(), 1u);
  EXPECT_FALSE(picker.is_open());
  EXPECT_EQ(fake.pending_cancels, 0);
  EXPECT_TRUE(fake.logs.empty());
  // Render check: neither shown nor failed, the own chooser opens silently.
  fake.next_pick = PickResult{};
  open(PickerKind::folder, root);
  EXPECT_TRUE(picker.is_open());
  EXPECT_TRUE(fake.logs.empty());
  // Failed: one log line, then the own chooser above the page it was opened
  // from (which stays), with text input on.
  picker.close();
  fake.next_pick = PickResult{false, true, std::nullopt};
  const int closes = fake.overlay_closes;
  open(PickerKind::disc_patch, root);
  ASSERT_EQ(fake.logs.size(), 1u);
  EXPECT_EQ(fake.logs[0], u"[launcher] the system chooser did not open; using the launcher's own\n");
  EXPECT_TRUE(picker.is_open());
  EXPECT_TRUE(picker.has_text_focus());
  EXPECT_EQ(fake.overlay_closes, closes);
  EXPECT_TRUE(fake.text_input);
  ASSERT_EQ(fake.picks.size(), 4u);
  EXPECT_EQ(fake.picks[3].kind, PickerKind::disc_patch);
  EXPECT_EQ(fake.picks[3].title, u"Choose");
}

// What Enter and the primary button take is what the field shows. A file
// row, clicked or reached with the arrows, puts its path in the field; any
// edit after that (a character, Backspace, a paste) drops the row, so an
// edited path is never traded for the row's. A name typed or pasted over the
// row's path, as a name over the folder the field is filled with, is a file
// in the folder listed.
TEST_F(Picker, WhatTheFieldShowsIsWhatIsChosen) {
  const fs::path pair = scratch.path() / "pair";
  for (const char* file : {"a.iso", "b.iso", "a.xdelta", "b.xdelta"}) scratch.write(std::string("pair/") + file, "x");
  struct Kind {
    PickerKind kind;
    std::u16string ending;
  };
  struct Case {
    const char* what;
    // Run with the chooser open on `pair`, whose rows are "..", a, b.
    std::function<void(const std::u16string& ending)> act;
    const char* chosen;  // the file chosen; null: none, and the field shows
    // what `field` makes of a's path and the ending
    std::function<std::u16string(const std::u16string& a, const std::u16string& ending)> field;
  };
  const auto backspaces = [&](int n) {
    for (int i = 0; i < n; ++i) picker.on_key(kKeyBackspace);
  };
  const auto arrows_to_a = [&] {
    picker.on_key(kKeyDown);
    picker.on_key(kKeyDown);
  };
  const auto erase_name = [&](const std::u16string& ending) { backspaces(1 + int(ending.size())); };
  const Case cases[] = {
      {"arrows alone", [&](auto&) { arrows_to_a(); }, "a", {}},
      {"arrows down and back up", [&](auto&) { arrows_to_a(); picker.on_key(kKeyDown); picker.on_key(kKeyUp); },
       "a", {}},
      {"arrows, the name erased, another typed",
       [&](auto& ending) { arrows_to_a(); erase_name(ending); type(picker, u"b" + ending); }, "b", {}},
      {"arrows, then a name typed", [&](auto& ending) { arrows_to_a(); type(picker, u"b" + ending); }, "b", {}},
      {"arrows, then a name typed and one letter taken back",
       [&](auto& ending) { arrows_to_a(); type(picker, u"b" + ending + u"x"); backspaces(1); }, "b", {}},
      {"arrows, then a whole path typed",
       [&](auto& ending) { arrows_to_a(); type(picker, path_text(pair) + u"/b" + ending); }, "b", {}},
      {"a name typed, then the arrows", [&](auto& ending) { type(picker, u"b" + ending); arrows_to_a(); }, "a", {}},
      {"a click alone", [&](auto&) { picker.on_action(121); }, "a", {}},
      {"a click, the name erased, another typed",
       [&](auto& ending) { picker.on_action(121); erase_name(ending); type(picker, u"b" + ending); }, "b", {}},
      {"a click, then a name typed", [&](auto& ending) { picker.on_action(121); type(picker, u"b" + ending); }, "b",
       {}},
      {"a click, then one Backspace", [&](auto&) { picker.on_action(121); backspaces(1); }, nullptr,
       [](auto& a, auto&) { return a.substr(0, a.size() - 1); }},
      {"a click, the name erased, another pasted",
       [&](auto& ending) {
         picker.on_action(121);
         erase_name(ending);
         fake.clipboard = u"b" + ending;
         picker.on_key(kKeyPaste);
       },
       "b", {}},
      {"arrows, then a name pasted",
       [&](auto& ending) {
         arrows_to_a();
         fake.clipboard = u"b" + ending;
         picker.on_key(kKeyPaste);
       },
       "b", {}},
      {"arrows, then a whole path pasted",
       [&](auto& ending) {
         arrows_to_a();
         fake.clipboard = path_text(pair / "b") + ending + u"\n";
         picker.on_key(kKeyPaste);
       },
       "b", {}},
  };
  for (const Kind& k : {Kind{PickerKind::disc_image, u".iso"}, Kind{PickerKind::disc_patch, u".xdelta"}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + wide_to_utf8(k.ending));
      chosen.clear();
      open(k.kind, pair);
      ASSERT_EQ(names(picker.state()), (std::vector<std::u16string>{u"../", u"a" + k.ending, u"b" + k.ending}));
      c.act(k.ending);
      const std::u16string field = picker.state().typed_path;
      if (c.chosen) {
        const fs::path file = pair / (c.chosen + wide_to_utf8(k.ending));
        // The field shows the file before Enter takes it; the primary button
        // takes the same.
        EXPECT_EQ(fs::path(wide_to_utf8(field)).lexically_normal(), file);
        picker.on_key(kKeyEnter);
        EXPECT_EQ(chosen, std::vector<fs::path>{file}) << wide_to_utf8(picker.state().message);
        open(k.kind, pair);
        c.act(k.ending);
        picker.on_action(66);
        EXPECT_EQ(chosen, (std::vector<fs::path>{file, file})) << wide_to_utf8(picker.state().message);
        continue;
      }
      const std::u16string a = path_text(pair) + u"/a" + k.ending;
      EXPECT_EQ(field, c.field(a, k.ending));
      picker.on_key(kKeyEnter);
      EXPECT_TRUE(chosen.empty());
      EXPECT_TRUE(picker.is_open());
      EXPECT_EQ(picker.state().message, u"That file does not exist.");
    }
  }
}

// A file row's path the arrows put in the field is taken away again when
// they move on to a folder row, which Enter then opens.
TEST_F(Picker, ArrowsOntoAFolderRowShowTheFolderListedAgain) {
  open(PickerKind::disc_image, root);
  const auto& rows = picker.state().entries;
  const auto b = std::find_if(rows.begin(), rows.end(), [](const PickerEntry& e) { return e.name == u"b.rvz"; });
  ASSERT_NE(b, rows.end());
  const int b_row = int(b - rows.begin());
  for (int i = 0; i <= b_row; ++i) picker.on_key(kKeyDown);
  EXPECT_EQ(picker.state().typed_path, path_text(root / "b.rvz"));
  picker.on_key(kKeyUp);  // beta
  EXPECT_EQ(picker.state().typed_path, path_text(root) + u"/");
  picker.on_key(kKeyEnter);
  EXPECT_EQ(picker.state().folder, path_text(root / "beta"));
  EXPECT_TRUE(chosen.empty());
}

TEST_F(Picker, TypedPathsPerKind) {
  struct Case {
    PickerKind kind;
    std::u16string typed;
    std::u16string message;  // empty: accepted or listed
  };
  const std::u16string alpha = path_text(root / "Alpha");
  const Case cases[] = {
      {PickerKind::disc_patch, path_text(root / "nothing.xdelta"), u"That file does not exist."},
      {PickerKind::disc_image, path_text(root / "nothing.iso"), u"That file does not exist."},
      {PickerKind::folder, path_text(root / "nowhere"), u"That folder does not exist."},
      {PickerKind::folder, path_text(root / "game.ISO"), u"That folder does not exist."},
      {PickerKind::disc_image, u"", u"Type a path, or choose one from the list."},
  };
  for (const Case& c : cases) {
    open(c.kind, root);
    picker.state().typed_path = c.typed;
    picker.on_action(66);
    EXPECT_TRUE(picker.is_open());
    EXPECT_EQ(picker.state().message, c.message) << wide_to_utf8(c.typed);
    // Typing does not clear the message; the next listing does.
    picker.on_text(u"x");
    EXPECT_EQ(picker.state().message, c.message);
  }
  EXPECT_TRUE(chosen.empty());

  // A folder typed into a file chooser is listed, not chosen.
  for (PickerKind kind : {PickerKind::disc_image, PickerKind::disc_patch}) {
    open(kind, root);
    picker.state().typed_path = alpha;
    picker.on_key(kKeyEnter);
    EXPECT_TRUE(picker.is_open());
    EXPECT_EQ(picker.state().folder, alpha);
    EXPECT_TRUE(picker.state().message.empty()) << wide_to_utf8(picker.state().message);
  }
  EXPECT_EQ(names(picker.state()), (std::vector<std::u16string>{u"../"}));
  open(PickerKind::disc_image, root / "Alpha");
  EXPECT_EQ(names(picker.state()), (std::vector<std::u16string>{u"../", u"inner.iso"}));

  // A folder chooser accepts an existing folder as typed.
  open(PickerKind::folder, root);
  picker.state().typed_path = alpha;
  picker.on_action(66);
  EXPECT_EQ(chosen, std::vector<fs::path>{root / "Alpha"});
  EXPECT_FALSE(picker.is_open());
}

TEST_F(Picker, FolderRowsAndUpGoToOtherFolders) {
  open(PickerKind::folder, root);
  picker.on_action(121);  // Alpha
  EXPECT_EQ(picker.state().folder, path_text(root / "Alpha"));
  picker.on_action(120);  // ".."
  EXPECT_EQ(picker.state().folder, path_text(root));
  picker.on_action(64);  // Up
  EXPECT_EQ(picker.state().folder, path_text(scratch.path()));
  picker.go_to(root);
  fs::remove(root / "beta");
  picker.on_action(122);  // beta has gone: nothing happens
  EXPECT_EQ(picker.state().folder, path_text(root));
  picker.on_action(500);  // no row behind it
  EXPECT_EQ(picker.state().folder, path_text(root));
  EXPECT_TRUE(picker.is_open());
}

TEST_F(Picker, DotSegmentsNeverMakeUpGoDown) {
  // A folder reached through "." or ".." is listed under its plain name, so
  // "Up" and the parent row lead to its real parent, not back into it.
  struct Case {
    fs::path typed;
    fs::path folder, parent;
  };
  const Case cases[] = {
      {root / "Alpha" / "..", root, scratch.path()},
      {root / "Alpha" / "." / "", root / "Alpha", root},
      {root / "beta" / ".." / "Alpha" / "..", root, scratch.path()},
  };
  for (const Case& c : cases) {
    open(PickerKind::disc_image, root);
    picker.state().typed_path = path_text(c.typed);
    picker.on_key(kKeyEnter);
    EXPECT_EQ(picker.state().folder, path_text(c.folder)) << c.typed;
    picker.on_action(120);  // the parent row
    EXPECT_EQ(picker.state().folder, path_text(c.parent)) << c.typed;
    picker.go_to(c.typed);
    picker.on_action(64);  // Up
    EXPECT_EQ(picker.state().folder, path_text(c.parent)) << c.typed;
  }
  open(PickerKind::folder, root / "Alpha" / "..");
  EXPECT_EQ(picker.state().folder, path_text(root));
}

TEST_F(Picker, BackspaceRemovesWholeSurrogatePairsOnlyWhileTyping) {
  open(PickerKind::folder, root);
  picker.state().typed_path = u"ab";
  picker.on_key(kKeyBackspace);  // typing is off
  EXPECT_EQ(picker.state().typed_path, u"ab");
  picker.on_text(u"\xD83D\xDE00");  // U+1F600, two units
  EXPECT_TRUE(picker.state().typing);
  picker.on_key(kKeyBackspace);
  EXPECT_EQ(picker.state().typed_path, u"ab");
  picker.on_key(kKeyBackspace);
  picker.on_key(kKeyBackspace);
  picker.on_key(kKeyBackspace);
  EXPECT_EQ(picker.state().typed_path, u"");
  picker.on_key(kKeyTab);
  EXPECT_FALSE(picker.state().typing);
}

TEST_F(Picker, EscapeCancelsWithoutCallbackAndDropsThePendingAction) {
  open(PickerKind::disc_image, root);
  EXPECT_TRUE(picker.on_key(kKeyEscape));
  EXPECT_FALSE(picker.is_open());
  EXPECT_EQ(fake.pending_cancels, 1);
  EXPECT_FALSE(fake.text_input);
  EXPECT_TRUE(chosen.empty());
  EXPECT_FALSE(picker.state().on_chosen);
  picker.on_action(66);  // closed: accepting does nothing
  EXPECT_TRUE(chosen.empty());
}

// The arrows move the selection within the list; on a file row the field
// shows that file's path, as after a click.
TEST_F(Picker, ArrowsMoveTheSelectionWithinTheList) {
  open(PickerKind::disc_image, root);
  const int rows = static_cast<int>(picker.state().entries.size());
  picker.on_key(kKeyUp);
  EXPECT_EQ(picker.state().selected, 0);
  EXPECT_EQ(picker.state().typed_path, path_text(root) + u"/");
  for (int i = 0; i < rows + 3; ++i) picker.on_key(kKeyDown);
  EXPECT_EQ(picker.state().selected, rows - 1);
  EXPECT_EQ(picker.state().typed_path, path_text(root / "Zeta.Ciso"));
  EXPECT_FALSE(picker.on_key(7));
}

TEST_F(Picker, PasteAppendsTheClipboard) {
  open(PickerKind::folder, root);
  fake.clipboard = u"";
  picker.on_key(kKeyPaste);
  EXPECT_FALSE(picker.state().typing);
  fake.clipboard = u"x";
  EXPECT_TRUE(picker.on_key(kKeyPaste));
  EXPECT_TRUE(picker.state().typing);
  fake.clipboard = u"/y";
  EXPECT_TRUE(picker.on_key(kKeyPaste));
  EXPECT_EQ(picker.state().typed_path, path_text(root) + u"/x/y");
}

// As in the desktop's choosers, a path typed or pasted into the field as the
// chooser filled it, beginning with "/" or "~", starts a new path; anything
// else, and anything after an edit, is added to the field as before.
TEST_F(Picker, APathTypedIntoTheFieldAsFilledStartsANewOne) {
  const fs::path home = scratch.path() / "home";
  scratch.write("home/disc.iso", "x");
  const std::u16string game = path_text(root / "game.ISO");
  struct Case {
    const char* what;
    std::function<void()> act;
    fs::path chosen;  // empty: nothing chosen, the field reads `field`
    std::u16string field;
  };
  const Case cases[] = {
      {"typed over the folder", [&] { type(picker, game); }, root / "game.ISO", {}},
      {"typed from home", [&] { type(picker, u"~/disc.iso"); }, home / "disc.iso", {}},
      {"pasted over the folder",
       [&] {
         fake.clipboard = game;
         picker.on_key(kKeyPaste);
       },
       root / "game.ISO", {}},
      {"typed over a file row's path",
       [&] {
         // b.rvz, which the new path replaces as the field's text and the choice
         const auto& rows = picker.state().entries;
         const auto row = std::find_if(rows.begin(), rows.end(), [](const PickerEntry& e) { return e.name == u"b.rvz"; });
         ASSERT_NE(row, rows.end());
         picker.on_action(120 + int(row - rows.begin()));
         type(picker, game);
       },
       root / "game.ISO", {}},
      {"added after an edit",
       [&] {
         picker.on_action(65);
         picker.on_key(kKeyBackspace);
         type(picker, u"/x");
       },
       {}, path_text(root) + u"/x"},
      {"a name is added", [&] { type(picker, u"x"); }, {}, path_text(root) + u"/x"},
  };
  for (const Case& c : cases) {
    chosen.clear();
    open(PickerKind::disc_image, root);
    c.act();
    if (c.chosen.empty()) {
      EXPECT_EQ(picker.state().typed_path, c.field) << c.what;
      continue;
    }
    picker.on_key(kKeyEnter);
    EXPECT_EQ(chosen, std::vector<fs::path>{c.chosen}) << c.what << ": " << wide_to_utf8(picker.state().message);
  }
  // "~" alone is the home folder, listed by the image chooser.
  open(PickerKind::disc_image, root);
  type(picker, u"~");
  picker.on_key(kKeyEnter);
  EXPECT_EQ(picker.state().folder, path_text(home));
  EXPECT_EQ(names(picker.state()), (std::vector<std::u16string>{u"../", u"disc.iso"}));
}

// The field comes filled with the folder shown; a name typed there, or into
// a field emptied with Backspace, is a file in that folder.
TEST_F(Picker, ANameTypedIntoTheFieldIsAFileInTheFolderShown) {
  struct Case {
    const char* what;
    int backspaces;  // after clicking into the field
    std::u16string typed;
    fs::path chosen;
  };
  const int filled = static_cast<int>(path_text(root).size()) + 1;
  const Case cases[] = {
      {"typed after the folder", 0, u"game.ISO", root / "game.ISO"},
      {"typed into an emptied field", filled, u"game.ISO", root / "game.ISO"},
      {"in a sub-folder", filled, u"Alpha/inner.iso", root / "Alpha" / "inner.iso"},
  };
  for (const Case& c : cases) {
    chosen.clear();
    open(PickerKind::disc_image, root);
    picker.on_action(65);
    for (int i = 0; i < c.backspaces; ++i) picker.on_key(kKeyBackspace);
    type(picker, c.typed);
    picker.on_key(kKeyEnter);
    EXPECT_EQ(chosen, std::vector<fs::path>{c.chosen}) << c.what << ": " << wide_to_utf8(picker.state().message);
  }
  // The folder chooser takes the folder shown as it is listed, and a typed
  // sub-folder's name as the folder in it.
  chosen.clear();
  open(PickerKind::folder, root);
  picker.on_key(kKeyEnter);
  open(PickerKind::folder, root);
  type(picker, u"beta");
  picker.on_key(kKeyEnter);
  EXPECT_EQ(chosen, (std::vector<fs::path>{root, root / "beta"}));
}

// Enter on a folder row the arrows selected opens it, ".." its parent; the
// folder chooser then takes the opened folder at the next Enter. A name typed
// after the arrows is what Enter takes.
TEST_F(Picker, EnterOpensTheFolderRowTheArrowsSelected) {
  open(PickerKind::disc_image, root);
  picker.on_key(kKeyDown);
  picker.on_key(kKeyDown);  // Alpha
  picker.on_key(kKeyEnter);
  EXPECT_EQ(picker.state().folder, path_text(root / "Alpha"));
  EXPECT_TRUE(chosen.empty());
  picker.on_key(kKeyDown);  // ".."
  picker.on_key(kKeyEnter);
  EXPECT_EQ(picker.state().folder, path_text(root));

  open(PickerKind::folder, root);
  picker.on_key(kKeyDown);
  picker.on_key(kKeyDown);
  picker.on_key(kKeyDown);  // beta
  picker.on_key(kKeyEnter);
  EXPECT_EQ(picker.state().folder, path_text(root / "beta"));
  EXPECT_TRUE(picker.is_open());
  picker.on_key(kKeyEnter);
  EXPECT_EQ(chosen, std::vector<fs::path>{root / "beta"});

  chosen.clear();
  open(PickerKind::disc_image, root);
  picker.on_key(kKeyDown);
  picker.on_key(kKeyDown);  // Alpha
  type(picker, u"game.ISO");
  picker.on_key(kKeyEnter);
  EXPECT_EQ(chosen, std::vector<fs::path>{root / "game.ISO"}) << wide_to_utf8(picker.state().message);
}

// A path copied from a terminal ends in a line end, which is not part of it.
TEST_F(Picker, APastedPathsTrailingLineEndIsNotPartOfIt) {
  struct Case {
    PickerKind kind;
    std::u16string pasted;
    fs::path chosen;
  };
  const Case cases[] = {
      {PickerKind::disc_image, path_text(root / "game.ISO") + u"\n", root / "game.ISO"},
      {PickerKind::disc_image, path_text(root / "game.ISO") + u"\r\n", root / "game.ISO"},
      {PickerKind::folder, path_text(root / "Alpha") + u"\n", root / "Alpha"},
      {PickerKind::disc_image, u"game.ISO\n", root / "game.ISO"},
  };
  for (const Case& c : cases) {
    chosen.clear();
    open(c.kind, root);
    picker.on_action(65);
    for (std::size_t i = 0; i <= path_text(root).size(); ++i) picker.on_key(kKeyBackspace);
    fake.clipboard = c.pasted;
    picker.on_key(kKeyPaste);
    picker.on_key(kKeyEnter);
    EXPECT_EQ(chosen, std::vector<fs::path>{c.chosen}) << wide_to_utf8(c.pasted) << ": "
                                                       << wide_to_utf8(picker.state().message);
  }
}

class PickerPaint : public test::WidgetCanvas {
 protected:
  void SetUp() override {
    WidgetCanvas::SetUp();
    for (int i = 0; i < 40; ++i) fs::create_directories(scratch.path() / ("folder " + std::to_string(100 + i)));
    scratch.write("Kazvel Skarnfall (USA).iso", "x");
    scratch.write("readme.txt", "x");
    fake.next_pick = PickResult{};
  }
  test::ScratchDir scratch;
  FakeHost fake;
  PickerScreen picker{&fake.host};
};

TEST_F(PickerPaint, WheelAndPaintKeepTheScrollInRange) {
  picker.choose(PickerKind::disc_image, u"Choose your own disc image", scratch.path(), nullptr);
  const int rows = static_cast<int>(picker.state().entries.size());  // "..", 40 folders, 1 image
  ASSERT_EQ(rows, 42);
  picker.on_wheel(2);  // up at the top
  EXPECT_EQ(picker.state().scroll, 0);
  picker.on_wheel(-1000);
  EXPECT_EQ(picker.state().scroll, 1000);
  painter.hover_id = 121;
  picker.paint(context());
  // 640 high: panel 560, (560 - 188) / 26 = 14 rows visible.
  EXPECT_EQ(picker.state().scroll, rows - 14);
  // One region per visible row after the field and the three buttons; the last is the primary button.
  EXPECT_EQ(painter.regions.size(), 4u + 14u);
  EXPECT_EQ(painter.regions.back().id, 66);
  EXPECT_EQ(painter.hit_test(450, 320 - 280 + 106 + 13), 120 + rows - 14);
  picker.on_wheel(3);
  EXPECT_EQ(picker.state().scroll, rows - 17);
}

// The selection moved with the arrows is always on the list: 25 Downs in a
// list of 14 visible rows scroll it, and the Ups bring it back to the top.
TEST_F(PickerPaint, TheListFollowsTheSelection) {
  picker.choose(PickerKind::disc_image, u"Choose your own disc image", scratch.path(), nullptr);
  const auto row_shown = [&](int row) {
    canvas.clear(Color::from_rgb(0x12141A));
    painter.clear_regions();
    picker.paint(context());
    return painter.find_region(120 + row).has_value();
  };
  ASSERT_TRUE(row_shown(0));
  for (int i = 0; i < 25; ++i) picker.on_key(kKeyDown);
  EXPECT_TRUE(row_shown(24));
  EXPECT_EQ(picker.state().scroll, 24 - 14 + 1);
  test::write_bmp("picker_after_25_downs.bmp", canvas.pixels().data(), width, height);
  // The wheel scrolls away from the selection and the list stays there.
  picker.on_wheel(5);
  EXPECT_FALSE(row_shown(24));
  for (int i = 0; i < 24; ++i) picker.on_key(kKeyUp);
  EXPECT_TRUE(row_shown(0));
  EXPECT_EQ(picker.state().scroll, 0);
}

// The field shows the end of a path too long for it, where typing goes on.
TEST_F(PickerPaint, ALongPathShowsItsEndInTheField) {
  fs::path deep = scratch.path();
  for (const char* part : {"a rather long folder name", "of GameCube discs", "kept since long ago", "and sorted"}) {
    deep /= part;
  }
  fs::create_directories(deep);
  picker.choose(PickerKind::disc_image, u"Choose your own disc image", deep, nullptr);
  type(picker, u"Kazvel Skarnfall (USA).iso");
  const auto field = [&] {
    canvas.clear(Color::from_rgb(0x12141A));
    painter.clear_regions();
    picker.paint(context());
    const Rect f = *painter.find_region(65);
    std::vector<int> pixels;
    for (int y = int(f.y) + 4; y < int(f.y + f.h) - 4; ++y) {
      for (int x = int(f.x) + 4; x < int(f.x + f.w) - 4; ++x) pixels.push_back(rgb_at(float(x), float(y)));
    }
    return pixels;
  };
  const std::vector<int> before = field();
  test::write_bmp("picker_long_path.bmp", canvas.pixels().data(), width, height);
  for (int i = 0; i < 4; ++i) picker.on_key(kKeyBackspace);
  type(picker, u".rvz");
  EXPECT_TRUE(field() != before) << "what was typed at the end is not shown";
}

// While the field has the keys, a caret after its text shows where typing
// goes, in an emptied field too.
TEST_F(PickerPaint, TheFieldShowsACaretWhileTyping) {
  picker.choose(PickerKind::disc_image, u"Choose your own disc image", scratch.path(), nullptr);
  picker.on_action(65);
  while (!picker.state().typed_path.empty()) picker.on_key(kKeyBackspace);
  const auto lit_in_field = [&] {
    canvas.clear(Color::from_rgb(0x12141A));
    painter.clear_regions();
    picker.paint(context());
    const Rect f = *painter.find_region(65);
    int lit = 0;
    for (int y = int(f.y) + 4; y < int(f.y + f.h) - 4; ++y) {
      for (int x = int(f.x) + 4; x < int(f.x + f.w) - 4; ++x) lit += (rgb_at(float(x), float(y)) & 0xFF) > 0x80;
    }
    return lit;
  };
  EXPECT_GT(lit_in_field(), 0);
  picker.on_key(kKeyTab);
  EXPECT_EQ(lit_in_field(), 0);
}

TEST_F(PickerPaint, SnapshotsForAPerson) {
  picker.choose(PickerKind::disc_image, u"Choose your own disc image", scratch.path(), nullptr);
  picker.on_key(kKeyDown);
  picker.on_key(kKeyDown);
  painter.hover_id = 123;
  picker.paint(context());
  EXPECT_EQ(rgb_at(2, 2), 0x07080A);  // 0x12141A dimmed by the backdrop
  test::write_bmp("picker_disc_image.bmp", canvas.pixels().data(), width, height);

  canvas.clear(Color::from_rgb(0x12141A));
  painter.clear_regions();
  picker.choose(PickerKind::folder, u"Choose the folder to put the game folders in", scratch.path() / "folder 100",
                nullptr);
  type(picker, u"does-not-exist");
  picker.accept_typed_path();
  picker.paint(context());
  test::write_bmp("picker_folder_message.bmp", canvas.pixels().data(), width, height);

  // The patch chooser speaks of patches, in an empty folder too.
  canvas.clear(Color::from_rgb(0x12141A));
  painter.clear_regions();
  fs::create_directories(scratch.path() / "empty");
  picker.choose(PickerKind::disc_patch, u"Choose the patch to play with", scratch.path() / "empty", nullptr);
  picker.paint(context());
  test::write_bmp("picker_disc_patch.bmp", canvas.pixels().data(), width, height);
}

}  // namespace
// Names that are not UTF-8 (an old archive's Latin-1) show with U+FFFD but
// are opened and chosen by their own bytes.
TEST_F(Picker, NamesThatAreNotUtf8AreListedOpenedAndChosenByTheirBytes) {
  const fs::path folder = root / "d\xe9p";
  fs::create_directories(folder);
  scratch.write("tree/d\xe9p/caf\xe9.iso", "x");
  open(PickerKind::disc_image, root);
  int row = -1;
  for (int i = 0; i < static_cast<int>(picker.state().entries.size()); ++i) {
    if (picker.state().entries[i].name == u"d\uFFFDp") row = i;
  }
  ASSERT_GE(row, 0) << wide_to_utf8(join(names(picker.state()), u" "));
  picker.on_action(120 + row);
  EXPECT_EQ(picker.state().folder, path_text(folder));
  ASSERT_EQ(names(picker.state()), (std::vector<std::u16string>{u"../", u"caf\uFFFD.iso"}));

  // Enter with the field as the chooser filled it accepts the folder's bytes
  // (a folder typed into the image chooser is listed), then the file row.
  picker.state().selected = -1;
  EXPECT_TRUE(picker.on_key(kKeyEnter));
  EXPECT_EQ(picker.state().folder, path_text(folder));
  EXPECT_TRUE(picker.state().message.empty());
  picker.on_action(121);
  EXPECT_TRUE(picker.on_key(kKeyEnter));
  EXPECT_EQ(chosen, std::vector<fs::path>{folder / "caf\xe9.iso"});

  // The folder chooser takes the listed folder as it is.
  chosen.clear();
  open(PickerKind::folder, folder);
  picker.on_action(66);
  EXPECT_EQ(chosen, std::vector<fs::path>{folder});
}

// A field filled from the disk and then edited (its last letter taken back
// and typed again with more after it, Enter): what it still shows of the
// name that is not UTF-8 keeps that name's bytes.
TEST_F(Picker, AnEditedFieldKeepsTheBytesItWasFilledWith) {
  const fs::path folder = root / "G\xe9mes";
  fs::create_directories(folder / "kazvel");
  fs::create_directories(folder / "patches");
  scratch.write("tree/G\xe9mes/kazvel/game.iso", "x");
  scratch.write("tree/G\xe9mes/patches/fix.xdelta", "x");
  struct Case {
    PickerKind kind;
    std::u16string typed;  // after the field's own text
    fs::path chosen;       // empty: a folder listed instead
  };
  const Case cases[] = {
      {PickerKind::folder, u"/kazvel", folder / "kazvel"},
      {PickerKind::disc_image, u"/kazvel/game.iso", folder / "kazvel" / "game.iso"},
      {PickerKind::disc_patch, u"/patches", {}},
      {PickerKind::disc_patch, u"/patches/fix.xdelta", folder / "patches" / "fix.xdelta"},
  };
  for (const Case& c : cases) {
    chosen.clear();
    open(c.kind, folder);
    ASSERT_EQ(picker.state().typed_path, path_text(folder) + u"/");
    picker.on_action(65);
    picker.on_key(kKeyBackspace);
    picker.on_key(kKeyBackspace);
    picker.on_text(u"s" + c.typed);
    picker.on_key(kKeyEnter);
    EXPECT_TRUE(picker.state().message.empty()) << wide_to_utf8(c.typed) << ": " << wide_to_utf8(picker.state().message);
    if (c.chosen.empty()) {
      EXPECT_EQ(picker.state().folder_path, folder / "patches");
      EXPECT_EQ(names(picker.state()), (std::vector<std::u16string>{u"../", u"fix.xdelta"}));
    } else {
      EXPECT_EQ(chosen, std::vector<fs::path>{c.chosen}) << wide_to_utf8(c.typed);
    }
  }

  // An edit that begins inside the name keeps the bytes before it.
  chosen.clear();
  open(PickerKind::folder, folder / "kazvel");
  picker.on_action(65);  // into the field
  for (int i = 0; i < 11; ++i) picker.on_key(kKeyBackspace);  // "mes/kazvel/"
  EXPECT_EQ(picker.state().typed_path, path_text(root) + u"/G\uFFFD");
  picker.on_text(u"mes/kazvel");
  picker.on_key(kKeyEnter);
  EXPECT_EQ(chosen, std::vector<fs::path>{folder / "kazvel"});
  // A path typed over the whole field is its text.
  open(PickerKind::folder, folder);
  picker.state().typed_path = path_text(root / "Alpha");
  picker.on_key(kKeyEnter);
  EXPECT_EQ(chosen.back(), root / "Alpha");
}

}  // namespace kvl
