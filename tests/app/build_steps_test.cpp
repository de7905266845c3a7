// The build job's steps with stand-ins for cmake, ninja and dtk first on the
// tool PATH: the step list for each state of the game folder, the command
// lines in order, config.yml, the configure arguments (the python test by
// whole path components), and the statuses of failures and a cancel.
#include "app/build_steps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "project/tools_package.h"
#include "tests/app/flow_test_util.h"
#include "tests/core/child_helpers.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Converts each label to UTF-8 so it can be compared with narrow string literals.
std::vector<std::string> labels(const std::vector<Task>& tasks) {
  std::vector<std::string> out;
  for (const Task& t : tasks) out.push_back(wide_to_utf8(t.label));
  return out;
}

struct BuildFixture : ::testing::Test {
  test::TempDir tmp;
  fs::path bin = tmp / "bin";
  fs::path root = tmp / "project";
  fs::path calls = tmp / "calls.txt";
  // Forty hex digits, the text form of a SHA-1; it is copied verbatim into config.yml's hash line.
  const std::u16string sha1 = u"0123456789abcdef0123456789abcdef01234567";

  void SetUp() override {
    fs::create_directories(bin);
    // A CMakeLists.txt in the game folder lets build_plan accept the project.
    test::write_bytes(root / "kazvel" / "CMakeLists.txt", "project(kazvel)\n");
    // Each stand-in appends one line: its name, its working folder, its arguments.
    for (const char* tool : {"cmake", "ninja", "dtk"}) put_tool(tool, "");
  }

  void put_tool(const std::string& name, const std::string& tail) {
    // The tail runs after both echoes, so a failing tail still leaves the greeting in the job's
    // lines. Rewriting a tool replaces its script.
    test::put_script(bin, name,
                     "echo \"" + name + " $PWD $*\" >> '" + calls.string() + "'\necho '" + name + " says hi'\n" + tail);
  }
  std::string call_log() { return test::read_bytes(calls); }

  BuildPlan plan() {
    Project project(root, u"kazvel");
    std::optional<BuildPlan> p = build_plan(project);
    // On failure, an empty plan is returned so the test fails on its expectations rather than
    // crashing on a missing value.
    EXPECT_TRUE(p.has_value());
    return p ? *p : BuildPlan{};
  }
};

TEST_F(BuildFixture, WithTheSymbolMapTwoStepsRunCmakeThenNinja) {
  test::write_bytes(root / "kazvel" / "analysis" / "symbols.txt", "sym\n");
  test::StandInPath path(bin);
  const BuildPlan p = plan();
  EXPECT_EQ(p.cmake, path_text(bin / "cmake"));
  EXPECT_FALSE(p.update_tools);
  EXPECT_EQ(labels(build_steps(p)), (std::vector<std::string>{"Configuring CMake…", "Compiling the game…"}));

  test::JobRun run = test::run_job(build_steps(p));
  ASSERT_EQ(run.status, 0) << run.lines;
  const std::string game = (root / "kazvel").string();
  const std::string build = (root / "kazvel" / "build").string();
  EXPECT_EQ(call_log(), "cmake " + root.string() + " -S " + game + " -B " + build +
                            " -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDFG_OPENXR=OFF\n"
                            "ninja " + root.string() + " -C " + build + "\n");
  // The job echoes each command with its whole path after "$ ", then the tool's output.
  EXPECT_EQ(run.lines, "$ " + (bin / "cmake").string() + " -S " + game + " -B " + build +
                           " -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDFG_OPENXR=OFF\ncmake says hi\n"
                           "$ " + (bin / "ninja").string() + " -C " + build + "\nninja says hi\n");
}

