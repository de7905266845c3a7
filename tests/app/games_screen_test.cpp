// The games screen: the games and title it offers, the selection rules,
// the project folder's choice and set-up, and the box-art fetch it starts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/folder_consent.h"
#include "app/games_screen.h"
#include "core/platform.h"
#include "project/project_test_util.h"
#include "project/project_writer.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "tests/app/cover_stand_in.h"
#include "support/png_writer.h"
#include "ui/host_fake.h"

namespace kvl {
namespace {

using test::TempDir;

class GamesScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("APPDATA", (config / "appdata").string());
    test::put_package(package.path());
    ASSERT_TRUE(make_project_from(package.path(), root));
  }
  bool settings_saved() const { return fs::exists(config / "appdata" / "KazvelLauncher" / "settings.ini"); }
  void open() { state.open_project(root, u"kazvel"); }

  TempDir package, work, config;
  test::EnvGuard env;
  fs::path root = work / "project";
  FakeHost fake;
  LauncherState state;
  PickerScreen picker{&fake.host};
  GamesScreen screen{&fake.host, &state, &picker};
};

TEST_F(GamesScreenTest, WithoutAProjectThereIsNothingToChoose) {
  EXPECT_TRUE(screen.games().empty());
  EXPECT_EQ(screen.title(), u"Kazvel: Skarnfall");
  EXPECT_EQ(screen.cover_for(game_table()[0]), nullptr);
  screen.select(game_table()[1]);
  EXPECT_FALSE(state.project);
  EXPECT_TRUE(fake.logs.empty());
  EXPECT_TRUE(screen.owns_action(74));
  EXPECT_TRUE(screen.owns_action(105));
  EXPECT_FALSE(screen.owns_action(106));
  EXPECT_FALSE(screen.owns_action(73));
}

TEST_F(GamesScreenTest, SelectionIsRefusedWhileBusyOrForTheCurrentGame) {
  open();
  ASSERT_EQ(screen.games().size(), 5u);
  const GameInfo& bdr4 = game_table()[3];
  fake.job_running = true;
  screen.on_action(77);
  fake.job_running = false;
  fake.game_running = true;
  screen.on_action(77);
  fake.game_running = false;
  screen.on_action(74);                                  // the current game
  screen.on_action(79);                                  // no sixth row
  screen.select(GameInfo{u"elsewhere", u"X", u"X"});     // not in the table
  EXPECT_EQ(state.project->game, u"kazvel");
  EXPECT_TRUE(fake.logs.empty());
  EXPECT_EQ(fake.refreshes, 0);
  EXPECT_FALSE(settings_saved());

  // Once the job and the game are over the same click switches the game.
  screen.on_action(77);
  EXPECT_EQ(state.project->game, bdr4.folder);
  EXPECT_EQ(state.settings.game, bdr4.folder);
  ASSERT_EQ(fake.logs.size(), 1u);
  EXPECT_EQ(fake.logs[0], u"[launcher] game: " + state.project->title() + u"\n");
  EXPECT_EQ(fake.window_title, screen.title() + u" \u2014 Launcher");
  EXPECT_EQ(fake.refreshes, 1);
  EXPECT_TRUE(settings_saved());
}

TEST_F(GamesScreenTest, DemoSelectionWritesNothing) {
  open();
  fake.demo_mode = true;
  fs::remove_all(root / "bdr3");
  screen.on_action(76);
  EXPECT_EQ(state.project->game, u"bdr3");
  EXPECT_FALSE(fs::exists(root / "bdr3"));
  EXPECT_FALSE(settings_saved());
  EXPECT_EQ(fake.refreshes, 1);
}

