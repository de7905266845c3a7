// The Players page driven through a fake App: the query on open and Refresh,
// run on the page's thread with its answer posted back, picks that rewrite
// controls.txt, the failures the page reports, stopping a query, and the
// clicks and regions of its rows and choice list.
#include "settings/players_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/child_helpers.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"
#include "settings/game_stand_in.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "ui/host_fake.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

class PlayersScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("APPDATA", (dir / "appdata").string());
    state.settings.players = 1;
  }
  // A game that counts its runs and lists two pads, the second asking for
  // player 3, and the keyboard on 1.
  void install_game(const std::string& answer = "keyboard\\t1\\ndevice\\t1\\t0\\tPad A\\ndevice\\t1\\t3\\tPad B\\n") {
    state.project.emplace(test::temp_project(dir));
    test::write_game(*state.project, "echo run >> '" + (dir / "runs").string() + "'\nprintf '" + answer + "'\n");
  }
  int runs() const {
    const std::string text = test::read_bytes(dir / "runs");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // Runs the posted answers until no query runs; false when none came in time.
  bool settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (screen.querying()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (fake.run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::string controls_text() const { return test::read_bytes(state.project->controls_path()); }
  std::vector<std::u16string> rows() const {
    return {screen.controls.player_label(1), screen.controls.player_label(2), screen.controls.player_label(3),
            screen.controls.player_label(4)};
  }

  test::TempDir dir;
  test::EnvGuard env;
  FakeHost fake;
  LauncherState state;
  PlayersScreen screen{&fake.host, &state};
};

TEST_F(PlayersScreenTest, DemoModeShowsTheSamples) {
  fake.demo_mode = true;
  screen.open();
  ASSERT_EQ(fake.opened_pages.size(), 1u);
  EXPECT_EQ(fake.opened_pages[0].first, OverlayPage::players);
  EXPECT_EQ(fake.opened_pages[0].second, u"Players");
  EXPECT_GE(fake.redraws, 1);
  EXPECT_EQ(rows(), (std::vector<std::u16string>{u"Keyboard", u"PS4 Controller", u"Xbox Wireless Controller", u"Not set"}));
  EXPECT_EQ(screen.controls.choices(),
            (std::vector<std::u16string>{u"Not set", u"Keyboard", u"Xbox Wireless Controller", u"PS4 Controller"}));
  EXPECT_TRUE(screen.controls.note.empty());
  // Picks change the controls in memory only.
  screen.on_action(38);
  screen.on_action(41);
  EXPECT_EQ(screen.controls.keyboard_player, 4u);
  EXPECT_TRUE(fake.logs.empty());
}

TEST_F(PlayersScreenTest, NothingToAskWithoutABuiltGame) {
  screen.open();
  EXPECT_EQ(screen.controls.note, u"Build the game first: the launcher asks it which controllers it sees.");
  state.project.emplace(test::temp_project(dir));
  screen.controls.devices.push_back(Device{u"Stale", 1, 0});
  screen.on_action(18);
  EXPECT_TRUE(screen.controls.devices.empty());
  EXPECT_EQ(screen.controls.note, u"Build the game first: the launcher asks it which controllers it sees.");
  // Without a game's answer no row opens, and no pick writes anything.
  EXPECT_FALSE(screen.can_pick());
  screen.on_action(36);
  EXPECT_EQ(screen.open_list, -1);
  screen.open_list = 1;
  screen.on_action(41);
  EXPECT_EQ(screen.controls.keyboard_player, 1u);
  EXPECT_FALSE(fs::exists(state.project->controls_path()));
  state.project.reset();
  screen.on_action(36);
  screen.on_action(41);
  EXPECT_FALSE(fs::exists(dir / "appdata"));
}

// A game that fails while it lists its controllers leaves the launcher not
// knowing the keyboard's player: the rows show what came, but nothing can be
// picked, so controls.txt keeps what it says until the game answers whole.
TEST_F(PlayersScreenTest, FailedAnswerRefusesPicksAndKeepsTheFile) {
  state.project.emplace(test::temp_project(dir));
  const std::string file = "keyboard_pad = 3\npad = \"Pad A\" 2\n";
  test::write_bytes(state.project->controls_path(), file);
  screen.query_limit_ms = 600;
  const char* failures[] = {
      "printf 'device\\t1\\t2\\tPad A\\n'\nkill -SEGV $$\n",           // crashes before its keyboard line
      "printf 'device\\t1\\t2\\tPad A\\n'\nexec sleep 60\n",           // hangs
      "exec yes \"$(printf 'device\\t1\\t2\\tPad A')\"\n",              // floods
      nullptr,                                                            // cannot start
  };
  for (const char* body : failures) {
    SCOPED_TRACE(body ? body : "not a program");
    if (body) {
      test::write_game(*state.project, body);
    } else {
      test::write_bytes(state.project->game_exe_path(), "not a program");
    }
    screen.on_action(18);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(screen.controls.note.empty());
    EXPECT_FALSE(screen.can_pick());
    screen.on_action(38);  // player 4's row
    EXPECT_EQ(screen.open_list, -1);
    screen.open_list = 3;  // as if it had been open when the answer came
    screen.on_action(40);  // "Not set"
    EXPECT_EQ(screen.open_list, -1);
    EXPECT_EQ(controls_text(), file);
    EXPECT_TRUE(fake.logs.empty());
    EXPECT_TRUE(fake.messages.empty());
  }

  // A whole answer: picks again, and the keyboard's line stays as it was.
  test::write_game(*state.project, "printf 'keyboard\\t3\\ndevice\\t1\\t2\\tPad A\\n'\n");
  screen.on_action(18);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(screen.can_pick());
  screen.on_action(38);
  EXPECT_EQ(screen.open_list, 3);
  screen.on_action(40);
  EXPECT_EQ(controls_text(), file);
  EXPECT_EQ(fake.logs.front(), u"[launcher] players: keyboard is player 3\n");
  ASSERT_TRUE(settle());

  // The answer is about one game: with another one chosen, it picks nothing.
  test::TempDir other;
  state.project.emplace(test::temp_project(other));
  EXPECT_FALSE(screen.can_pick());
}

// A game that exits with an error before it has listed its keyboard has not
// answered either: the rows are greyed, the file keeps what it says, and the
// note says so with what the game wrote on its standard error, on one line
// and bounded; the Activity log has the same line.
TEST_F(PlayersScreenTest, ErrorExitBeforeTheKeyboardIsAFailedAnswer) {
  state.project.emplace(test::temp_project(dir));
  const std::string file = "keyboard_pad = 3\npad = \"Pad A\" 2\n";
  test::write_bytes(state.project->controls_path(), file);
  struct Case {
    std::string body;
    std::u16string note;
  };
  const Case cases[] = {
      {"printf 'device\\t1\\t2\\tPad A\\n'\nexit 1\n",
       u"The game failed to answer: it exited with code 1. Press Refresh to try again."},
      {"printf 'device\\t1\\t2\\tPad A\\n'\necho 'cannot open the display' >&2\nexit 1\n",
       u"The game failed to answer: it exited with code 1 (cannot open the display). Press Refresh to try again."},
      {"echo \"$0: error while loading shared libraries: libSDL2-2.0.so.0: cannot open shared object file\" >&2\n"
       "exit 127\n",
       u"The game failed to answer: it exited with code 127 (" + path_text(state.project->game_exe_path()) +
           u": error while loading shared libraries: libSDL2-2.0.so.0: cannot open shared object file). Press "
           u"Refresh to try again."},
      {"printf ' first\\tline\\r\\n\\n\\033[1msecond \\n' >&2\nexit 3\n",
       u"The game failed to answer: it exited with code 3 (first line [1msecond). Press Refresh to try again."},
      {"head -c 5000 /dev/zero | tr '\\0' e >&2\nexit 1\n",
       u"The game failed to answer: it exited with code 1 (" + std::u16string(200, u'e') +
           u"…). Press Refresh to try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fake.logs.clear();
    test::write_game(*state.project, c.body);
    screen.on_action(18);
    ASSERT_TRUE(settle());
    EXPECT_EQ(screen.controls.note, c.note);
    EXPECT_EQ(fake.logs, std::vector<std::u16string>{u"[launcher] players: " + c.note + u"\n"});
    EXPECT_FALSE(screen.can_pick());
    screen.on_action(38);  // player 4's row
    EXPECT_EQ(screen.open_list, -1);
    screen.open_list = 3;  // as if it had been open when the answer came
    screen.on_action(40);  // "Not set"
    EXPECT_EQ(controls_text(), file);
    EXPECT_TRUE(fake.messages.empty());
  }
}

TEST_F(PlayersScreenTest, NotesForEmptyAndMissingAnswers) {
  install_game("keyboard\\t3\\n");
  screen.open();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(screen.controls.devices.empty());
  EXPECT_EQ(screen.controls.keyboard_player, 3u);
  EXPECT_EQ(screen.controls.note, u"No controller found. Plug one in and press Refresh.");

  test::write_bytes(state.project->game_exe_path(), "not a program");
  screen.on_action(18);
  ASSERT_TRUE(settle());
  EXPECT_EQ(screen.controls.note,
            u"The game could not be started to list its controllers. Build it again, then press Refresh.");

  // A crash with no output is no empty list, and neither is a flood.
  test::write_game(*state.project, "kill -SEGV $$\n");
  screen.on_action(18);
  ASSERT_TRUE(settle());
  EXPECT_EQ(screen.controls.note,
            u"The game failed to answer: it crashed while listing its controllers. Press Refresh to try again.");
  test::write_game(*state.project, "exec yes \"$(printf 'device\\t1\\t0\\tPad')\"\n");
  screen.on_action(18);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(screen.controls.devices.empty());
  EXPECT_EQ(screen.controls.note, u"The game failed to answer: it wrote far more than a list of controllers and was "
                                  u"stopped. Press Refresh to try again.");
}

TEST_F(PlayersScreenTest, GameThatNeverEndsIsStoppedAndTheSayIsOnThePage) {
  state.project.emplace(test::temp_project(dir));
  test::write_game(*state.project, "printf 'device\\t1\\t0\\tPad A\\n'\nexec sleep 60\n");
  screen.query_limit_ms = 600;
  const auto start = std::chrono::steady_clock::now();
  screen.open();
  ASSERT_TRUE(settle());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(screen.controls.note, u"The game did not answer in time and was stopped. Press Refresh to try again.");
  ASSERT_EQ(screen.controls.devices.size(), 1u);
  EXPECT_EQ(fake.opened_pages.size(), 1u);
}

TEST_F(PlayersScreenTest, PageAnswersClicksWhileTheGameIsAsked) {
  // An earlier look, then a game that answers only once the test lets it.
  install_game("device\\t1\\t0\\tPad A\\n");
  screen.open();
  ASSERT_TRUE(settle());
  fake.opened_pages.clear();
  test::write_bytes(dir / "runs", "");
  const fs::path go = dir / "go";
  test::write_game(*state.project, "echo run >> '" + (dir / "runs").string() + "'\nwhile [ ! -e '" + go.string() +
                                       "' ]; do sleep 0.02; done\nprintf 'device\\t1\\t0\\tPad A\\n'\n");
  screen.query_limit_ms = 60000;
  screen.open();

  // The page is up at once, saying what it waits for, the earlier list kept.
  ASSERT_EQ(fake.opened_pages.size(), 1u);
  EXPECT_EQ(fake.opened_pages[0].second, u"Players");
  EXPECT_GE(fake.redraws, 1);
  EXPECT_TRUE(screen.querying());
  EXPECT_EQ(screen.controls.note, u"Asking the game for its controllers…");
  EXPECT_EQ(rows(), (std::vector<std::u16string>{u"Keyboard", u"Pad A", u"Not set", u"Not set"}));
  ASSERT_TRUE(kvl_test::wait_until([&] { return runs() == 1; }, std::chrono::seconds(30)));

  // A second Refresh starts nothing, and no row opens until the answer.
  screen.on_action(18);
  EXPECT_FALSE(screen.can_pick());
  screen.on_action(37);
  EXPECT_EQ(screen.open_list, -1);
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(fake.run_posted(), 0);

  // The answer is applied once it comes, and the rows open again.
  test::write_bytes(go, "");
  const int redraws = fake.redraws;
  ASSERT_TRUE(settle());
  EXPECT_EQ(runs(), 1);
  EXPECT_GT(fake.redraws, redraws);
  EXPECT_TRUE(screen.controls.note.empty());
  ASSERT_EQ(screen.controls.devices.size(), 1u);
  EXPECT_EQ(screen.controls.devices[0].name, u"Pad A");
  EXPECT_EQ(fake.opened_pages.size(), 1u);
  EXPECT_TRUE(screen.can_pick());
  screen.on_action(37);
  EXPECT_EQ(screen.open_list, 2);
}

// The player edits controls.txt while the page is closed; when it opens
// again, the answer from before says nothing of the edit, so no pick is
// written from it: the page waits for the game's new answer.
TEST_F(PlayersScreenTest, NoPickIsWrittenFromTheAnswerBeforeTheOneAwaited) {
  install_game("keyboard\\t3\\ndevice\\t1\\t2\\tPad A\\n");
  test::write_bytes(state.project->controls_path(), "keyboard_pad = 3\npad = \"Pad A\" 2\n");
  screen.open();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(screen.can_pick());

  const std::string edited = "keyboard_pad = 2\npad = \"Pad A\" 4\n";
  test::write_bytes(state.project->controls_path(), edited);
  const fs::path go = dir / "go";
  test::write_game(*state.project, "while [ ! -e '" + go.string() +
                                       "' ]; do sleep 0.02; done\nprintf 'keyboard\\t2\\ndevice\\t1\\t4\\tPad A\\n'\n");
  screen.query_limit_ms = 60000;
  screen.open();
  ASSERT_TRUE(screen.querying());
  EXPECT_FALSE(screen.can_pick());
  screen.on_action(38);  // player 4's row
  EXPECT_EQ(screen.open_list, -1);
  screen.open_list = 3;  // as if it had been open when the query started
  screen.on_action(40);  // "Not set"
  EXPECT_EQ(screen.open_list, -1);
  EXPECT_EQ(controls_text(), edited);
  EXPECT_TRUE(fake.logs.empty());

  // The new answer is the one a pick is made from.
  test::write_bytes(go, "");
  ASSERT_TRUE(settle());
  EXPECT_EQ(screen.controls.keyboard_player, 2u);
  screen.on_action(38);
  EXPECT_EQ(screen.open_list, 3);
  screen.on_action(40);  // "Not set" for player 4: Pad A asks for nobody and takes player 1
  EXPECT_EQ(controls_text(), "keyboard_pad = 2\npad = \"Pad A\" 1\n");
  ASSERT_TRUE(settle());
}

TEST_F(PlayersScreenTest, StopEndsTheGameTreeAndDropsItsAnswer) {
  state.project.emplace(test::temp_project(dir));
  const fs::path pid_file = dir / "pid";
  test::write_game(*state.project, "printf 'device\\t1\\t0\\tPad A\\n'\nsleep 60 &\necho $! > '" +
                                       (dir / "pid.part").string() + "'\nmv '" + (dir / "pid.part").string() +
                                       "' '" + pid_file.string() + "'\nwait\n");
  screen.query_limit_ms = 60000;
  screen.open();
  ASSERT_TRUE(kvl_test::wait_until([&] { return fs::exists(pid_file); }, std::chrono::seconds(30)));
  const int sleeper = std::atoi(test::read_bytes(pid_file).c_str());
  ASSERT_GT(sleeper, 0);

  const auto start = std::chrono::steady_clock::now();
  screen.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kvl_test::kPromptly);
  EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(sleeper); }, kvl_test::kPromptly));
  EXPECT_FALSE(screen.querying());
  EXPECT_TRUE(screen.controls.note.empty());
  screen.stop();  // again: nothing left to do

  // The answer the thread posted before it ended changes nothing.
  const int redraws = fake.redraws;
  EXPECT_EQ(fake.run_posted(), 1);
  EXPECT_EQ(fake.redraws, redraws);
  EXPECT_TRUE(screen.controls.devices.empty());
  EXPECT_TRUE(screen.controls.note.empty());

  // The page asks afresh afterwards.
  test::write_game(*state.project, "printf 'device\\t1\\t0\\tPad B\\n'\n");
  screen.on_action(18);
  ASSERT_TRUE(settle());
  ASSERT_EQ(screen.controls.devices.size(), 1u);
  EXPECT_EQ(screen.controls.devices[0].name, u"Pad B");
}