TEST_F(BuildFixture, WithoutTheSymbolMapDtkWritesItFromConfigYml) {
  // This dtk writes the map relative to its working folder, which the call log shows is the game
  // folder.
  put_tool("dtk", "mkdir -p analysis && echo sym > analysis/symbols.txt\n");
  test::StandInPath path(bin);
  BuildPlan p = plan();
  ASSERT_TRUE(p.read_symbols);
  EXPECT_EQ(p.dtk, path_text(bin / "dtk"));
  EXPECT_EQ(labels(build_steps(p)),
            (std::vector<std::string>{"Reading the disc's symbols…", "Configuring CMake…", "Compiling the game…"}));
  // The hash is set on the plan after it is made, and build_steps writes it into config.yml.
  p.dol_sha1 = sha1;

  test::JobRun run = test::run_job(build_steps(p));
  ASSERT_EQ(run.status, 0) << run.lines;
  const std::string game = (root / "kazvel").string();
  EXPECT_EQ(test::read_bytes(root / "kazvel" / "build" / "dtk" / "config.yml"),
            "object: \"rom/disc/sys/main.dol\"\nhash: 0123456789abcdef0123456789abcdef01234567\n"
            "symbols: \"analysis/symbols.txt\"\nsplits: \"build/dtk/splits.txt\"\n");
  EXPECT_EQ(call_log().substr(0, call_log().find('\n') + 1),
            "dtk " + game + " dol split build/dtk/config.yml build/dtk\n");
  // rfind(prefix, 0) == 0 tests "starts with"; dtk is echoed by its bare name, with arguments
  // relative to the game folder.
  EXPECT_EQ(run.lines.rfind("$ dtk dol split build/dtk/config.yml build/dtk\ndtk says hi\n$ ", 0), 0u) << run.lines;
  // The next build finds the map and leaves dtk out.
  EXPECT_FALSE(plan().read_symbols);
}

TEST_F(BuildFixture, MissingDtkIsFetchedFirstAndAFailedFetchEndsWith127) {
  fs::remove(bin / "dtk");
  test::StandInPath path(bin, "/usr/bin:/bin");
  BuildPlan p = plan();
  // bin no longer holds dtk, and none is found on this PATH, so the plan adds a fetch step.
  ASSERT_TRUE(p.dtk.empty());
  EXPECT_EQ(labels(build_steps(p)), (std::vector<std::string>{"Fetching dtk…", "Reading the disc's symbols…",
                                                               "Configuring CMake…", "Compiling the game…"}));
  const fs::path fetched = tmp / "fetched" / "dtk";
  test::put_script(fetched.parent_path(), "dtk", "mkdir -p analysis && echo sym > analysis/symbols.txt\n");
  // The fetch callback's log lines come before dtk's command, and the path it returns is the dtk
  // that runs next.
  p.fetch_dtk = [&](Job& job, std::u16string*) {
    job.log(u"fetched\n");
    return path_text(fetched);
  };
  test::JobRun ok = test::run_job(build_steps(p));
  EXPECT_EQ(ok.status, 0) << ok.lines;
  EXPECT_EQ(ok.lines.rfind("fetched\n$ dtk dol split", 0), 0u) << ok.lines;

  // Deleting the map and the log makes the next run need dtk again and start with an empty log.
  fs::remove(root / "kazvel" / "analysis" / "symbols.txt");
  fs::remove(calls);
  // An empty path with an error set means the fetch failed: the job ends with 127 and the error
  // appended to its message.
  p.fetch_dtk = [](Job&, std::u16string* error) {
    *error = u"no network";
    return std::u16string();
  };
  test::JobRun failed = test::run_job(build_steps(p));
  EXPECT_EQ(failed.status, 127);
  EXPECT_EQ(failed.lines, "[launcher] dtk was not found and could not be fetched: no network\n");
  EXPECT_EQ(call_log(), "");  // nothing after the fetch ran
}

