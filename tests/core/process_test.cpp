#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child_helpers.h"
#include "core/process.h"
#include "core/text.h"

namespace {

using kvl_test::child_path;
using Pieces = std::vector<std::u16string>;

TEST(CommandLine, QuotesByTheWindowsRules) {
  struct Case {
    std::u16string arg, expected;
  } cases[] = {
      {u"abc", u"abc"},
      {u"a b", u"\"a b\""},
      {u"", u"\"\""},
      {u"C:\\Program Files\\", u"\"C:\\Program Files\\\\\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"x\\\\\"y", u"\"x\\\\\\\\\\\"y\""},
      {u"\\\\\\", u"\\\\\\"},
      {u"a\\b c", u"\"a\\b c\""},
      {u"tab\there", u"\"tab\there\""},
  };
  for (const Case& c : cases) EXPECT_EQ(kvl::quote_arg(c.arg), c.expected) << kvl::wide_to_utf8(c.arg);
  EXPECT_EQ(kvl::build_command_line(u"C:\\My Games\\game.exe", {u"--scale=2", u""}),
            u"\"C:\\My Games\\game.exe\" --scale=2 \"\"");
  EXPECT_EQ(kvl::build_command_line(u"/usr/bin/cmake", {}), u"/usr/bin/cmake");
}

Pieces cut(const std::vector<std::string>& chunks) {
  kvl::LineCutter cutter;
  Pieces out;
  auto add = [&](const std::u16string& p) { out.push_back(p); };
  for (const std::string& c : chunks) cutter.feed(c, add);
  cutter.finish(add);
  return out;
}

TEST(LineCutter, CutsAtLineFeedsAndDropsOneCarriageReturn) {
  EXPECT_EQ(cut({"a\r\nb\n\nc"}), (Pieces{u"a\n", u"b\n", u"\n", u"c\n"}));
  // The same bytes in any split give the same lines.
  EXPECT_EQ(cut({"a\r", "\nb", "\n", "\nc"}), (Pieces{u"a\n", u"b\n", u"\n", u"c\n"}));
  EXPECT_EQ(cut({"x\r\r\n", "end\r"}), (Pieces{u"x\r\n", u"end\r\n"}));
  EXPECT_EQ(cut({"\xC3\xA9t\xC3\xA9\n\xFF\n"}), (Pieces{u"\u00E9t\u00E9\n", u"\uFFFD\n"}));
  EXPECT_TRUE(cut({""}).empty());
}

// A line of any length costs at most kLongestKept bytes: its start is kept
// and the rest counted, in whatever pieces it arrives, whether it ends with a
// line feed or with the stream.
TEST(LineCutter, KeepsTheStartOfALongLineAndCountsTheRest) {
  constexpr size_t kKept = kvl::LineCutter::kLongestKept;
  const std::u16string start(kKept, u'x');
  const auto chunks = [](const std::string& bytes, size_t size) {
    std::vector<std::string> out;
    for (size_t at = 0; at < bytes.size(); at += size) out.push_back(bytes.substr(at, size));
    return out;
  };
  const std::string long_run(100000, 'x');
  for (size_t size : {size_t(1000), size_t(8192), long_run.size()}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(cut(chunks(long_run, size)),
              (Pieces{start + kvl::format(u" \u2026 [%zu more bytes cut]\n", long_run.size() - kKept)}));
    EXPECT_EQ(cut(chunks(long_run + "\r\nnext\n", size)),
              (Pieces{start + kvl::format(u" \u2026 [%zu more bytes cut]\n", long_run.size() - kKept), u"next\n"}));
  }
  // The carriage return before the line feed is not counted, wherever the pieces split.
  EXPECT_EQ(cut({long_run + "\r", "\n"}), cut({long_run + "\r\n"}));
  EXPECT_EQ(cut({long_run, "\r", "\n"}), cut({long_run + "\r\n"}));
  // Exactly the kept length: nothing cut.
  EXPECT_EQ(cut({std::string(kKept, 'x') + "\n"}), (Pieces{start + u"\n"}));
  // A character that the cut would split goes whole.
  const std::string accents = std::string(kKept - 1, 'a') + "\xC3\xA9" + "tail\n";
  EXPECT_EQ(cut(chunks(accents, 700)), (Pieces{std::u16string(kKept - 1, u'a') + u" \u2026 [6 more bytes cut]\n"}));
  // What the cutter holds meanwhile, not only what it hands on, stays
  // within the bound, and a line's end lets it all go.
  kvl::LineCutter cutter;
  Pieces out;
  auto add = [&](const std::u16string& p) { out.push_back(p); };
  for (const std::string& piece : chunks(long_run, 1000)) {
    cutter.feed(piece, add);
    ASSERT_LE(cutter.held_bytes(), kKept);
  }
  EXPECT_EQ(cutter.held_bytes(), kKept);
  cutter.feed("\n", add);
  EXPECT_EQ(cutter.held_bytes(), 0u);
  EXPECT_EQ(out, (Pieces{start + kvl::format(u" \u2026 [%zu more bytes cut]\n", long_run.size() - kKept)}));
}

// Runs the test child with a pipe and collects what it writes.
struct Ran {
  bool started = false;
  std::u16string error;
  Pieces pieces;
  int status = 0;
};

Ran run_child(const std::vector<std::u16string>& args, const std::filesystem::path& cwd = {},
              std::u16string program = child_path()) {
  Ran r;
  kvl::ChildProcess child;
  r.started = kvl::spawn_with_pipe(program, args, cwd, &child, &r.error);
  if (!r.started) {
    EXPECT_EQ(child.pid, 0);
    EXPECT_EQ(child.pipe, -1);
    return r;
  }
  EXPECT_EQ(child.group, child.pid);
  kvl::read_pipe_lines(child.pipe, [&](const std::u16string& p) { r.pieces.push_back(p); });
  r.status = kvl::wait_exit_status(child);
  child.close();
  return r;
}

TEST(SpawnWithPipe, PassesArgumentsUnchangedAndReadsBothStreams) {
  Ran r = run_child({u"echo", u"a b", u"", u"say \"hi\"", u"\u00E9\U0001F600", u"\\\\"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.pieces, (Pieces{u"a b\n", u"\n", u"say \"hi\"\n", u"\u00E9\U0001F600\n", u"\\\\\n"}));
  EXPECT_EQ(r.status, 0);

  EXPECT_EQ(run_child({u"stderr", u"oops"}).pieces, (Pieces{u"oops\n"}));
  EXPECT_EQ(run_child({u"out", u"one\\r\\ntwo\\r\\n"}).pieces, (Pieces{u"one\n", u"two\n"}));
  EXPECT_EQ(run_child({u"out", u"no line feed"}).pieces, (Pieces{u"no line feed\n"}));
  const Pieces long_line = run_child({u"long", u"100000"}).pieces;
  ASSERT_EQ(long_line.size(), 1u);
  EXPECT_EQ(long_line[0].size(), kvl::LineCutter::kLongestKept + std::u16string(u" \u2026 [97952 more bytes cut]\n").size());
}

// A path reaches the child with its own bytes, alone or after an option,
// even where they are not UTF-8 (text would have turned 0xE9 into EF BF BD).
TEST(SpawnWithPipe, PathArgumentsKeepTheirBytes) {
  const std::filesystem::path latin = "/discs/caf\xe9.rvz";
  std::string output;
  int code = -1;
  ASSERT_TRUE(kvl::run_capture(child_path(), {u"echo", latin, kvl::ProcessArg(u"--controls=", latin), u"\u00E9"},
                               &output, &code, 20000));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output, "/discs/caf\xe9.rvz\n--controls=/discs/caf\xe9.rvz\n\xc3\xa9\n");
}

TEST(SpawnWithPipe, ExitStatuses) {
  struct Case {
    std::vector<std::u16string> args;
    int status;
  } cases[] = {
      {{u"exit", u"0"}, 0}, {{u"exit", u"3"}, 3}, {{u"exit", u"255"}, 255}, {{u"crash"}, -11},
  };
  for (const Case& c : cases) EXPECT_EQ(run_child(c.args).status, c.status) << kvl::wide_to_utf8(c.args[0]);
}

TEST(SpawnWithPipe, ChildGetsNullInputOwnGroupAndOnlyThreeDescriptors) {
  // A descriptor the test leaves inheritable must still not reach the child.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  Ran fds = run_child({u"fds"});
  ::close(leaked);
  EXPECT_EQ(fds.pieces, (Pieces{u"0\n", u"1\n", u"2\n"}));

  EXPECT_EQ(run_child({u"stdin"}).pieces, (Pieces{u"stdin 0\n"}));

  Ran ids = run_child({u"pgid"});
  ASSERT_EQ(ids.pieces.size(), 1u);
  std::vector<std::u16string> words = kvl::split(kvl::trim(ids.pieces[0]), u' ');
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], words[1]);  // leads its own group
  EXPECT_EQ(words[2], kvl::utf8_to_wide(std::to_string(::getsid(0))));
}

