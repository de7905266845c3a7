// Two launchers open on one settings.ini: what one applies survives the
// other's refreshes, plays and saves, the runtime files follow what is
// chosen now, a hand edit of the file survives, and each launcher's own
// change still lands.
#include <sys/stat.h>

#include <string>

#include "core/settings.h"
#include "project/disc_manifest.h"
#include "tests/app/app_fixture.h"
#include "tests/app/flow_test_util.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::u16string>;

class SharedSettings : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    root = make_project("p", true, true);
    // A game that prints its arguments and ends.
    const fs::path exe = root / "kazvel" / "build" / "kazvel";
    write_bytes(exe, "#!/bin/sh\necho \"game $*\"\nexit 0\n");
    fs::permissions(exe, fs::perms::owner_all);
    // A disc of one file, and a mod that replaces it.
    const fs::path disc = root / "kazvel" / "rom" / "disc";
    write_bytes(disc / "files" / "a.bin", std::string(0x1000, 'a'));
    DiscManifest manifest;
    manifest.disc_id = u"GKVEQZ";
    manifest.image_size = 0x1000;
    manifest.extents = {{0, 0x1000, 0, u"files/a.bin"}};
    ASSERT_TRUE(write_disc_manifest(disc / "disc.manifest", manifest));
    write_bytes(root / "mods" / "m" / "mod.txt", "name=M\ndisc_id=GKVEQZ\n");
    write_bytes(root / "mods" / "m" / "disc" / "files" / "a.bin", "replacement");
    manifest_file = disc / "mods.manifest";

    // Launcher A is the fixture's App, launcher B a second one; both read
    // settings.ini at their start and open the project.
    Settings first;
    first.check_updates = false;
    ASSERT_TRUE(save_settings(first));
    for (App* launcher : {app.get(), &b}) {
      launcher->games.art_base = u"http://127.0.0.1:1/";
      launcher->state.reload_settings();
      launcher->state.open_project(root, u"kazvel");
      launcher->refresh();
    }
  }
  void TearDown() override {
    b.game.stop();
    AppTest::TearDown();
  }

  // A applies mod m on its Mods page.
  void a_applies_the_mod() {
    app->mods.open();
    ASSERT_EQ(app->mods.list.entries.size(), 1u);
    app->mods.on_action(20);
    app->mods.on_action(33);
    ASSERT_EQ(app->mods.status, u"Applied. The game reads this the next time it starts.");
    app->dismiss_overlay();
  }

  bool serves_the_mod() const {
    return fs::exists(manifest_file) && read_bytes(manifest_file).find("mods/m/disc/files/a.bin") != std::string::npos;
  }

  // B's play, to the game's end and the refresh after it.
  std::string b_plays() {
    b.play();
    EXPECT_TRUE(wait_for([&] {
      b.queue.run_all();
      return !b.game.is_running();
    }));
    b.queue.run_all();
    return wide_to_utf8(b.activity.text());
  }

  // What the main loop's end does: the window size stored, the settings saved.
  void b_closes_at(int width) {
    b.state.settings.window_width = width;
    b.save_settings();
  }

  fs::path root;
  fs::path manifest_file;
  App b;
};

TEST_F(SharedSettings, AnotherLaunchersApplySurvivesRefreshPlayAndClose) {
  a_applies_the_mod();
  ASSERT_TRUE(serves_the_mod());
  ASSERT_NE(saved_settings().find("\nmods.kazvel=m\n"), std::string::npos);

  // B plays without having seen the change: the game gets the mod.
  b_plays();
  EXPECT_TRUE(serves_the_mod());
  EXPECT_NE(saved_settings().find("\nmods.kazvel=m\n"), std::string::npos) << saved_settings();
  EXPECT_EQ(b.mods.list.applied_ids, Ids{u"m"});

  // The window regains focus, then closes.
  b.refresh();
  EXPECT_TRUE(serves_the_mod());
  b_closes_at(1200);
  EXPECT_TRUE(serves_the_mod());
  const Settings read = load_settings();
  EXPECT_EQ(read.mods.at(u"kazvel"), Ids{u"m"});
  EXPECT_EQ(read.window_width, 1200);  // B's own change
  EXPECT_FALSE(read.check_updates);
}

