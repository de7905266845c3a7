// The system dialog through a stand-in zenity: how it is found, the argument
// list per dialog kind, and what its exit codes and output mean.
#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/text.h"
#include "tests/core/scratch_dir.h"
#include "support/env_guard.h"
#include "ui/file_dialog.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Reads the arguments the stub zenity recorded, one per line; if the file was never written the
// stream fails to open and the result is empty.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each test gets its own scratch folder whose bin holds a shell-script zenity and a guarded
// environment, so the real dialog program and the caller's DISPLAY and PATH are never used.
class SystemDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = scratch.path() / "bin";
    fs::create_directories(bin);
    const std::string dir = scratch.path().string();
    // Records its arguments one per line, prints the reply, exits with the code.
    scratch.write("bin/zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir +
                                    "/args'\ncat '" + dir + "/reply' 2>/dev/null\nexit $(cat '" + dir + "/code')\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    // A display must be set or no dialog is started; PATH puts the stub first and keeps the system
    // folders so the script's sh and cat still resolve.
    env.set("DISPLAY", ":kvl-test");
    env.set("PATH", bin.string() + ":/usr/bin:/bin");
    // An empty path clears any override so the program is looked up through PATH again; TearDown
    // clears it too so an override set by one test does not carry into the next.
    set_system_dialog_program({});
  }
  void TearDown() override { set_system_dialog_program({}); }

  // Sets what the stub does on its next run: the exit code it returns and the text it prints as
  // the chosen path.
  void answer(int code, const std::string& reply) {
    scratch.write("code", std::to_string(code));
    scratch.write("reply", reply);
  }

  test::ScratchDir scratch;
  test::EnvGuard env;
  fs::path bin;
};

TEST_F(SystemDialog, FoundOnThePathChildrenGet) {
  // An earlier folder holding a zenity that cannot run is passed over.
  fs::create_directories(scratch.path() / "plain");
  scratch.write("plain/zenity", "not a program");
  fs::permissions(scratch.path() / "plain" / "zenity", fs::perms::owner_read | fs::perms::owner_write);
  // The relative entry and the folder whose zenity lacks execute permission are both passed over,
  // leaving the stub in bin.
  env.set("PATH", "relative/bin:" + (scratch.path() / "plain").string() + ":" + bin.string());
  EXPECT_EQ(system_dialog_program(), bin / "zenity");
  // With only the non-executable zenity on PATH the lookup finds nothing and gives an empty path.
  env.set("PATH", (scratch.path() / "plain").string());
  EXPECT_TRUE(system_dialog_program().empty());
  // An explicit program is returned as given, without checking PATH or whether the file exists.
  set_system_dialog_program("/opt/other/zenity");
  EXPECT_EQ(system_dialog_program(), fs::path("/opt/other/zenity"));
}

TEST_F(SystemDialog, ArgumentsPerKind) {
  const std::u16string dir = path_text(scratch.path());
  fs::create_directories(scratch.path() / "discs");
  const std::u16string images =
      u"--file-filter=Disc images | *.[iI][sS][oO] *.[cC][iI][sS][oO] *.[rR][vV][zZ] *.[wW][iI][aA] "
      u"*.[gG][cC][zZ] *.[wW][bB][fF][sS] *.[tT][gG][cC] *.[nN][fF][sS]";
  const std::u16string patches =
      u"--file-filter=Disc patches | *.[xX][dD][eE][lL][tT][aA] *.[vV][cC][dD][iI][fF][fF] "
      u"*.[xX][dD][eE][lL][tT][aA]3";
  const std::u16string all = u"--file-filter=All files | *";
  struct Case {
    int kind;
    std::u16string title;
    fs::path start;
    unsigned long owner;
    std::vector<std::u16string> expected;
  };
  // Kind 0 adds --directory and a trailing slash to the start folder; owner 42 adds --modal and
  // --attach=42; a start under a missing folder keeps only the bare file name; an empty title or
  // start adds no --title or --filename.
  const Case cases[] = {
      {0, u"Choose the folder", scratch.path() / "discs", 0,
       {u"--file-selection", u"--directory", u"--title=Choose the folder", u"--filename=" + dir + u"/discs/"}},
      {1, u"Choose your own disc image", scratch.path() / "discs" / "game.iso", 0,
       {u"--file-selection", u"--title=Choose your own disc image", images, all,
        u"--filename=" + dir + u"/discs/game.iso"}},
      {2, u"", scratch.path() / "gone" / "fix.xdelta", 42,
       {u"--file-selection", u"--modal", u"--attach=42", patches, all, u"--filename=fix.xdelta"}},
      {1, u"", fs::path(), 0, {u"--file-selection", images, all}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system_dialog_arguments(c.kind, c.title, c.start, c.owner).texts(), c.expected) << "kind " << c.kind;
  }
}