TEST_F(GamesScreenTest, LocateStartsAtHomeOrTheProject) {
  env.set("HOME", (work / "home").string());
  env.set("USERPROFILE", (work / "home").string());
  fake.next_pick.shown = true;  // cancelled: no path
  screen.locate_project();
  open();
  screen.locate_project();
  ASSERT_EQ(fake.picks.size(), 2u);
  EXPECT_EQ(fake.picks[0].kind, PickerKind::folder);
  EXPECT_EQ(fake.picks[0].title, u"Choose the folder to put the game folders in");
  EXPECT_EQ(fake.picks[0].start, home_dir());
  EXPECT_EQ(fake.picks[1].start, root);
  EXPECT_EQ(fake.pending_resumes, 0);
}

TEST_F(GamesScreenTest, ChoosingACompleteProjectOpensItAndResumes) {
  fake.demo_mode = true;  // no box-art fetch here
  fake.next_pick.shown = true;
  fake.next_pick.path = root;
  screen.covers.decoded[u"stale"] = CoverImage{};
  screen.locate_project();
  ASSERT_TRUE(state.project);
  EXPECT_EQ(state.project->root, root);
  EXPECT_TRUE(screen.covers.decoded.empty());
  EXPECT_TRUE(settings_saved());
  const std::vector<std::u16string> logs{u"[launcher] project: " + path_text(root) + u"\n"};
  EXPECT_EQ(fake.logs, logs);
  EXPECT_EQ(fake.window_title, u"Kazvel: Skarnfall \u2014 Launcher");
  EXPECT_EQ(fake.refreshes, 1);
  EXPECT_EQ(fake.pending_resumes, 1);
}

TEST_F(GamesScreenTest, AFolderThatCannotBeSetUpLeavesTheProject) {
  open();
  // No package beside the test program, so the set-up fails with its own text.
  const fs::path empty = work / "empty";
  fs::create_directories(empty);
  screen.open_folder(empty);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].title, u"Could not set the folder up");
  EXPECT_FALSE(fake.messages[0].text.empty());
  EXPECT_EQ(state.project->root, root);
  EXPECT_EQ(fake.pending_resumes, 0);
  EXPECT_FALSE(settings_saved());
}

TEST_F(GamesScreenTest, AFolderWithOtherFilesIsSetUpOnlyWithConsent) {
  fake.demo_mode = true;  // no box-art fetch here
  const fs::path full = work / "documents";
  fs::create_directories(full);
  test::write_bytes(full / "letter.txt", "mine");
  fake.next_pick.shown = true;
  fake.next_pick.path = full;
  screen.locate_project();
  // Asked, and nothing written yet.
  ASSERT_EQ(fake.confirms.size(), 1u);
  EXPECT_EQ(fake.confirms[0].title, folder_consent_title());
  EXPECT_EQ(fake.confirms[0].action_label, folder_consent_label());
  EXPECT_FALSE(state.project);
  EXPECT_FALSE(fs::exists(full / "kazvel"));
  EXPECT_TRUE(fake.logs.empty());

  // A job that started while the dialog waited keeps the folder unopened.
  fake.job_running = true;
  fake.confirms[0].action();
  EXPECT_FALSE(state.project);
  EXPECT_FALSE(fs::exists(full / "kazvel"));
  fake.job_running = false;

  // The App's own dialog is used when it hands one in. Agreeing sets the
  // folder up (here without a package beside the program: its own error).
  int asked = 0;
  screen.ask_consent = [&](const std::u16string&, const std::u16string&, const std::u16string&,
                           std::function<void()> yes) {
    ++asked;
    yes();
  };
  screen.open_folder(full);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(fake.confirms.size(), 1u);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].title, u"Could not set the folder up");

  // A project is not asked about.
  screen.open_folder(root);
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(state.project);
  EXPECT_EQ(state.project->root, root);
}