TEST_F(SharedSettings, CodesChosenElsewhereSurviveAndOwnChangesLand) {
  // As the Codes page's Apply records its choice.
  app->state.settings.codes[u"kazvel"] = {u"Infinite health"};
  app->save_settings();

  b.refresh();
  EXPECT_EQ(b.state.settings.codes.at(u"kazvel"), Ids{u"Infinite health"});
  // B skips an offered release: its own key, written onto A's choice.
  b.state.settings.skipped_update = u"9.9.9";
  b.save_settings();
  b_closes_at(1100);
  Settings read = load_settings();
  EXPECT_EQ(read.codes.at(u"kazvel"), Ids{u"Infinite health"});
  EXPECT_EQ(read.skipped_update, u"9.9.9");
  EXPECT_EQ(read.window_width, 1100);

  // A switches the codes off; B, which saw them, does not bring them back.
  app->state.settings.codes.erase(u"kazvel");
  app->save_settings();
  b_closes_at(1150);
  read = load_settings();
  EXPECT_EQ(read.codes.count(u"kazvel"), 0u);
  EXPECT_EQ(read.skipped_update, u"9.9.9");
}

// The player edits settings.ini by hand while B is open: the edit reaches
// B's next start of the game and survives B's saves of other keys.
TEST_F(SharedSettings, HandEditSurvivesAndReachesTheGame) {
  std::string text = saved_settings();
  text.replace(text.find("players=4"), 9, "players=2");
  text.replace(text.find("scale=2"), 7, "scale=3");
  write_bytes(temp / "appdata" / "KazvelLauncher" / "settings.ini", text);

  const std::string log = b_plays();
  EXPECT_NE(log.find("game --scale=3 --players=2 --controls="), std::string::npos) << log;
  b_closes_at(1300);
  const Settings read = load_settings();
  EXPECT_EQ(read.players, 2);
  EXPECT_EQ(read.scale, 3);
  EXPECT_EQ(read.window_width, 1300);
  EXPECT_EQ(read.game, u"kazvel");
}

// B's own Apply still lands, and A's later refresh and play keep it.
TEST_F(SharedSettings, EachLaunchersOwnApplyLands) {
  b.mods.open();
  b.mods.on_action(20);
  b.mods.on_action(33);
  ASSERT_EQ(b.mods.status, u"Applied. The game reads this the next time it starts.");
  b.dismiss_overlay();
  app->refresh();
  EXPECT_TRUE(serves_the_mod());
  EXPECT_EQ(app->mods.list.applied_ids, Ids{u"m"});

  // A switches it off again; B's close does not switch it back on.
  app->mods.open();
  app->mods.on_action(20);
  app->mods.on_action(33);
  app->dismiss_overlay();
  EXPECT_FALSE(fs::exists(manifest_file));
  b_closes_at(1000);
  EXPECT_TRUE(load_settings().mods.at(u"kazvel").empty());
  b.refresh();
  EXPECT_FALSE(fs::exists(manifest_file));
}

// settings.ini kept in the player's dotfiles behind a link: A's Apply, B's
// play and B's close all write to the link's target, which keeps its mode,
// and the link stays a link.
TEST_F(SharedSettings, SavesGoThroughALinkToTheSettingsFile) {
  const fs::path settings = temp / "appdata" / "KazvelLauncher" / "settings.ini";
  const fs::path target = temp / "dotfiles" / "kazvel.ini";
  fs::create_directories(target.parent_path());
  fs::rename(settings, target);
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  fs::create_symlink(target, settings);

  a_applies_the_mod();
  b_plays();
  b_closes_at(1200);
  ASSERT_TRUE(fs::is_symlink(settings));
  EXPECT_EQ(fs::read_symlink(settings), target);
  const Settings read = parse_settings_bytes(read_bytes(target));
  EXPECT_EQ(read.mods.at(u"kazvel"), Ids{u"m"});
  EXPECT_EQ(read.window_width, 1200);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace kvl::test