// The patterns the dialog was given, matched the way its globs match (with
// case): every spelling of a listed ending is shown, nothing else is.
TEST_F(SystemDialog, FiltersShowEndingsInAnyCase) {
  // The stub cancels here; only the recorded filter arguments are checked.
  answer(1, "");
  struct Case {
    PickerKind kind;
    std::vector<const char*> shown, hidden;
  };
  const Case cases[] = {
      {PickerKind::disc_image,
       {"Game.Iso", "game.iso", "GAME.ISO", "Kazvel.Rvz", "disc.cIsO", "x.NFS"},
       {"game.isx", "notes.txt", "iso", "game.iso.part"}},
      {PickerKind::disc_patch, {"fix.XDelta3", "fix.xdelta", "Fix.VCDiff"}, {"fix.xdelta4", "fix.iso"}},
  };
  for (const Case& c : cases) {
    pick_through_system_dialog(c.kind, nullptr, u"", {});
    const std::vector<std::string> args = lines_of(scratch.path() / "args");
    // The first filter is the kind's own list; All files comes after it.
    const auto filter = std::find_if(args.begin(), args.end(),
                                     [](const std::string& a) { return a.starts_with("--file-filter="); });
    ASSERT_NE(filter, args.end());
    // The text after the bar is split on spaces; the space right after the bar yields an empty
    // first glob, which fnmatch matches against no listed name.
    const std::vector<std::u16string> globs = split(utf8_to_wide(filter->substr(filter->find('|') + 1)), u' ');
    auto listed = [&](const char* name) {
      return std::any_of(globs.begin(), globs.end(),
                         [&](const std::u16string& g) { return fnmatch(wide_to_utf8(g).c_str(), name, 0) == 0; });
    };
    for (const char* name : c.shown) EXPECT_TRUE(listed(name)) << name;
    for (const char* name : c.hidden) EXPECT_FALSE(listed(name)) << name;
  }
}

TEST_F(SystemDialog, ExitCodesAndOutputMapToTheResult) {
  const fs::path chosen = scratch.path() / "my game.iso";
  struct Case {
    int code;
    std::string reply;
    bool shown;
    std::optional<fs::path> path;
  };
  // Exit 0 with output gives that path with its trailing newline dropped, spaces kept; exits 0 and
  // 1 count as shown, 5 and 255 as not shown.
  const Case cases[] = {
      {0, chosen.string() + "\n", true, chosen},
      {0, "", true, std::nullopt},   // closed with nothing to report: as a cancel
      {1, "", true, std::nullopt},   // cancelled
      {5, "", false, std::nullopt},  // timed out
      {255, "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    answer(c.code, c.reply);
    const DialogResult result = pick_with_system_dialog(1, nullptr, u"Choose", scratch.path());
    EXPECT_EQ(result.shown, c.shown) << "exit " << c.code;
    EXPECT_EQ(result.path, c.path) << "exit " << c.code;
  }
  // The args file holds only the last run's arguments, here from kind 1.
  EXPECT_EQ(lines_of(scratch.path() / "args").front(), "--file-selection");
}

TEST_F(SystemDialog, NoDialogWithoutProgramOrDisplay) {
  answer(0, "/chosen\n");
  // A program that does not exist means nothing is shown.
  set_system_dialog_program(scratch.path() / "missing-zenity");
  EXPECT_FALSE(pick_with_system_dialog(0, nullptr, u"", scratch.path()).shown);
  set_system_dialog_program({});
  env.set("DISPLAY", std::nullopt);
  env.set("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_FALSE(pick_with_system_dialog(0, nullptr, u"", scratch.path()).shown);
  // Neither check reaches the stub, so no arguments file was ever written.
  EXPECT_FALSE(fs::exists(scratch.path() / "args"));  // never started
  // A Wayland display alone is enough for the dialog to run.
  env.set("WAYLAND_DISPLAY", "wayland-0");
  EXPECT_TRUE(pick_with_system_dialog(0, nullptr, u"", scratch.path()).shown);
}

TEST_F(SystemDialog, PickHookMapsKindsAndFailure) {
  EXPECT_EQ(dialog_kind_for(PickerKind::folder), 0);
  EXPECT_EQ(dialog_kind_for(PickerKind::disc_image), 1);
  EXPECT_EQ(dialog_kind_for(PickerKind::disc_patch), 2);
  // A picker of kind none is shown as the disc-image dialog.
  EXPECT_EQ(dialog_kind_for(PickerKind::none), 1);

  answer(0, "/srv/patches/fix.vcdiff\n");
  PickResult result = pick_through_system_dialog(PickerKind::disc_patch, nullptr, u"Choose the patch", {});
  EXPECT_TRUE(result.shown);
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.path, fs::path("/srv/patches/fix.vcdiff"));
  const std::vector<std::string> args = lines_of(scratch.path() / "args");
  // With no start path no --filename follows, so the All files filter is the last argument.
  EXPECT_EQ(args.back(), "--file-filter=All files | *");

  // Unlike a cancel, an exit of 3 reports the dialog as not shown and failed, with no path.
  answer(3, "");
  result = pick_through_system_dialog(PickerKind::folder, nullptr, u"", {});
  EXPECT_FALSE(result.shown);
  EXPECT_TRUE(result.failed);
  EXPECT_FALSE(result.path);
  EXPECT_EQ(lines_of(scratch.path() / "args"), (std::vector<std::string>{"--file-selection", "--directory"}));
}

}  // namespace
}  // namespace kvl
