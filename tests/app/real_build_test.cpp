// The build job's steps with the real cmake, ninja and g++ on the test
// package: the game comes out where the launcher looks for it and takes the
// command line the launcher gives it.
#include "app/build_steps.h"
#include "app/game_command.h"

#include <gtest/gtest.h>

#include "core/process.h"
#include "tests/app/flow_test_util.h"
#include "tests/app/test_package.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

TEST(RealBuild, TestPackageBuildsAGameThatTakesItsCommandLine) {
  if (find_tool(u"cmake").empty() || find_tool(u"ninja").empty() || find_tool(u"g++").empty())
    GTEST_SKIP() << "cmake, ninja or g++ missing";
  test::TempDir tmp;
  test::put_game_package(tmp / "package");
  std::string error;
  ASSERT_TRUE(test::make_test_project(tmp / "package", tmp / "root", std::string(40, 'a'), &error)) << error;
  Project project(tmp / "root", u"kazvel");
  test::write_bytes(project.symbols_path(), "sym\n");
  std::optional<BuildPlan> plan = build_plan(project);
  ASSERT_TRUE(plan);
  test::JobRun run = test::run_job(build_steps(*plan));
  ASSERT_EQ(run.status, 0) << run.lines;
  ASSERT_TRUE(fs::is_regular_file(project.game_exe_path())) << run.lines;

  test::EnvGuard env;
  env.set("KVL_TEST_GAME_EXIT", "0");
  Settings settings;
  std::string out;
  int code = -1;
  ASSERT_TRUE(run_capture(project.game_exe_path(), game_arguments(settings, {}, project.controls_path()),
                          &out, &code, 30000));
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("game GKVEQZ started\narg --scale=2\narg --players=4\narg --controls="), std::string::npos) << out;
}

}  // namespace
}  // namespace kvl