TEST(SpawnWithPipe, WorkingFolderAndEnvironmentProvider) {
  EXPECT_EQ(run_child({u"cwd"}, "/usr").pieces, (Pieces{u"/usr\n"}));

  kvl::set_child_environment_provider([] { return std::vector<std::string>{"KVL_ONLY=yes", "PATH=/nowhere"}; });
  Ran env = run_child({u"env", u"KVL_ONLY"});
  Ran home = run_child({u"env", u"HOME"});
  kvl::set_child_environment_provider(nullptr);
  EXPECT_EQ(env.pieces, (Pieces{u"yes\n"}));
  EXPECT_EQ(home.pieces, (Pieces{u"(unset)\n"}));
  ::setenv("KVL_OWN_VAR", "own", 1);
  EXPECT_EQ(run_child({u"env", u"KVL_OWN_VAR"}).pieces, (Pieces{u"own\n"}));
  ::unsetenv("KVL_OWN_VAR");
}

TEST(SpawnWithPipe, MissingProgramOrFolderGivesTheSystemsReason) {
  Ran r = run_child({}, {}, u"/nonexistent/kvl-tool");
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, u"cannot start /nonexistent/kvl-tool: No such file or directory");
  // Never searched for on the PATH.
  EXPECT_FALSE(run_child({}, {}, u"sh").started);
  EXPECT_FALSE(run_child({u"cwd"}, "/nonexistent-folder").started);

  std::u16string error;
  EXPECT_FALSE(kvl::spawn_detached(u"/nonexistent/kvl-tool", {}, &error));
  EXPECT_EQ(error, u"cannot start /nonexistent/kvl-tool: No such file or directory");
}