TEST_F(PlayersScreenTest, AnswerPostedAfterThePageIsGoneTouchesNothing) {
  install_game();
  auto page = std::make_unique<PlayersScreen>(&fake.host, &state);
  page->open();
  ASSERT_TRUE(kvl_test::wait_until([&] { return runs() == 1; }, std::chrono::seconds(30)));
  page.reset();  // stops and joins; the answer waits in the queue
  const int redraws = fake.redraws;
  EXPECT_EQ(fake.run_posted(), 1);
  EXPECT_EQ(fake.redraws, redraws);
}

TEST_F(PlayersScreenTest, PickRewritesTheFileRaisesPlayersAndAsksAgain) {
  install_game();
  test::write_bytes(state.project->controls_path(), "# mine\r\npad = \"Gone Pad\" 4\npad = \"Pad A\" 1\n");
  screen.open();
  ASSERT_TRUE(settle());
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(rows(), (std::vector<std::u16string>{u"Keyboard", u"Pad A", u"Pad B", u"Not set"}));

  // Player 4's list: Pad A (entry 2) moves from player 2 to player 4. Pad B
  // keeps its player, so the pick writes no line for it.
  screen.on_action(38);
  EXPECT_EQ(screen.open_list, 3);
  screen.on_action(42);
  EXPECT_EQ(screen.open_list, -1);
  EXPECT_EQ(controls_text(), "# mine\r\npad = \"Gone Pad\" 4\npad = \"Pad A\" 4\n");
  EXPECT_EQ(state.settings.players, 4);
  EXPECT_EQ(load_settings().players, 4);
  EXPECT_EQ(fake.logs, (std::vector<std::u16string>{u"[launcher] players: keyboard is player 1\n",
                                                    u"[launcher] players: \"Gone Pad\" is player 4\n",
                                                    u"[launcher] players: \"Pad A\" is player 4\n"}));
  ASSERT_TRUE(settle());
  EXPECT_EQ(runs(), 2);  // asked again after the write
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(state.project->game_dir())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2);  // CMakeLists.txt and controls.txt
}

