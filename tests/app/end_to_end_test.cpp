// From a disc image to the running game as a player gets there: the App with
// its window under SDL's dummy driver, the project folder dropped on it, the
// main button pressed, the image picked in the system dialog (a stand-in
// zenity), converted by a stand-in nodtool that hands the work to wit,
// extracted, built by the real cmake, ninja and g++ from the test package
// with a stand-in dtk, and played; then Stop, and no process of the game's
// tree left.
#include <gtest/gtest.h>

#include "core/process.h"
#include "tests/app/app_flow_util.h"
#include "tests/core/child_helpers.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

using EndToEnd = test::AppFlowFixture;

TEST_F(EndToEnd, DiscImageToRunningGameAndStop) {
  if (find_tool(u"cmake").empty() || find_tool(u"ninja").empty() || find_tool(u"g++").empty() ||
      !fs::exists("/usr/bin/wit"))
    GTEST_SKIP() << "cmake, ninja, g++ or wit missing";
  const fs::path wbfs = tmp / "images" / "Kazvel (USA).wbfs";
  std::string out;
  int code = -1;
  ASSERT_TRUE(run_capture(u"/usr/bin/wit", {u"copy", u"--quiet", u"--wbfs", path_text(iso), path_text(wbfs)}, &out, &code));
  ASSERT_EQ(code, 0) << out;
  test::put_script(bin, "nodtool", "exec /usr/bin/wit copy --quiet --overwrite --iso \"$2\" \"$3\"\n");
  test::put_script(bin, "dtk", "mkdir -p analysis && echo sym > analysis/symbols.txt\n");
  put_zenity(root, wbfs);
  use_tools();

  app = std::make_unique<App>();
  ASSERT_TRUE(app->create());
  app->on_drop(root);
  ASSERT_TRUE(app->state.project);
  app->click(kIdMainButton);
  auto game_output = [&] { return log_text().find("\nhelper ") != std::string::npos; };
  ASSERT_TRUE(pump_until([&] { return (app->game.is_running() && game_output()) || (!app->busy && !app->game.is_running() && app->overlay.page == OverlayPage::dialog); }))
      << log_text();
  ASSERT_TRUE(app->game.is_running()) << dialog_title() << "\n" << log_text();
  const std::string log = log_text();
  const Project& project = *app->state.project;
  EXPECT_NE(log.find("$ nodtool convert " + wbfs.string() + " "), std::string::npos) << log;
  EXPECT_NE(log.find("game GKVEQZ started\narg --scale=2\narg --players=4\narg --controls=" +
                     project.controls_path().string() + "\ncwd " + project.game_dir().string() + "\ndisc " +
                     project.disc_dir().string() + " ok\n"),
            std::string::npos)
      << log;
  // No converted image is left beside the disc folder.
  for (const auto& e : fs::directory_iterator(project.disc_dir().parent_path()))
    EXPECT_EQ(e.path().filename(), "disc");

  const std::size_t at = log.find("\nhelper ");
  const int helper = std::atoi(log.c_str() + at + 8);
  ASSERT_GT(helper, 0);
  app->click(kIdStop);
  ASSERT_TRUE(pump_until([&] { return !app->game.is_running() && log_text().find("[launcher] game stopped\n") != std::string::npos; }));
  EXPECT_EQ(wide_to_utf8(app->status_line), "Stopped from the launcher.");
  EXPECT_TRUE(test::wait_for([&] { return kvl_test::process_ended(helper); }, kvl_test::kPromptly));
}

}  // namespace
}  // namespace kvl