TEST(RunCapture, CollectsStandardOutputOnly) {
  std::string out = "old";
  int code = -5;
  ASSERT_TRUE(kvl::run_capture(child_path(), {u"stderr", u"noise"}, &out, &code));
  EXPECT_EQ(out, "");
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(kvl::run_capture(child_path(), {u"out", u"a\\r\\nb"}, &out, &code));
  EXPECT_EQ(out, "a\r\nb");
  ASSERT_TRUE(kvl::run_capture(child_path(), {u"exit", u"7"}, nullptr, &code));
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(kvl::run_capture(child_path(), {u"exit", u"0"}, nullptr, nullptr));

  out = "kept";
  code = 42;
  EXPECT_FALSE(kvl::run_capture(u"/nonexistent/curl", {}, &out, &code));
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(code, 42);
}

TEST(RunCapture, TimeLimitKillsTheWholeGroup) {
  // The limit has to outlast the child's start and its first line, which on
  // a busy two-core machine running a sanitizer build has taken more than
  // 300 ms. The children would sleep for 30 s, so a limit that is not kept
  // still fails; the two runs share the wait.
  constexpr std::chrono::milliseconds kLimit{3000};
  struct Run {
    const char16_t* mode = nullptr;
    std::string out;
    int code = 0;
    bool timed_out = false;
    std::chrono::steady_clock::duration took{};
  };
  // A child with a grandchild, and a child that closes its output and runs on.
  Run runs[2];
  runs[0].mode = u"grandchild";
  runs[1].mode = u"quiet";
  auto run = [&](Run& r) {
    const auto begin = std::chrono::steady_clock::now();
    if (!kvl::run_capture(child_path(), {r.mode, u"30"}, &r.out, &r.code, int(kLimit.count()), &r.timed_out)) {
      r.code = -1;
    }
    r.took = std::chrono::steady_clock::now() - begin;
  };
  std::thread second([&] { run(runs[1]); });
  run(runs[0]);
  second.join();
  for (const Run& r : runs) {
    SCOPED_TRACE(kvl::wide_to_utf8(r.mode));
    EXPECT_GE(r.took, kLimit);
    EXPECT_LT(r.took, kLimit + kvl_test::kPromptly);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.code, 1);
  }
  const int grandchild = kvl_test::grandchild_pid(kvl::utf8_to_wide(runs[0].out.substr(0, runs[0].out.find('\n'))));
  ASSERT_GT(grandchild, 0) << runs[0].out;
  EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(grandchild); }, kvl_test::kPromptly));
  ASSERT_EQ(runs[1].out.rfind("pid ", 0), 0u) << runs[1].out;
  EXPECT_TRUE(kvl_test::process_ended(std::atoi(runs[1].out.c_str() + 4)));

  // A quick child under a limit is not touched.
  std::string out;
  int code = 0;
  bool timed_out = true;
  ASSERT_TRUE(kvl::run_capture(child_path(), {u"exit", u"4"}, &out, &code, 10000, &timed_out));
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(code, 4);
}

