// From a disc image to the running game as a player gets there: the App with
// its window under SDL's dummy driver, the project folder dropped on it and
// the main button pressed. Two steps on one fixture, each within its own time
// limit on a busy machine: the image picked in the system dialog (a stand-in
// zenity) is converted by a stand-in nodtool that hands the work to wit,
// extracted, built and played (stand-in build tools); then, from an extracted
// disc, the game is built by the real cmake, ninja and g++ from the test
// package and played; then Stop, and no process of the game's tree left.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/process.h"
#include "tests/app/app_flow_util.h"
#include "tests/core/child_helpers.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

class EndToEnd : public test::AppFlowFixture {
 protected:
  // What each step may wait for in all: the test's own limit is 120 s, and
  // the real build alone is a few seconds on an idle machine but has taken
  // more than a minute on a loaded two-core one.
  static constexpr std::chrono::seconds kStepRoom{105};

  void SetUp() override {
    AppFlowFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    if (find_tool(u"cmake").empty() || find_tool(u"ninja").empty() || find_tool(u"g++").empty() ||
        !fs::exists("/usr/bin/wit"))
      GTEST_SKIP() << "cmake, ninja, g++ or wit missing";
    deadline_ = std::chrono::steady_clock::now() + kStepRoom;
  }

  // Waits for the condition until the step's time is up.
  template <typename Pred>
  bool pump_for_step(Pred pred) {
    return pump_until(pred, std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::max(deadline_ - std::chrono::steady_clock::now(),
                                         std::chrono::steady_clock::duration::zero())));
  }

  // The App with its window, the project folder dropped on it.
  void open_window() {
    app = std::make_unique<App>();
    ASSERT_TRUE(app->create());
    app->on_drop(root);
    ASSERT_TRUE(app->state.project);
  }

  // Main button: the game runs and has said so, or a job ended in a dialog.
  void press_main_until_the_game_runs() {
    app->click(kIdMainButton);
    ASSERT_TRUE(pump_for_step([&] {
      return (app->game.is_running() && log_text().find("\nhelper ") != std::string::npos) ||
             (!app->busy && !app->game.is_running() && app->overlay.page == OverlayPage::dialog);
    })) << log_text();
    ASSERT_TRUE(app->game.is_running()) << dialog_title() << "\n" << log_text();
  }

  // Stop ends the game and the helper it started.
  void stop_the_game() {
    const std::string log = log_text();
    const int helper = std::atoi(log.c_str() + log.find("\nhelper ") + 8);
    ASSERT_GT(helper, 0) << log;
    app->click(kIdStop);
    ASSERT_TRUE(pump_for_step([&] {
      return !app->game.is_running() && log_text().find("[launcher] game stopped\n") != std::string::npos;
    })) << log_text();
    EXPECT_EQ(wide_to_utf8(app->status_line), "Stopped from the launcher.");
    EXPECT_TRUE(test::wait_for([&] { return kvl_test::process_ended(helper); }, kvl_test::kPromptly));
  }

  std::chrono::steady_clock::time_point deadline_;
};

TEST_F(EndToEnd, DiscImageIsConvertedExtractedAndPlayed) {
  const fs::path wbfs = tmp / "images" / "Kazvel (USA).wbfs";
  std::string out;
  int code = -1;
  ASSERT_TRUE(run_capture(u"/usr/bin/wit", {u"copy", u"--quiet", u"--wbfs", iso, wbfs}, &out, &code, 60000));
  ASSERT_EQ(code, 0) << out;
  test::put_script(bin, "nodtool", "exec /usr/bin/wit copy --quiet --overwrite --iso \"$2\" \"$3\"\n");
  put_build_tools();
  put_zenity(root, wbfs);
  use_tools();
  ASSERT_NO_FATAL_FAILURE(open_window());
  ASSERT_NO_FATAL_FAILURE(press_main_until_the_game_runs());

  const std::string log = log_text();
  const Project& project = *app->state.project;
  EXPECT_NE(log.find("$ nodtool convert " + wbfs.string() + " "), std::string::npos) << log;
  EXPECT_TRUE(fs::is_regular_file(project.disc_dir() / "sys" / "main.dol"));
  EXPECT_NE(log.find("game --scale=2 --players=4 --controls=" + project.controls_path().string() + "\ncwd " +
                     project.game_dir().string() + "\n"),
            std::string::npos)
      << log;
  // No converted image is left beside the disc folder.
  for (const auto& e : fs::directory_iterator(project.disc_dir().parent_path()))
    EXPECT_EQ(e.path().filename(), "disc");
  stop_the_game();
}

TEST_F(EndToEnd, RealToolsBuildTheGameThatPlaysAndStops) {
  test::put_script(bin, "dtk", "mkdir -p analysis && echo sym > analysis/symbols.txt\n");
  use_tools();
  ASSERT_NO_FATAL_FAILURE(open_window());
  app->begin_setup(iso, false);
  ASSERT_TRUE(pump_for_step([&] { return job_done(); })) << log_text();
  ASSERT_TRUE(app->state.status.dol_matches) << dialog_title() << "\n" << log_text();
  ASSERT_FALSE(app->state.status.built);
  ASSERT_NO_FATAL_FAILURE(press_main_until_the_game_runs());

  const std::string log = log_text();
  const Project& project = *app->state.project;
  EXPECT_NE(log.find("\n-- Build files have been written to: "), std::string::npos) << log;
  EXPECT_NE(log.find("game GKVEQZ started\narg --scale=2\narg --players=4\narg --controls=" +
                     project.controls_path().string() + "\ncwd " + project.game_dir().string() + "\ndisc " +
                     project.disc_dir().string() + " ok\n"),
            std::string::npos)
      << log;
  stop_the_game();
}

}  // namespace
}  // namespace kvl
