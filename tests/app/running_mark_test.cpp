// The real launcher, started as a player starts it and left running: an
// update of its install, applied from another process, holds back because
// that launcher runs. Only the real start-up can show that it still marks
// itself where the update looks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/launcher_marks.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/fetch_test_util.h"
#include "settings/update_install.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "tests/app/launcher_child.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

TEST(RunningMark, AnUpdateHoldsBackWhileARealLauncherRuns) {
  test::TempDir temp;
  // A copy in an install of its own: its marks are this test's alone.
  const fs::path install = temp / "install", exe = install / fs::path(KVL_LAUNCHER_EXE).filename();
  fs::create_directories(install);
  std::error_code ec;
  fs::create_hard_link(KVL_LAUNCHER_EXE, exe, ec);
  if (ec) fs::copy_file(KVL_LAUNCHER_EXE, exe);
  fs::create_directories(temp / "tmp");
  test::put_script(temp / "bin" / "curl", "#!/bin/sh\nexit 7\n");  // no update check or box art leaves the machine

  test::EnvGuard env;
  env.set("SDL_VIDEODRIVER", "dummy");
  env.set("APPDATA", (temp / "appdata").string());
  env.set("TMPDIR", (temp / "tmp").string());  // its private staging folder and update lock
  const char* path = std::getenv("PATH");
  env.set("PATH", (temp / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  env.set("ASAN_OPTIONS", "detect_leaks=0");
  const fs::path errors = temp / "errors.txt";
  const fs::path lock = temp / "tmp" / ("kazvel-launcher-" + std::to_string(::geteuid())) / "KazvelLauncher-update.lock";
  test::LauncherChild launcher;
  ASSERT_TRUE(launcher.start(errors.string(), exe.string()));

  // The start-up marks the launcher before it looks at the update lock,
  // which it makes when missing: once the lock is there, so is the mark.
  const fs::path marks = launcher_marks_dir(install);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!fs::exists(lock) && Clock::now() < deadline && ::kill(launcher.pid(), 0) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(lock)) << test::read_bytes(errors);

  // The apply step as the update job runs it in another launcher. No sh is
  // where the script would be taken from, so an update that wrongly goes on
  // starts nothing.
  UpdatePaths paths;
  paths.install = install;
  paths.work = temp / "work";
  paths.exe_name = u"KazvelLauncher";
  paths.launcher = module_path();
  paths.pid = current_pid();
  paths.lock = lock;
  paths.running = marks;
  paths.script_tools = (temp / "no-sh").string();
  test::put_file(paths.work / "1.8.0" / "unpacked" / "KazvelLauncher-1.8.0" / "KazvelLauncher", "new");
  auto held_back = std::make_shared<std::u16string>();
  std::vector<Task> tasks = update_tasks({u"1.8.0", u"", u"https://e.invalid/a.tar.xz", u"a.tar.xz"},
                                         {std::u16string(64, u'0'), u""}, paths, nullptr, held_back);
  const test::LogRun run = test::run_to_log({std::move(tasks[2])}, temp / "log");
  EXPECT_EQ(run.status, 1) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[update] another launcher of this install is running: process " +
                                 std::to_string(launcher.pid()) + "\n"));
  EXPECT_EQ(wide_to_utf8(held_back->substr(0, held_back->find(u'\n'))),
            "Another launcher of this install is running, so the update was not installed: it would replace the "
            "files that launcher runs on.");

  // It ran all along, and ends in order.
  launcher.signal(SIGTERM);
  const std::optional<int> status = launcher.wait_for_end(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the launcher";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n"
                                                                << test::read_bytes(errors);
}

}  // namespace
}  // namespace kvl
