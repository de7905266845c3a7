/*
 * Tests the launcher's command-line modes, mostly by running a copy of the built executable as a
 * child process and checking its exit code and its combined output. run_launcher starts the child
 * with a pipe and collects everything it prints, while a watchdog thread kills the child's process
 * group if it runs too long. place_launcher puts a copy of the executable in a folder of its own,
 * so the launcher looks for its package beside that copy. One test instead calls
 * run_command_line_mode directly, for arguments that must not be taken as a mode.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/command_line.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "../project/project_test_util.h"

namespace kvl {
namespace {

using test::file_bytes;
using test::ProjectTempDir;
using test::put_package;

// Holds the result of one launcher run; code stays -1 when the spawn fails, so a failed start
// never looks like a clean exit.
struct LauncherRun {
  int code = -1;
  std::string output;  // standard output and standard error together
};

// Runs a launcher executable; its whole process group is killed after 60 s.
LauncherRun run_launcher(const fs::path& exe, const ProcessArgs& args) {
  LauncherRun run;
  ChildProcess child;
  std::u16string error;
  if (!spawn_with_pipe(exe, args, {}, &child, &error)) {
    ADD_FAILURE() << wide_to_utf8(error);
    return run;
  }
  // The watchdog checks every 50 ms for up to 1200 rounds, which is 60 s. It sees done soon after
  // the child ends, so the join below is quick.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 1200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done) kill_group(child.group);
  });
  // The pipe is read to its end before waiting for the exit status, so a child that fills the pipe
  // is not left blocked while nobody reads it.
  read_pipe_lines(child.pipe, [&](const std::u16string& piece) { run.output += wide_to_utf8(piece); });
  run.code = wait_exit_status(child);
  // Setting done only after the exit status is known stops the watchdog. Joining it before
  // child.close() means kill_group never runs on a child that has already been closed.
  done = true;
  watchdog.join();
  child.close();
  return run;
}

// A copy of the built launcher in a folder of its own, so it looks for its
// package there.
fs::path place_launcher(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path exe = folder / fs::path(KVL_LAUNCHER_EXE).filename();
  // overwrite_existing lets a second placement into the same folder replace the earlier copy
  // instead of throwing.
  fs::copy_file(KVL_LAUNCHER_EXE, exe, fs::copy_options::overwrite_existing);
  return exe;
}

TEST(CommandLine, VersionPrintsTheVersionOnStandardOutput) {
  // The second argument list shows that extra arguments after --version do not change the output
  // or the exit code.
  for (const std::vector<std::u16string>& args :
       {std::vector<std::u16string>{u"--version"}, std::vector<std::u16string>{u"--version", u"more", u"args"}}) {
    std::string out;
    int code = -1;
    ASSERT_TRUE(run_capture(utf8_to_wide(KVL_LAUNCHER_EXE), args, &out, &code, 60000));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "1.7.2\n");
  }
}

TEST(CommandLine, OptionsRecognisedOnlyExactlyAsFirstArgument) {
  const std::vector<std::vector<std::string>> window_cases = {
      {"prog"},
      {"prog", "--VERSION"},
      {"prog", "x", "--version"},
      {"prog", "--make-project"},  // too few arguments
      {"prog", "--render"},
      {"prog", "--fetch-tools"},
      {"prog", "--fetch-dtk"},
      {"prog", "--Make-Project", "/tmp/x"},
      {"prog", "unknown", "more", "args"},
  };
  // Each list must give no value: a wrong-case option, an option that is not first, an option with
  // too few arguments, or an unknown word is not a command-line mode. shown joins the arguments so
  // a failure names the case.
  for (const auto& args : window_cases) {
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    EXPECT_FALSE(run_command_line_mode(args).has_value()) << shown;
  }
}

// Arguments are file names with their own bytes, and so is the launcher's own
// folder: a package unpacked under a name that is not UTF-8 finds dolforge
// beside it, and neither the project nor the picture goes to a changed name.
TEST(CommandLine, NamesThatAreNotUtf8StayAsGiven) {
  ProjectTempDir tmp;
  put_package(tmp / "pk\xe9g");
  const fs::path exe = place_launcher(tmp / "pk\xe9g");
  const fs::path root = tmp / "pr\xe9";
  const LauncherRun made = run_launcher(exe, {u"--make-project", root});
  EXPECT_EQ(made.code, 0) << made.output;
  EXPECT_TRUE(fs::is_regular_file(root / "kazvel" / "CMakeLists.txt"));
  EXPECT_FALSE(fs::exists(tmp / "pr\xef\xbf\xbd"));

  const fs::path picture = tmp / "caf\xe9.bmp";
  const LauncherRun drawn = run_launcher(exe, {u"--render", picture, u"main"});
  EXPECT_EQ(drawn.code, 0) << drawn.output;
  EXPECT_TRUE(fs::is_regular_file(picture));
  EXPECT_FALSE(fs::exists(tmp / "caf\xef\xbf\xbd.bmp"));
  EXPECT_FALSE(fs::exists(tmp / "pk\xef\xbf\xbdg"));
}

TEST(CommandLine, MakeProjectFromAPackagedLauncher) {
  ProjectTempDir tmp;
  put_package(tmp / "package");
  const fs::path exe = place_launcher(tmp / "package");
  const fs::path root = tmp / "games";
  // The second round runs over the folders the first round made and must also succeed with no
  // output.
  for (int round = 0; round < 2; ++round) {
    const LauncherRun run = run_launcher(exe, {u"--make-project", path_text(root)});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(run.output, "");
  }
  for (const char* game : {"kazvel", "kazvel2", "bdr3", "bdr4", "kazveleu"}) {
    EXPECT_TRUE(fs::is_regular_file(root / game / "CMakeLists.txt")) << game;
    EXPECT_TRUE(fs::is_regular_file(root / game / "recomp" / "special_calls.txt")) << game;
  }
  EXPECT_EQ(file_bytes(root / "dolforge" / "CMakeLists.txt"), "project(dolforge)\n");
  EXPECT_TRUE(fs::is_regular_file(root / "tools" / "extract_disc.py"));
  EXPECT_TRUE(fs::is_directory(root / "mods"));
}

TEST(CommandLine, MakeProjectWithoutPackagePrintsTheErrorAndFails) {
  ProjectTempDir tmp;
  const fs::path exe = place_launcher(tmp / "alone");
  const LauncherRun run = run_launcher(exe, {u"--make-project", path_text(tmp / "games")});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.output,
            "No dolforge folder and tools/extract_disc.py were found beside the launcher, so the game cannot be "
            "built. Unzip the whole package, not just the executable.\n");
  // The missing package is found before anything is written, so the target folder is never
  // created.
  EXPECT_FALSE(fs::exists(tmp / "games"));
}

TEST(CommandLine, MakeProjectOnAFolderInTheWay) {
  ProjectTempDir tmp;
  put_package(tmp / "package");
  const fs::path exe = place_launcher(tmp / "package");
  test::put_file(tmp / "games" / "bdr3", "a file");
  const LauncherRun run = run_launcher(exe, {u"--make-project", path_text(tmp / "games")});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.output, wide_to_utf8(path_text(tmp / "games" / "bdr3")) +
                            " is already there and is not a game folder. Choose an empty folder, or one the "
                            "launcher set up before.\n");
  // The game folders written before the one in the way are gone again.
  std::vector<std::string> left;
  // Only the blocking file may remain, and its bytes must be unchanged. Any game folder written
  // before the launcher reached it counts as a failure.
  for (const auto& entry : fs::directory_iterator(tmp / "games")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"bdr3"});
  EXPECT_EQ(file_bytes(tmp / "games" / "bdr3"), "a file");
}

}  // namespace
}  // namespace kvl
