/*
 * Drives kvl::Job and run_tasks_to_log. Job runs a list of labelled tasks on a thread of its own
 * and reports lines, step labels, progress and one final status through callbacks;
 * run_tasks_to_log writes the same reports to a file. Recorder turns every callback into a tagged
 * text event under a mutex and lets the test thread wait, with a time limit, for the status or for
 * a matching event. The cases check the status of each kind of end, the exact order of reports,
 * and cancellation reaching children and grandchildren, including ones in process groups of their
 * own and one that ignores SIGTERM. They also check that one Job serves several runs.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "child_helpers.h"
#include "core/job.h"
#include "core/process.h"
#include "core/text.h"
#include "scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using kvl_test::child_path;
using kvl_test::kPromptly;

// Records every callback of one run; the test thread waits for the status.
struct Recorder {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::u16string> events;
  // The value -1000 marks that no status has arrived, and wait_status returns it when the limit
  // passes first.
  int status = -1000;
  // Counts the done callbacks, so a test can check that each run reports its end exactly once.
  int done_calls = 0;

  void add(std::u16string e) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(std::move(e));
    changed.notify_all();
  }
  // Each callback is tagged as "line:", "step:" or "progress:", so a single events list keeps
  // their relative order.
  void start(kvl::Job& job, std::vector<kvl::Task> tasks) {
    job.start(
        std::move(tasks), [this](const std::u16string& l) { add(u"line:" + l); },
        [this](const std::u16string& s) { add(u"step:" + s); },
        [this](int p) { add(kvl::format(u"progress:%d", p)); },
        [this](int s) {
          std::lock_guard<std::mutex> g(lock);
          status = s;
          ++done_calls;
          changed.notify_all();
        });
  }
  int wait_status(std::chrono::milliseconds limit = 20s) {
    std::unique_lock<std::mutex> g(lock);
    // The result of wait_for is ignored: on a timeout status still holds -1000 and the caller's
    // comparison fails.
    changed.wait_for(g, limit, [&] { return done_calls > 0; });
    return status;
  }
  template <typename Pred>
  bool wait_event(Pred pred, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> g(lock);
    // pred is run over every event so far, so an event that arrived before the wait began still
    // counts.
    return changed.wait_for(g, limit, [&] {
      for (const auto& e : events) {
        if (pred(e)) return true;
      }
      return false;
    });
  }
};

// A task whose body only returns result, so a test can choose the step's status.
kvl::Task step(std::u16string label, int result) {
  return {std::move(label), [result](kvl::Job&) { return result; }};
}

// A task with an empty label that runs the helper child with args and returns whatever run_process
// gives.
kvl::Task child_step(std::vector<std::u16string> args) {
  return {u"", [args](kvl::Job& job) { return job.run_process(child_path(), args, {}); }};
}

TEST(Job, StatusOfEachKindOfEnd) {
  struct Case {
    const char* name;
    std::vector<kvl::Task> (*tasks)();
    // The status is the first non-zero step result, or the child's exit code, or a negative number
    // when the child crashes, or 127 when the program cannot be started; an empty list gives 0.
    int status;
  } cases[] = {
      {"empty list", [] { return std::vector<kvl::Task>{}; }, 0},
      {"all steps 0", [] { return std::vector<kvl::Task>{step(u"a", 0), step(u"b", 0)}; }, 0},
      {"failing step", [] { return std::vector<kvl::Task>{step(u"a", 5), step(u"never", 0)}; }, 5},
      {"child exit code", [] { return std::vector<kvl::Task>{child_step({u"exit", u"3"})}; }, 3},
      {"child crash", [] { return std::vector<kvl::Task>{child_step({u"crash"})}; }, -11},
      {"missing program",
       [] {
         return std::vector<kvl::Task>{
             {u"", [](kvl::Job& job) { return job.run_process(u"/nonexistent/tool", {}, {}); }}};
       },
       127},
  };
  for (const Case& c : cases) {
    kvl::Job job;
    Recorder r;
    r.start(job, c.tasks());
    EXPECT_EQ(r.wait_status(), c.status) << c.name;
    // The check that follows reads done_calls after stop and expects exactly one done report per
    // run.
    job.stop();
    EXPECT_EQ(r.done_calls, 1) << c.name;
    // A failing step ends the run, so the step labelled "never" must not be reported.
    for (const auto& e : r.events) EXPECT_NE(e, u"step:never") << c.name;
    ASSERT_GE(r.events.size(), 2u) << c.name;
    // Every run ends with progress 0 and the empty step label.
    EXPECT_EQ(r.events[r.events.size() - 2], u"progress:0") << c.name;
    EXPECT_EQ(r.events.back(), u"step:") << c.name;
    EXPECT_FALSE(job.is_running());
  }
}

TEST(Job, ReportsLinesLabelsAndTheStartFailure) {
  kvl::Job job;
  Recorder r;
  // The first task's empty label produces no "step:" event; only the named steps are announced.
  r.start(job, {{u"", [](kvl::Job& j) { j.log(u"[launcher] hi\n"); j.progress(40); return 0; }},
                {u"Build", [](kvl::Job& j) { return j.run_process(child_path(), {u"out", u"x\\r\\ny"}, {}); }},
                {u"Missing", [](kvl::Job& j) { return j.run_process(u"/nonexistent/tool", {}, {}); }}});
  EXPECT_EQ(r.wait_status(), 127);
  job.stop();
  // The closing progress:0 and empty step still follow a start failure, after its single "cannot
  // start" line.
  EXPECT_EQ(r.events, (std::vector<std::u16string>{
                          u"line:[launcher] hi\n", u"progress:40", u"step:Build", u"line:x\n", u"line:y\n",
                          u"step:Missing", u"line:cannot start /nonexistent/tool: No such file or directory\n",
                          u"progress:0", u"step:"}));
}

TEST(Job, CancelEndsTheChildAndItsGrandchildAtOnce) {
  kvl::Job job;
  Recorder r;
  int grandchild = 0;
  r.start(job, {child_step({u"grandchild", u"60"}), step(u"after", 0)});
  ASSERT_TRUE(r.wait_event([&](const std::u16string& e) {
    // substr(5) drops the "line:" tag; events that carry no pid leave grandchild at or below 0,
    // and the wait goes on.
    grandchild = kvl_test::grandchild_pid(e.substr(5));
    return grandchild > 0;
  }));
  EXPECT_FALSE(kvl_test::process_ended(grandchild));
  auto begin = std::chrono::steady_clock::now();
  job.cancel();
  EXPECT_EQ(r.wait_status(kPromptly), kvl::kJobCancelled);
  // The whole cancel, down to the delivered status, must take less than kPromptly.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kPromptly);
  EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(grandchild); }, kPromptly));
  job.stop();
  for (const auto& e : r.events) EXPECT_NE(e, u"step:after");
  // is_cancelled stays true after the run has ended and the job has been stopped.
  EXPECT_TRUE(job.is_cancelled());
}

// ninja runs every command in a process group of its own, out of reach of a
// kill of ninja's group; on SIGTERM it ends those groups itself. A stopped
// ninja (one that read the terminal from the background) is woken to do so.
TEST(Job, CancelReachesAGrandchildInAGroupOfItsOwn) {
  for (bool stopped : {false, true}) {
    kvl::Job job;
    Recorder r;
    int grandchild = 0;
    r.start(job, {child_step({u"ninja-like", u"60"})});
    ASSERT_TRUE(r.wait_event([&](const std::u16string& e) {
      grandchild = kvl_test::grandchild_pid(e.substr(5));
      return grandchild > 0;
    }));
    // The grandchild's group differs from the test's own, so a signal sent to a single group would
    // not reach both.
    EXPECT_NE(::getpgid(grandchild), ::getpgid(0));
    if (stopped) {
      // The grandchild's parent is the ninja-like child; SIGSTOP freezes it, so it can act on
      // SIGTERM only once it is woken.
      const int child = kvl_test::parent_pid(grandchild);
      ASSERT_GT(child, 1);
      ASSERT_EQ(::kill(child, SIGSTOP), 0);
    }
    auto begin = std::chrono::steady_clock::now();
    job.cancel();
    EXPECT_EQ(r.wait_status(kPromptly), kvl::kJobCancelled) << stopped;
    EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(grandchild); }, kPromptly)) << stopped;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kPromptly) << stopped;
    job.stop();
  }
}

TEST(Job, CancelEndsTheCommandsOfARealNinja) {
  const char* ninja = "/usr/bin/ninja";
  if (::access(ninja, X_OK) != 0) GTEST_SKIP() << "ninja is not installed";
  kvl::test::ScratchDir dir;
  // Each command notes its pid ($$$$ is the shell's $$), then becomes a sleeper.
  dir.write("build.ninja", "rule run\n  command = echo $$$$ > $out.pid && exec " KVL_TEST_CHILD
                           " sleep 60\nbuild a: run\nbuild b: run\n");
  kvl::Job job;
  Recorder r;
  // Two build outputs with -j2 let ninja run both commands at once, so two sleepers are alive when
  // the cancel comes.
  r.start(job, {{u"", [&](kvl::Job& j) { return j.run_process(u"/usr/bin/ninja", {u"-j2"}, dir.path()); }}});
  std::vector<int> commands;
  ASSERT_TRUE(kvl_test::wait_until(
      [&] {
        commands = {std::atoi(kvl::test::read_bytes(dir / "a.pid").c_str()),
                    std::atoi(kvl::test::read_bytes(dir / "b.pid").c_str())};
        // The loop waits until both pid files hold a positive number, which means both commands
        // have started.
        return commands[0] > 0 && commands[1] > 0;
      },
      10s));
  for (int pid : commands) EXPECT_EQ(::getpgid(pid), pid);  // out of reach of a kill of ninja's group
  auto begin = std::chrono::steady_clock::now();
  job.cancel();
  EXPECT_EQ(r.wait_status(kPromptly), kvl::kJobCancelled);
  for (int pid : commands) EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(pid); }, kPromptly));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kPromptly);
  // What ninja said on its way out still reaches the log.
  EXPECT_TRUE(r.wait_event([](const std::u16string& e) { return e.find(u"interrupted") != std::u16string::npos; }, 0s));
  job.stop();
}

TEST(Job, CancelKillsAChildThatIgnoresTermAfterTheGrace) {
  kvl::Job job;
  Recorder r;
  int pid = 0;
  r.start(job, {child_step({u"stubborn", u"60"})});
  ASSERT_TRUE(r.wait_event([&](const std::u16string& e) {
    // The stubborn child prints "pid N"; substr(9) drops the nine characters of "line:pid " and
    // leaves N.
    if (e.rfind(u"line:pid ", 0) == 0) pid = std::stoi(kvl::wide_to_utf8(e.substr(9)));
    return pid > 0;
  }));
  auto begin = std::chrono::steady_clock::now();
  job.cancel();
  // The status can come only after kEndGraceMs, so that time is added to kPromptly in the limit.
  EXPECT_EQ(r.wait_status(kvl::kEndGraceMs * 1ms + kPromptly), kvl::kJobCancelled);
  // About the grace alone; the margin is for loaded sanitizer runs, and the
  // child would sleep for a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kvl::kEndGraceMs * 1ms + kPromptly);
  EXPECT_TRUE(kvl_test::process_ended(pid));
  job.stop();
}

TEST(Job, ChildLeftRunningKeepsTheStepReadingUntilItEnds) {
  kvl::Job job;
  Recorder r;
  auto begin = std::chrono::steady_clock::now();
  r.start(job, {child_step({u"orphan", u"0.5"})});
  EXPECT_EQ(r.wait_status(), 0);
  // The step finishes only when the process the child left running ends, so status 0 arrives no
  // sooner than 400 ms after the start.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 400ms);
}

TEST(Job, CancelAfterTheLastStepStillGives130) {
  kvl::Job job;
  std::promise<void> at_progress, release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<int> done;
  // The progress callback blocks the job thread inside the closing progress report, after the last
  // step but before the done callback; null line and step callbacks are accepted.
  job.start({step(u"only", 0)}, nullptr, nullptr,
            [&, released](int) {
              at_progress.set_value();
              released.wait();
            },
            [&](int s) { done.set_value(s); });
  at_progress.get_future().wait();
  // Job already reports that it is not running here, although done has not yet been delivered.
  EXPECT_FALSE(job.is_running());
  // A cancel in this window still turns the final status into kJobCancelled rather than the step's
  // 0.
  job.cancel();
  release.set_value();
  EXPECT_EQ(done.get_future().get(), kvl::kJobCancelled);
}

TEST(Job, StartWhileRunningIsIgnoredAndOneJobServesManyRuns) {
  kvl::Job job;
  Recorder first;
  // The first run holds its step until the second start has been tried, so
  // it is surely still running then, however the threads are scheduled.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  first.start(job, {{u"", [released](kvl::Job&) {
                       released.wait();
                       return 0;
                     }}});
  bool second_called = false;
  // This start comes while the first run is held, so it is ignored: none of its callbacks may
  // fire, and its status of 9 never appears.
  job.start({step(u"second", 9)}, [&](const std::u16string&) { second_called = true; },
            [&](const std::u16string&) { second_called = true; }, [&](int) { second_called = true; },
            [&](int) { second_called = true; });
  release.set_value();
  EXPECT_EQ(first.wait_status(), 0);
  job.stop();
  EXPECT_FALSE(second_called);

  Recorder again;
  // The same Job, once stopped, runs a new list and reports that run's own status.
  again.start(job, {step(u"again", 4)});
  EXPECT_EQ(again.wait_status(), 4);
  EXPECT_FALSE(job.is_cancelled());  // cleared by the new start
}

TEST(RunTasksToLog, WritesTheExactLog) {
  std::string dir = (std::filesystem::temp_directory_path() / "kvl-joblog-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, giving a fresh folder for the log.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  std::filesystem::path log = std::filesystem::path(dir) / "fetch.log";

  int status = kvl::run_tasks_to_log(
      {{u"Fetching dtk\u2026", [](kvl::Job& j) { j.log(u"[launcher] one line\n"); return 0; }}}, log);
  EXPECT_EQ(status, 0);
  auto read = [&] {
    std::ifstream in(log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The log holds the label in UTF-8, each logged line as given, the closing progress as
  // "[launcher] 0%", and an empty line for the empty closing label.
  EXPECT_EQ(read(), "Fetching dtk\xE2\x80\xA6\n[launcher] one line\n[launcher] 0%\n\n");

  status = kvl::run_tasks_to_log({{u"Crash", [](kvl::Job& j) {
                                     j.progress(50);
                                     // When the first child's run gives 0, the second child
                                     // crashes, so the status expected is that crash's -11.
                                     return j.run_process(child_path(), {u"out", u"partial"}, {}) != 0
                                                ? 1
                                                : j.run_process(child_path(), {u"crash"}, {});
                                   }}},
                                  log);
  EXPECT_EQ(status, -11);
  // The second run's log replaces the first, because none of the first run's text remains.
  EXPECT_EQ(read(), "Crash\n[launcher] 50%\npartial\n[launcher] 0%\n\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
