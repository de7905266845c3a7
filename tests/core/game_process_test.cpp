/*
 * Drives kvl::GameProcess with a helper child program and checks what its callbacks report: output
 * lines, one exit report per run with a code and a stopped flag, and the game's state after start,
 * kill and stop. Events gathers callbacks that arrive on other threads under one mutex and wakes
 * the test thread through a condition variable. Each test therefore waits for a predicate with a
 * time limit instead of sleeping. The cases cover a normal run followed by a restart, killing a
 * process tree, stop, and a program that cannot be started.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "child_helpers.h"
#include "core/game_process.h"
#include "core/text.h"

namespace {

using namespace std::chrono_literals;
using kvl_test::child_path;

// The callbacks change lines and exits only under lock and then notify changed, so a waiting test
// thread sees each change.
struct Events {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::u16string> lines;
  std::vector<std::pair<int, bool>> exits;

  kvl::GameProcess::LineFn line_fn() {
    return [this](const std::u16string& l) {
      std::lock_guard<std::mutex> g(lock);
      lines.push_back(l);
      changed.notify_all();
    };
  }
  kvl::GameProcess::ExitFn exit_fn() {
    return [this](int code, bool stopped) {
      std::lock_guard<std::mutex> g(lock);
      exits.emplace_back(code, stopped);
      changed.notify_all();
    };
  }
  template <typename Pred>
  bool wait(Pred pred, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> g(lock);
    // wait_for with a predicate checks pred under the lock after each wake and returns its last
    // value, false when limit passes first.
    return changed.wait_for(g, limit, pred);
  }
};

TEST(GameProcess, ReportsLinesAndItsOwnExit) {
  kvl::GameProcess game;
  Events ev;
  // The argument holds backslash escapes for a CR LF pair; the expected lines show each reported
  // line ending in a single \n, with the CR gone and a \n added to the last.
  ASSERT_TRUE(game.start(child_path(), {u"out", u"ready\\r\\nbye"}, {}, ev.line_fn(), ev.exit_fn()));
  ASSERT_TRUE(ev.wait([&] { return !ev.exits.empty(); }));
  EXPECT_EQ(ev.lines, (std::vector<std::u16string>{u"ready\n", u"bye\n"}));
  EXPECT_FALSE(game.is_running());

  // A new start releases the ended game; the new callbacks replace the old.
  Events second;
  ASSERT_TRUE(game.start(child_path(), {u"exit", u"3"}, {}, second.line_fn(), second.exit_fn()));
  ASSERT_TRUE(second.wait([&] { return !second.exits.empty(); }));
  // close_handles comes after the wait, so second's exit report has already been delivered.
  game.close_handles();
  EXPECT_EQ(second.exits, (std::vector<std::pair<int, bool>>{{3, false}}));
  // ev still holds only the first run's report, because the second run's exit went to the new
  // callbacks.
  EXPECT_EQ(ev.exits.size(), 1u);
}

// "ninja-like" keeps its grandchild in a group of its own and ends itself on
// SIGTERM (code 143); either way the launcher ended the game.
TEST(GameProcess, KillEndsTheTreeAndReportsOneAndStopped) {
  for (const char16_t* mode : {u"grandchild", u"ninja-like"}) {
    SCOPED_TRACE(kvl::wide_to_utf8(mode));
    kvl::GameProcess game;
    Events ev;
    ASSERT_TRUE(game.start(child_path(), {mode, u"60"}, {}, ev.line_fn(), ev.exit_fn()));
    ASSERT_TRUE(ev.wait([&] { return !ev.lines.empty(); }));
    // The first line the child prints carries the grandchild's pid.
    int grandchild = kvl_test::grandchild_pid(ev.lines[0]);
    ASSERT_GT(grandchild, 0);
    EXPECT_FALSE(kvl_test::process_ended(grandchild));

    Events ignored;
    // A start while the game runs fails and leaves the running game and its callbacks in place, so
    // ignored must receive nothing.
    EXPECT_FALSE(game.start(child_path(), {u"exit", u"0"}, {}, ignored.line_fn(), ignored.exit_fn()));
    EXPECT_TRUE(game.is_running());

    game.kill();
    ASSERT_TRUE(ev.wait([&] { return !ev.exits.empty(); }, kvl_test::kPromptly));
    // Both modes expect code 1 with stopped true.
    EXPECT_EQ(ev.exits[0], std::make_pair(1, true));
    EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(grandchild); }, kvl_test::kPromptly));
    game.stop();
    // The stop after the exit was reported adds no second report.
    EXPECT_EQ(ev.exits.size(), 1u);
    EXPECT_TRUE(ignored.lines.empty() && ignored.exits.empty());
  }
}

TEST(GameProcess, StopWaitsForTheEndReport) {
  Events ev;
  {
    kvl::GameProcess game;
    ASSERT_TRUE(game.start(child_path(), {u"sleep", u"60"}, {}, ev.line_fn(), ev.exit_fn()));
    game.stop();
    EXPECT_FALSE(game.is_running());
    // stop returns only after the exit callback has run, so exits can be checked at once without a
    // wait.
    EXPECT_EQ(ev.exits, (std::vector<std::pair<int, bool>>{{1, true}}));
    game.stop();  // a second stop has nothing left to do
  }
  // Destroying the game after stop sends no further report.
  EXPECT_EQ(ev.exits.size(), 1u);
}

TEST(GameProcess, MissingProgramReportsOneLineOnly) {
  kvl::GameProcess game;
  Events ev;
  EXPECT_FALSE(game.start(u"/nonexistent/game", {}, {}, ev.line_fn(), ev.exit_fn()));
  // The failure comes as one line carrying the system's error text, with no exit report, because
  // no process ran.
  EXPECT_EQ(ev.lines, (std::vector<std::u16string>{u"cannot start /nonexistent/game: No such file or directory\n"}));
  EXPECT_TRUE(ev.exits.empty());
  EXPECT_FALSE(game.is_running());
}

}  // namespace