// The page holds the game's answer (the keyboard on player 3); the player
// then edits controls.txt by hand, and coming back to the window asks the
// game nothing. A pick is made on the file as it is then, and changes only
// the lines it decides; the rows show the file as the pick leaves it, and the
// hint says what they wait for until the game has answered again.
TEST_F(PlayersScreenTest, PickIsMadeOnTheFileAsItIsNow) {
  install_game("keyboard\\t3\\ndevice\\t1\\t0\\tPad A\\ndevice\\t1\\t0\\tPad B\\n");
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string edited;
    std::string expected;
    std::vector<std::u16string> rows;
  };
  // Each time: Pad A picked for player 4.
  const Case cases[] = {
      {"the keyboard moved by hand stays where the player put it", "keyboard_pad = 2\n",
       "keyboard_pad = 2\npad = \"Pad A\" 4\n", {u"Pad B", u"Keyboard", u"Not set", u"Pad A"}},
      {"a byte order mark is read past and kept", bom + "keyboard_pad = 2\r\n# mine\r\n",
       bom + "keyboard_pad = 2\r\n# mine\r\npad = \"Pad A\" 4\r\n", {u"Pad B", u"Keyboard", u"Not set", u"Pad A"}},
      {"the keyboard put on the picked player by hand gives way to the pick", "keyboard_pad = 4\n",
       "pad = \"Pad A\" 4\n", {u"Keyboard", u"Pad B", u"Not set", u"Pad A"}},
      {"a pad put on the picked player by hand gives way, its comment kept",
       "keyboard_pad = 2\npad = \"Pad B\" 4 # mine\n",
       "keyboard_pad = 2\npad = \"Pad B\" 1 # mine\npad = \"Pad A\" 4\n",
       {u"Pad B", u"Keyboard", u"Not set", u"Pad A"}},
      {"a file emptied by hand gets the pick's line alone", "", "pad = \"Pad A\" 4\n",
       {u"Pad B", u"Not set", u"Keyboard", u"Pad A"}},
      {"a line that gives way leaves a byte order mark further on where it was", "keyboard_pad = 4\n" + bom + "# mine\n",
       "\n" + bom + "# mine\npad = \"Pad A\" 4\n", {u"Keyboard", u"Pad B", u"Not set", u"Pad A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_bytes(state.project->controls_path(), "keyboard_pad = 3\n");
    screen.on_action(18);
    ASSERT_TRUE(settle());
    ASSERT_EQ(rows(), (std::vector<std::u16string>{u"Pad A", u"Pad B", u"Keyboard", u"Not set"}));
    EXPECT_EQ(screen.hint(), u"Pick the device each player uses. Controllers take the first free pad.");

    test::write_bytes(state.project->controls_path(), c.edited);
    screen.on_action(38);
    screen.on_action(42);  // Pad A
    EXPECT_EQ(controls_text(), c.expected);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_TRUE(screen.querying());
    EXPECT_EQ(screen.hint(), u"Asking the game again for its controllers after the change…");
    ASSERT_TRUE(settle());
    EXPECT_EQ(screen.hint(), u"Pick the device each player uses. Controllers take the first free pad.");
  }
}

// controls.txt kept in the player's own folder behind a link, edited there
// by hand since the game answered: the pick reaches the link's target in the
// lines it decides, the link stays a link and the file keeps its mode.
TEST_F(PlayersScreenTest, PickThroughALinkKeepsTheLinkAndTheHandEdit) {
  install_game("keyboard\\t3\\ndevice\\t1\\t0\\tPad A\\ndevice\\t1\\t0\\tPad B\\n");
  const fs::path target = dir / "dotfiles" / "controls.txt";
  test::write_bytes(target, "keyboard_pad = 3\n");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(state.project->controls_path().parent_path());
  fs::create_symlink(target, state.project->controls_path());
  screen.on_action(18);
  ASSERT_TRUE(settle());

  const std::string bom = "\xEF\xBB\xBF";
  test::write_bytes(target, bom + "# mine\r\nkeyboard_pad = 2 # desk\r\n\xE9t\xE9\r\n");
  screen.on_action(38);
  screen.on_action(42);  // Pad A for player 4
  EXPECT_TRUE(fs::is_symlink(state.project->controls_path()));
  EXPECT_EQ(test::read_bytes(target), bom + "# mine\r\nkeyboard_pad = 2 # desk\r\n\xE9t\xE9\r\npad = \"Pad A\" 4\r\n");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(settle());
}

// settings.ini cannot take the raised players setting (a folder stands at
// its name): controls.txt still gets the pick, and the Activity log says the
// setting was not saved, and why, as the launcher's other saves do.
TEST_F(PlayersScreenTest, ASettingNotSavedAfterAPickIsLogged) {
  install_game("device\\t1\\t0\\tPad A\\n");
  fs::create_directories(to_path(settings_path()));
  screen.open();
  ASSERT_TRUE(settle());
  fake.logs.clear();
  screen.on_action(38);
  screen.on_action(42);  // Pad A for player 4
  EXPECT_EQ(controls_text(), "pad = \"Pad A\" 4\n");
  EXPECT_EQ(state.settings.players, 4);
  EXPECT_NE(std::find(fake.logs.begin(), fake.logs.end(),
                      u"[launcher] settings not saved: " + settings_path() + u" is a folder, not a regular file\n"),
            fake.logs.end());
  EXPECT_TRUE(fs::is_directory(to_path(settings_path())));
  ASSERT_TRUE(settle());
}

// A game that reports two controllers alike: the page says why a pick does
// not reach them, and the file keeps what it says of them.
TEST_F(PlayersScreenTest, ControllersWithOneNameAreSaidAndLeftAlone) {
  install_game("device\\t1\\t0\\tPad\\ndevice\\t1\\t0\\tPad\\ndevice\\t1\\t0\\tOther\\n");
  test::write_bytes(state.project->controls_path(), "pad = \"Pad\" 4 # mine\n");
  screen.open();
  ASSERT_TRUE(settle());
  EXPECT_EQ(screen.controls.note, u"Two controllers have the same name, so controls.txt cannot tell them apart: Pad");
  screen.on_action(36);
  screen.on_action(43);  // the second Pad for player 2
  EXPECT_EQ(controls_text(), "pad = \"Pad\" 4 # mine\n");
  ASSERT_TRUE(settle());
  screen.on_action(37);
  screen.on_action(44);  // Other for player 3
  EXPECT_EQ(controls_text(), "pad = \"Pad\" 4 # mine\npad = \"Other\" 3\n");
  ASSERT_TRUE(settle());
}

TEST_F(PlayersScreenTest, UnreadableFileIsLeftAloneAndSaid) {
  install_game();
  fs::create_directories(state.project->controls_path());  // there, but no file to read
  screen.open();
  ASSERT_TRUE(settle());
  screen.on_action(36);
  screen.on_action(41);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].title, u"Player pads");
  EXPECT_EQ(fake.messages[0].text, u"The launcher could not read\n\n" + path_text(state.project->controls_path()) +
                                       u"\n\nso it left the file as it was.");
  EXPECT_TRUE(fs::is_directory(state.project->controls_path()));
  EXPECT_EQ(state.settings.players, 1);
  EXPECT_FALSE(fs::exists(dir / "appdata"));
  EXPECT_TRUE(fake.logs.empty());
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(screen.controls.keyboard_player, 2u);  // the pick stays in memory
}