// The pid of this program's child that runs the test child with exactly these
// arguments, or 0.
int own_child_running(const std::vector<std::string>& args) {
  std::string expected = KVL_TEST_CHILD + std::string(1, '\0');
  for (const std::string& a : args) expected += a + '\0';
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (kvl_test::parent_pid(std::atoi(name.c_str())) != ::getpid()) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(cmdline), {}) == expected) return std::atoi(name.c_str());
  }
  return 0;
}

// A child of `pid`, or 0 when it has none.
int child_of(int pid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (kvl_test::parent_pid(std::atoi(name.c_str())) == pid) return std::atoi(name.c_str());
  }
  return 0;
}

// The process's state letter from /proc ('S' while it sleeps), or 0.
char state_of(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

TEST(RunCapture, StopFlagEndsTheWholeGroup) {
  // With and without a time limit: the flag alone must end the run.
  for (int limit : {0, 60000}) {
    std::atomic<bool> stop{false};
    std::string out;
    int code = 0;
    bool timed_out = false;
    // The flag is raised once the child has started its grandchild and sleeps,
    // so its "grandchild PID" line has been written however slow the machine.
    std::chrono::steady_clock::time_point raised;
    std::thread stopper([&] {
      kvl_test::wait_until(
          [] {
            const int child = own_child_running({"grandchild", "30"});
            return child > 0 && child_of(child) > 0 && state_of(child) == 'S';
          },
          kvl_test::kPromptly);
      raised = std::chrono::steady_clock::now();
      stop = true;
    });
    ASSERT_TRUE(kvl::run_capture(child_path(), {u"grandchild", u"30"}, &out, &code, limit, &timed_out, &stop));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - raised, kvl_test::kPromptly) << limit;
    EXPECT_TRUE(timed_out);
    EXPECT_EQ(code, 1);
    int grandchild = kvl_test::grandchild_pid(kvl::utf8_to_wide(out.substr(0, out.find('\n'))));
    ASSERT_GT(grandchild, 0) << out;
    EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(grandchild); }, kvl_test::kPromptly));
  }
  // A flag that stays false leaves a quick child alone.
  std::atomic<bool> stop{false};
  std::string out;
  int code = 0;
  bool timed_out = true;
  ASSERT_TRUE(kvl::run_capture(child_path(), {u"out", u"done"}, &out, &code, 0, &timed_out, &stop));
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "done");
}