TEST_F(GamesScreenTest, FetchDownloadsMissingCoversAndReportsOnTheUiThread) {
  test::CurlStandIn curl;
  open();
  test::write_bytes(root / "covers" / "kazvel.png", test::make_png(2, 2, 0xFFFF0000u));
  test::write_bytes(root / "bdr3" / "cover.jpg", test::make_png(2, 2, 0xFF00FF00u));
  // Missing: kazvel2 and kazveleu, which download, and bdr4, which fails.
  screen.art_base = u"https://art.example/good/";
  screen.fetch_covers();
  ASSERT_TRUE(screen.fetching);
  ASSERT_EQ(fake.logs.size(), 1u);
  EXPECT_EQ(fake.logs[0], u"[launcher] fetching box art for 3 game(s)\n");
  screen.fetch_covers();  // dropped while one runs
  EXPECT_EQ(fake.logs.size(), 1u);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fake.run_posted() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(screen.fetching);
  ASSERT_EQ(fake.logs.size(), 2u);
  EXPECT_EQ(fake.logs[1], u"[launcher] box art: 2 cover(s) now in covers/\n");
  EXPECT_EQ(fake.redraws, 1);
  for (const GameInfo& row : screen.games()) {
    EXPECT_EQ(screen.cover_for(row) != nullptr, row.folder != u"bdr4") << wide_to_utf8(row.folder);
  }
  EXPECT_FALSE(fs::exists(root / "covers" / "bdr4.part"));
  const std::string log = test::read_bytes(curl.log);
  EXPECT_NE(log.find("https://art.example/good/Kazvel%20-%20Skarnfall%202%20(USA).png"), std::string::npos);
  EXPECT_EQ(log.find("Skarnfall%20(USA)"), std::string::npos);  // kazvel had its cover

  // A fetch whose downloads all fail only clears the flag.
  screen.fetch_covers();
  ASSERT_TRUE(screen.fetching);
  ASSERT_EQ(fake.logs.size(), 3u);
  EXPECT_EQ(fake.logs[2], u"[launcher] fetching box art for 1 game(s)\n");
  while (fake.run_posted() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(screen.fetching);
  EXPECT_EQ(fake.logs.size(), 3u);
  EXPECT_EQ(fake.redraws, 1);
}

// Downloads the server answers with something that is no cover are not kept
// and not fetched again in this run; a download that failed is tried again.
TEST_F(GamesScreenTest, RefusedCoversAreNotKeptNorFetchedAgain) {
  test::CurlStandIn curl;
  open();
  test::write_bytes(root / "covers" / "kazvel.png", test::make_png(2, 2, 0xFFFF0000u));
  screen.art_base = u"https://art.example/broken/";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto finish = [&] {
    while (fake.run_posted() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  screen.fetch_covers();
  ASSERT_TRUE(screen.fetching);
  finish();
  ASSERT_FALSE(screen.fetching);
  EXPECT_EQ(fake.logs, std::vector<std::u16string>{u"[launcher] fetching box art for 4 game(s)\n"});
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(root / "covers")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"kazvel.png"});

  // Only bdr4, whose download failed, is asked for again.
  fs::remove(curl.log);
  screen.fetch_covers();
  ASSERT_TRUE(screen.fetching);
  finish();
  ASSERT_EQ(fake.logs.size(), 2u);
  EXPECT_EQ(fake.logs[1], u"[launcher] fetching box art for 1 game(s)\n");
  const std::string log = test::read_bytes(curl.log);
  EXPECT_NE(log.find("Dravmora!%204"), std::string::npos) << log;
  EXPECT_EQ(log.find("Skarnfall%202"), std::string::npos) << log;
}

TEST_F(GamesScreenTest, NoFetchInARenderCheckOrWithoutCurl) {
  open();
  fake.demo_mode = true;
  screen.fetch_covers();
  EXPECT_FALSE(screen.fetching);
  fake.demo_mode = false;
  test::ToolPathScope empty_path({work.path()});
  screen.fetch_covers();
  EXPECT_FALSE(screen.fetching);
  EXPECT_TRUE(fake.logs.empty());
}

}  // namespace
}  // namespace kvl