TEST_F(PlayersScreenTest, WriteFailureIsSaidAndChangesNothingElse) {
  install_game();
  screen.write_controls_file = [](const fs::path&, std::string_view) { return false; };
  screen.open();
  ASSERT_TRUE(settle());
  screen.on_action(35);
  screen.on_action(43);  // Pad B for player 1
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].title, u"Player pads");
  EXPECT_EQ(fake.messages[0].text, u"The launcher could not write\n\n" + path_text(state.project->controls_path()));
  EXPECT_EQ(state.settings.players, 1);
  EXPECT_TRUE(fake.logs.empty());
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(screen.controls.devices[1].player, 1);
}

TEST_F(PlayersScreenTest, ClickRouting) {
  fake.demo_mode = true;
  screen.open();
  for (int id : {18, 35, 38, 40, 59}) EXPECT_TRUE(screen.owns_action(id)) << id;
  for (int id : {17, 34, 39, 60, 61}) EXPECT_FALSE(screen.owns_action(id)) << id;
  screen.rows[2] = Rect{1, 2, 3, 4};

  // An entry past the list closes it and changes nothing.
  screen.on_action(35);
  const Controls before = screen.controls;
  screen.on_action(45);
  EXPECT_EQ(screen.open_list, -1);
  EXPECT_EQ(screen.controls.keyboard_player, before.keyboard_player);
  EXPECT_EQ(screen.controls.devices[1].player, 2);

  // Another row's click moves the list there.
  screen.on_action(35);
  screen.on_action(37);
  EXPECT_EQ(screen.open_list, 2);
  EXPECT_EQ(screen.list_anchor.w, 3);
  // The same row again keeps it open.
  screen.on_action(37);
  EXPECT_EQ(screen.open_list, 2);
  // Refresh closes the list and asks again.
  screen.controls.devices.clear();
  screen.on_action(18);
  EXPECT_EQ(screen.open_list, -1);
  EXPECT_EQ(screen.controls.devices.size(), 2u);
  // Entries mean nothing while no list is open.
  screen.on_action(41);
  EXPECT_EQ(screen.controls.keyboard_player, 1u);
}

}  // namespace
}  // namespace kvl