// While it lives, this test process is where the orphans of the processes
// it forks go (a child subreaper): a tree whose launcher it killed stays its
// own, unreaped until it reaps it, so no pid it signals can belong to
// someone else by then.
struct AdoptOrphans {
  AdoptOrphans() : adopting(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {}
  ~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  AdoptOrphans(const AdoptOrphans&) = delete;
  AdoptOrphans& operator=(const AdoptOrphans&) = delete;
  const bool adopting;
};

// Kills the group and reaps every process of it, all of them this process's
// children once their parents are gone.
void end_and_reap_group(int group) {
  ::kill(-group, SIGKILL);
  siginfo_t info{};
  while (::waitid(P_PGID, id_t(group), &info, WEXITED) == 0) {
  }
}

// A launcher killed outright (a forked copy of this test here, which starts
// the child and is then sent SIGKILL) takes the trees of its own work with
// it: a child that ends on SIGTERM after ending its own command's group as
// ninja does, and one that ignores SIGTERM. The game's tree runs on.
TEST(SpawnWithPipe, TreeEndsWithALauncherKilledOutright) {
  AdoptOrphans adopt;
  ASSERT_TRUE(adopt.adopting);
  struct Case {
    const char16_t* mode;
    kvl::ChildLife life;
    bool ends;
  } cases[] = {
      {u"ninja-like", kvl::ChildLife::ends_with_launcher, true},
      {u"stubborn", kvl::ChildLife::ends_with_launcher, true},
      {u"ninja-like", kvl::ChildLife::outlives_launcher, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kvl::wide_to_utf8(c.mode) + (c.ends ? " guarded" : " outliving"));
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
      // The launcher's side: start the child, pass on its pid and its first
      // line, then wait to be killed.
      ::close(report[0]);
      kvl::ChildProcess child;
      std::u16string error;
      if (!kvl::spawn_with_pipe(child_path(), {c.mode, u"60"}, {}, &child, &error, c.life)) ::_exit(1);
      std::string line = std::to_string(child.pid) + " ";
      char byte = 0;
      while (byte != '\n' && ::read(child.pipe, &byte, 1) == 1) line.push_back(byte);
      if (::write(report[1], line.data(), line.size()) != ssize_t(line.size())) ::_exit(2);
      for (;;) ::pause();
    }
    ::close(report[1]);
    std::string line;
    pollfd p{report[0], POLLIN, 0};
    char buffer[256];
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) == 1) {
      const ssize_t n = ::read(report[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, size_t(n));
    }
    ::close(report[0]);
    ::kill(launcher, SIGKILL);
    ::waitpid(launcher, nullptr, 0);

    // "PID grandchild PID" or "PID pid PID".
    const int child = std::atoi(line.c_str());
    const size_t last_space = line.rfind(' ');
    const int second = last_space == std::string::npos ? 0 : std::atoi(line.c_str() + last_space + 1);
    ASSERT_GT(child, 0) << line;
    ASSERT_GT(second, 0) << line;
    const int grandchild = second == child ? 0 : second;
    auto tree_ended = [&] {
      return kvl_test::process_ended(child) && (grandchild == 0 || kvl_test::process_ended(grandchild));
    };
    if (c.ends) {
      EXPECT_TRUE(kvl_test::wait_until(tree_ended, kvl_test::kPromptly)) << line;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * kvl::kEndGraceMs));
      EXPECT_FALSE(kvl_test::process_ended(child));
      EXPECT_FALSE(kvl_test::process_ended(grandchild));
    }
    // Whatever is left is this test's to end: the child (and with it its
    // guard) came to this process when the launcher died, and the grandchild
    // comes to it when the child is reaped.
    EXPECT_EQ(kvl_test::parent_pid(child), ::getpid());
    end_and_reap_group(child);
    if (grandchild) end_and_reap_group(grandchild);
  }
}

TEST(SpawnDetached, ReturnsAtOnceWhileTheChildRuns) {
  auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(kvl::spawn_detached(child_path(), {u"sleep", u"60"}));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kvl_test::kPromptly);
  int pid = 0;
  ASSERT_TRUE(
      kvl_test::wait_until([&] { return (pid = own_child_running({"sleep", "60"})) > 0; }, kvl_test::kPromptly));
  // The test leaves nothing behind; the launcher's own reaper collects it.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(pid); }, kvl_test::kPromptly));
}

}  // namespace