TEST_F(BuildFixture, FailuresEndTheJobWithTheirStatus) {
  struct Row {
    const char* name;
    std::function<void(BuildPlan&)> change;
    int status;
    const char* line;
    const char* last_call;  // the last stand-in that ran; empty: none
  } rows[] = {
      {"cmake fails", [&](BuildPlan&) { put_tool("cmake", "exit 1\n"); }, 1, "cmake says hi\n", "cmake"},
      {"ninja fails", [&](BuildPlan&) { put_tool("ninja", "exit 2\n"); }, 2, "ninja says hi\n", "ninja"},
      {"cmake cannot start", [&](BuildPlan& p) { p.cmake = path_text(tmp / "gone" / "cmake"); }, 127, "cannot start", ""},
      {"dtk writes no map", [&](BuildPlan& p) { p.read_symbols = true; p.dtk = path_text(bin / "dtk"); }, 1,
       "[launcher] dtk wrote no symbol map\n", "dtk"},
      {"dtk fails", [&](BuildPlan& p) { put_tool("dtk", "exit 5\n"); p.read_symbols = true; p.dtk = path_text(bin / "dtk"); },
       5, "dtk says hi\n", "dtk"},
      {"config.yml cannot be written",
       [&](BuildPlan& p) {
         fs::create_directories(root / "kazvel" / "build" / "dtk" / "config.yml");
         p.read_symbols = true;
         p.dtk = path_text(bin / "dtk");
       },
       1, "[launcher] could not write ", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from the same state: no build folder, a map, fresh tools and no call log.
    fs::remove_all(root / "kazvel" / "build");
    test::write_bytes(root / "kazvel" / "analysis" / "symbols.txt", "sym\n");
    for (const char* tool : {"cmake", "ninja", "dtk"}) put_tool(tool, "");
    fs::remove(calls);
    test::StandInPath path(bin);
    BuildPlan p = plan();
    row.change(p);
    // Rows that force the dtk step also delete the map, so dtk must write it anew.
    if (p.read_symbols) fs::remove(root / "kazvel" / "analysis" / "symbols.txt");
    test::JobRun run = test::run_job(build_steps(p));
    EXPECT_EQ(run.status, row.status) << run.lines;
    EXPECT_NE(run.lines.find(row.line), std::string::npos) << run.lines;
    const std::string log = call_log();
    // Finds the start of the last logged line: searching from size-2 skips the final newline. For
    // "cmake a\nninja b\n" (16 chars), rfind('\n', 14) gives 7, so the last line starts at 8.
    const std::size_t last = log.rfind('\n', log.size() >= 2 ? log.size() - 2 : 0);
    EXPECT_EQ(log.substr(last == std::string::npos ? 0 : last + 1).rfind(row.last_call, 0), 0u) << log;
    if (!*row.last_call) {
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(BuildFixture, CancelDuringASlowNinjaEndsItsWholeTree) {
  test::write_bytes(root / "kazvel" / "analysis" / "symbols.txt", "sym\n");
  // ninja starts a background sleep, prints its PID, and waits for it, so cancelling must also
  // reach a grandchild.
  put_tool("ninja", "sleep 60 &\necho \"sleeper $!\"\nwait\n");
  test::StandInPath path(bin);
  int sleeper = 0;
  test::JobRun run = test::run_job(build_steps(plan()), [&](Job& job, test::JobRun& r, std::mutex& lock) {
    ASSERT_TRUE(test::wait_for([&] { return test::lines_of(r, lock).find("sleeper ") != std::string::npos; }));
    const std::string lines = test::lines_of(r, lock);
    // 8 is the length of "sleeper ".
    sleeper = std::atoi(lines.c_str() + lines.find("sleeper ") + 8);
    job.cancel();
  });
  // 130 is the status for a cancelled job.
  EXPECT_EQ(run.status, 130);
  // The background sleep ends too, so the cancel ended ninja's whole process tree.
  EXPECT_TRUE(test::wait_for([&] { return kvl_test::process_ended(sleeper); }, kvl_test::kPromptly));
}

TEST_F(BuildFixture, AnOlderToolsPackageGoesFirstAndNoCmakeMeansNoPlan) {
  test::write_bytes(root / "kazvel" / "analysis" / "symbols.txt", "sym\n");
  {
    test::StandInPath path(bin);
    BuildPlan p = plan();
    p.update_tools = true;
    const std::vector<std::string> names = labels(build_steps(p));
    // The tools package tasks come before the configure and compile steps, hence +2.
    ASSERT_EQ(names.size(), tools_package_tasks().size() + 2);
    EXPECT_EQ(names.back(), "Compiling the game…");
  }
  fs::remove(bin / "cmake");
  test::StandInPath path(bin, "/nonexistent-kvl");
  // With no cmake in bin or on this PATH, build_plan gives no plan at all.
  EXPECT_FALSE(build_plan(Project(root, u"kazvel")).has_value());
}

TEST(ConfigureArguments, PythonOnlyFromTheToolsFolderAndTheOptionalOnes) {
  const fs::path tools = "/opt/kvl/tools";
  const std::vector<std::u16string> head{u"-S", u"/p/g", u"-B", u"/p/g/build", u"-G", u"Ninja",
                                         u"-DCMAKE_BUILD_TYPE=RelWithDebInfo"};
  struct Row {
    const char* name;
    fs::path sdl2;
    std::u16string python;
    bool cl;
    std::vector<std::u16string> tail;
  } rows[] = {
      {"nothing found", {}, u"", false, {u"-DDFG_OPENXR=OFF"}},
      {"python in the tools folder", {}, u"/opt/kvl/tools/python/bin/python3", true,
       {u"-DPython3_EXECUTABLE=/opt/kvl/tools/python/bin/python3"}},
      {"python elsewhere", {}, u"/usr/bin/python3", true, {}},
      // A folder whose name merely begins with the tools folder's is not inside it.
      {"python in tools-old", {}, u"/opt/kvl/tools-old/python3", true, {}},
      {"python through a dot-dot", {}, u"/opt/kvl/tools/../other/python3", true, {}},
      {"all of them", "/opt/kvl/tools/sdl2", u"/opt/kvl/tools/python3", false,
       {u"-DDFG_SDL2_PREFIX=/opt/kvl/tools/sdl2", u"-DPython3_EXECUTABLE=/opt/kvl/tools/python3", u"-DDFG_OPENXR=OFF"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row expects the seven fixed arguments followed by its own optional tail.
    std::vector<std::u16string> want = head;
    want.insert(want.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(configure_arguments({"/p/g", "/p/g/build", row.sdl2, row.python, tools, row.cl}).texts(), want);
  }
  // With an empty tools folder, the python outside it adds nothing, so the list stays at the seven
  // fixed arguments.
  EXPECT_FALSE(configure_arguments({"/p/g", "/p/g/build", {}, u"/usr/bin/python3", fs::path(), true}).items.size() > 7);
}

TEST(PathIsInside, WholeComponents) {
  EXPECT_TRUE(path_is_inside("/a/tools/x", "/a/tools"));
  EXPECT_TRUE(path_is_inside("/a/tools/x", "/a/tools/"));
  // The b/.. pair is collapsed before comparing, so this path is inside tools.
  EXPECT_TRUE(path_is_inside("/a/tools/b/../x", "/a/tools"));
  EXPECT_FALSE(path_is_inside("/a/tools-old/x", "/a/tools"));
  EXPECT_FALSE(path_is_inside("/a/toolsx", "/a/tools"));
  // A folder is not inside itself.
  EXPECT_FALSE(path_is_inside("/a/tools", "/a/tools"));
  // After collapsing, /a/tools/../x is /a/x, which is outside tools.
  EXPECT_FALSE(path_is_inside("/a/tools/../x", "/a/tools"));
  EXPECT_FALSE(path_is_inside("/a/Tools/x", "/a/tools"));  // two folders on this file system
  // An empty folder contains nothing.
  EXPECT_FALSE(path_is_inside("/a/tools/x", ""));
}

}  // namespace
}  // namespace kvl
