// Jobs started by the App, run on real kvl::Job workers: what each end
// status logs and shows, the stamp, the then-play decision, the options of a
// refused start, and the project a job's end is allowed to act on.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "app/job_follow_up.h"
#include "core/child_helpers.h"
#include "tests/app/app_fixture.h"
#include "tests/project/fetch_test_util.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;

std::vector<Task> one_step(int status) {
  return {Task{u"Step", [status](Job& job) {
                 job.log(u"working\n");
                 return status;
               }}};
}

TEST_F(AppTest, JobStatusesLogShowAndReport) {
  struct Case {
    int status;
    bool quiet;
    std::u16string line;
    bool dialog;
  };
  const Case cases[] = {
      {0, false, u"[launcher] done", false},
      {1, false, u"[launcher] failed (status 1); see the output above", true},
      {1, true, u"[launcher] failed (status 1); see the output above", false},
      {127, false, u"[launcher] failed (status 127); see the output above", true},
      {130, false, u"[launcher] cancelled", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    app = std::make_unique<App>();
    std::optional<int> reported;
    bool dialog_when_reported = false;
    JobOptions options;
    options.quiet = c.quiet;
    options.on_done = [&](int status) {
      reported = status;
      dialog_when_reported = app->overlay.page == OverlayPage::dialog;
    };
    app->start_job(one_step(c.status), std::move(options));
    EXPECT_TRUE(app->busy);
    EXPECT_TRUE(app->activity.details_shown);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(reported, c.status);
    EXPECT_TRUE(log_has(u"working"));
    EXPECT_TRUE(log_has(c.line));
    EXPECT_EQ(app->overlay.page == OverlayPage::dialog, c.dialog);
    // The caller's completion comes after the App's own reaction.
    EXPECT_EQ(dialog_when_reported, c.dialog);
    if (c.dialog) {
      EXPECT_EQ(app->overlay.title, u"The step did not finish");
    }
    EXPECT_FALSE(app->job_options.on_done);
  }
}

TEST_F(AppTest, MissingProgramEndsWith127AndCancelWith130) {
  std::optional<int> reported;
  JobOptions options;
  options.on_done = [&](int status) { reported = status; };
  app->start_job({Task{u"Run", [](Job& job) {
                    return job.run_process(u"/nonexistent/kvl-no-such-tool", {}, {});
                  }}},
                 std::move(options));
  ASSERT_TRUE(pump_until_idle());
  EXPECT_EQ(reported, 127);
  EXPECT_EQ(app->overlay.title, u"The step did not finish");

  // The main page's Cancel (id 2) cancels the running job.
  app->dismiss_overlay();
  reported.reset();
  std::atomic<bool> started{false};
  JobOptions waiting;
  waiting.on_done = [&](int status) { reported = status; };
  app->start_job({Task{u"Wait", [&started](Job& job) {
                    started = true;
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!job.is_cancelled() && std::chrono::steady_clock::now() < deadline) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    return 0;
                  }}},
                 std::move(waiting));
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  app->click(2);
  ASSERT_TRUE(pump_until_idle());
  EXPECT_EQ(reported, 130);
  EXPECT_TRUE(log_has(u"[launcher] cancelled"));
  EXPECT_EQ(app->overlay.page, OverlayPage::none);
}

TEST_F(AppTest, StepTitlesAndProgressReachActivityInOrder) {
  app->start_job({Task{u"First", [](Job& job) {
                    job.progress(40);
                    job.log(u"a\nb\n");
                    job.progress(0);
                    return 0;
                  }}},
                 {});
  ASSERT_TRUE(pump_until_idle());
  ASSERT_GE(app->activity.lines.size(), 3u);
  const std::size_t n = app->activity.lines.size();
  EXPECT_EQ(app->activity.lines[n - 3], u"a");
  EXPECT_EQ(app->activity.lines[n - 2], u"b");
  EXPECT_EQ(app->activity.lines[n - 1], u"[launcher] done");
  EXPECT_EQ(app->activity.progress, -1);
  EXPECT_TRUE(app->activity.step.empty());
  EXPECT_FALSE(app->activity.details_shown);

  app->set_progress(0);
  EXPECT_EQ(app->activity.progress, -1);
  app->set_progress(-5);
  EXPECT_EQ(app->activity.progress, -1);
  app->set_progress(55);
  EXPECT_EQ(app->activity.progress, 55);
}

TEST_F(AppTest, RefusedStartsDropTheirCompletion) {
  std::atomic<bool> release{false};
  int first = -1;
  bool second_called = false;
  JobOptions a;
  a.on_done = [&](int status) { first = status; };
  app->start_job({Task{u"Hold", [&release](Job&) {
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!release && std::chrono::steady_clock::now() < deadline) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    return 0;
                  }}},
                 std::move(a));
  JobOptions b;
  b.on_done = [&](int) { second_called = true; };
  app->start_job(one_step(0), std::move(b));
  release = true;
  ASSERT_TRUE(pump_until_idle());
  EXPECT_EQ(first, 0);
  EXPECT_FALSE(second_called);

  JobOptions c;
  c.on_done = [&](int) { second_called = true; };
  app->start_job({}, std::move(c));
  EXPECT_FALSE(app->busy);
  app->queue.run_all();
  EXPECT_FALSE(second_called);
}

TEST_F(AppTest, SuccessfulBuildStampsTheDiscModsCode) {
  const fs::path root = make_project("p", true, true);
  open_project(root);
  const fs::path stamp = root / "kazvel" / "build" / "mods-code.stamp";

  // No mods.code on the disc: an empty stamp.
  JobOptions options;
  options.stamp_mods = true;
  app->start_job(one_step(0), options);
  ASSERT_TRUE(pump_until_idle());
  ASSERT_TRUE(fs::is_regular_file(stamp));
  EXPECT_EQ(read_bytes(stamp), "");

  write_bytes(root / "kazvel" / "rom" / "disc" / "mods.code", "op 1 \xC3\xA9\n");
  app->start_job(one_step(0), options);
  ASSERT_TRUE(pump_until_idle());
  EXPECT_EQ(read_bytes(stamp), "op 1 \xC3\xA9\n");

  // The stamp is the list the build compiled: read when the build started,
  // not whatever the disc holds once it has ended.
  const fs::path code = root / "kazvel" / "rom" / "disc" / "mods.code";
  write_bytes(code, "op compiled\n");
  app->start_job({Task{u"Build", [code](Job&) {
                    write_bytes(code, "op chosen during the build\n");
                    return 0;
                  }}},
                 options);
  ASSERT_TRUE(pump_until_idle());
  EXPECT_EQ(read_bytes(stamp), "op compiled\n");
  write_bytes(code, "op 1 \xC3\xA9\n");
  app->start_job(one_step(0), options);
  ASSERT_TRUE(pump_until_idle());
  EXPECT_EQ(read_bytes(stamp), "op 1 \xC3\xA9\n");

  // A failed build leaves the stamp as it was.
  write_bytes(root / "kazvel" / "rom" / "disc" / "mods.code", "op 2\n");
  options.quiet = true;
  app->start_job(one_step(1), options);
  ASSERT_TRUE(pump_until_idle());
  EXPECT_EQ(read_bytes(stamp), "op 1 \xC3\xA9\n");
}

TEST(JobFollowUp, DecidesFromTheFreshStatus) {
  struct Case {
    bool then_play, stamp_mods, same_project, idle, matches, built, stale;
    FollowUp expected;
  };
  const Case cases[] = {
      {false, false, true, true, true, true, false, FollowUp::nothing},
      {true, false, true, true, true, true, false, FollowUp::play},
      {true, false, true, true, true, false, false, FollowUp::build},
      {true, false, true, true, true, true, true, FollowUp::build},
      {true, false, true, true, false, false, false, FollowUp::nothing},
      {true, true, true, true, true, true, false, FollowUp::play},
      // A build that ended well without a current game stops instead of
      // building again.
      {true, true, true, true, true, false, false, FollowUp::build_left_no_game},
      {true, true, true, true, true, true, true, FollowUp::build_left_no_game},
      // Another project, or another job already started: nothing.
      {true, false, false, true, true, true, false, FollowUp::nothing},
      {true, false, true, false, true, true, false, FollowUp::nothing},
  };
  for (const Case& c : cases) {
    JobOptions options;
    options.then_play = c.then_play;
    options.stamp_mods = c.stamp_mods;
    ProjectStatus status;
    status.dol_present = true;
    status.dol_matches = c.matches;
    status.built = c.built;
    status.mods_stale = c.stale;
    EXPECT_EQ(job_follow_up(options, c.same_project, c.idle, status), c.expected)
        << c.then_play << c.stamp_mods << c.same_project << c.idle << c.matches << c.built << c.stale;
  }
}

TEST_F(AppTest, BuildThatLeavesNoGameStopsWithADialog) {
  const fs::path root = make_project("p", true, false);
  open_project(root);
  JobOptions options;
  options.then_play = true;
  options.stamp_mods = true;
  options.quiet = true;
  app->start_job(one_step(0), options);
  const std::uint64_t serial = app->job_serial;
  ASSERT_TRUE(pump_until_idle());
  EXPECT_FALSE(app->busy);
  EXPECT_EQ(app->job_serial, serial);  // no second build started
  EXPECT_EQ(app->overlay.page, OverlayPage::dialog);
  EXPECT_EQ(app->overlay.title, u"The game was not built");
  const std::u16string exe = path_text(root / "kazvel" / "build" / "kazvel");
  EXPECT_NE(app->overlay.text.find(exe), std::u16string::npos);
}

TEST_F(AppTest, QuitAfterEndsTheLoopOnlyOnSuccess) {
  JobOptions options;
  options.quit_after = true;
  options.quiet = true;
  app->start_job(one_step(1), options);
  ASSERT_TRUE(pump_until_idle());
  EXPECT_FALSE(app->quit);
  app->start_job(one_step(0), options);
  ASSERT_TRUE(pump_until_idle());
  EXPECT_TRUE(app->quit);
}

TEST_F(AppTest, FolderDropWhileAJobRunsIsRefused) {
  const fs::path a = make_project("a", true, true);
  const fs::path b = make_project("b", true, true);
  open_project(a);
  std::atomic<bool> release{false};
  JobOptions options;
  options.stamp_mods = true;
  app->start_job({Task{u"Hold", [&release](Job&) {
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!release && std::chrono::steady_clock::now() < deadline) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    return 0;
                  }}},
                 options);
  app->on_drop(b);
  EXPECT_EQ(app->state.project->root, a);
  EXPECT_NE(app->status_line.find(u"job is running"), std::u16string::npos);
  EXPECT_TRUE(log_has(u"[launcher] not opening " + path_text(b) + u" while a job runs"));
  EXPECT_EQ(app->status_line, u"A job is running; drop the folder again once it has finished.");
  release = true;
  ASSERT_TRUE(pump_until_idle());
  EXPECT_EQ(app->status_line, u"");  // the refusal ended with the job

  // Agreeing to set a folder up after a job started meanwhile opens nothing.
  const fs::path home = temp / "home";
  write_bytes(home / "notes.txt", "mine\n");
  app->on_drop(home);
  ASSERT_TRUE(app->overlay.confirm);
  release = false;
  app->start_job({Task{u"Hold", [&release](Job&) {
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!release && std::chrono::steady_clock::now() < deadline) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    return 0;
                  }}},
                 options);
  app->click(61);
  EXPECT_EQ(app->state.project->root, a);
  EXPECT_FALSE(fs::exists(home / "kazvel"));
  EXPECT_TRUE(log_has(u"[launcher] not opening " + path_text(home) + u" while a job runs"));
  EXPECT_EQ(app->status_line, u"A job is running; open the folder again once it has finished.");
  release = true;
  ASSERT_TRUE(pump_until_idle());
  EXPECT_EQ(app->status_line, u"");
  EXPECT_TRUE(fs::exists(a / "kazvel" / "build" / "mods-code.stamp"));

  // Dropped once the job has ended, the folder opens.
  app->on_drop(b);
  EXPECT_EQ(app->state.project->root, b);
  EXPECT_TRUE(log_has(u"[launcher] project: " + path_text(b)));
}

TEST_F(AppTest, AJobsEndActsOnlyOnItsOwnProject) {
  const fs::path a = make_project("a", true, true);
  const fs::path b = make_project("b", true, false);
  open_project(a);
  std::atomic<bool> release{false};
  JobOptions options;
  options.stamp_mods = true;
  options.then_play = true;
  app->start_job({Task{u"Hold", [&release](Job&) {
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!release && std::chrono::steady_clock::now() < deadline) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    return 0;
                  }}},
                 options);
  // However the project changed meanwhile, the job's end leaves it alone.
  app->state.open_project(b, u"kazvel");
  release = true;
  ASSERT_TRUE(pump_until_idle());
  EXPECT_FALSE(fs::exists(a / "kazvel" / "build" / "mods-code.stamp"));
  EXPECT_FALSE(fs::exists(b / "kazvel" / "build" / "mods-code.stamp"));
  EXPECT_EQ(app->overlay.page, OverlayPage::none);
  EXPECT_TRUE(log_has(u"[launcher] done"));
}

TEST_F(AppTest, RefreshLeavesTheDiscsModFilesAloneWhileAJobRuns) {
  const fs::path root = make_project("p", true, true);
  open_project(root);
  const fs::path code = root / "kazvel" / "rom" / "disc" / "mods.code";
  // With nothing chosen, writing for play leaves no mods.code.
  write_bytes(code, "stale\n");
  app->refresh();
  EXPECT_FALSE(fs::exists(code));

  // A setup may be swapping the disc folder: neither the job's start, nor a
  // focus gain, nor a screen's refresh writes into it.
  write_bytes(code, "setup's\n");
  std::atomic<bool> release{false};
  app->start_job({Task{u"Hold", [&release](Job&) {
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!release && std::chrono::steady_clock::now() < deadline) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    return 0;
                  }}},
                 JobOptions{});
  SDL_Event focus;
  SDL_zero(focus);
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  app->handle_event(focus);
  app->host.refresh();
  EXPECT_EQ(read_bytes(code), "setup's\n");

  // The job's end refreshes and writes them.
  release = true;
  ASSERT_TRUE(pump_until_idle());
  EXPECT_FALSE(fs::exists(code));
}

TEST_F(AppTest, DestroyingTheAppEndsThePlayersQueryAndItsGame) {
  const fs::path root = make_project("p", true, true);
  open_project(root);
  const fs::path exe = root / "kazvel" / "build" / "kazvel";
  const fs::path pid_file = temp / "pid";
  write_bytes(exe, "#!/bin/sh\nsleep 60 &\necho $! > '" + (temp / "pid.part").string() + "'\nmv '" +
                       (temp / "pid.part").string() + "' '" + pid_file.string() + "'\nwait\n");
  fs::permissions(exe, fs::perms::owner_all);
  app->players.query_limit_ms = 60000;
  app->players.open();
  ASSERT_TRUE(kvl_test::wait_until([&] { return fs::exists(pid_file); }, std::chrono::seconds(30)));
  const int sleeper = std::atoi(read_bytes(pid_file).c_str());
  ASSERT_GT(sleeper, 0);

  const auto start = std::chrono::steady_clock::now();
  app.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kvl_test::kPromptly);
  EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::process_ended(sleeper); }, kvl_test::kPromptly));
}

// Two launchers on one package and one home folder: while one runs a job in
// the game folder, a setup pressed in the other is refused with what runs,
// and writes nothing; once the first is done, the folder is free again.
TEST_F(AppTest, OneJobAtATimeChangesAGameFolderAcrossLaunchers) {
  // No curl, so no cover fetch starts children meanwhile: a child being
  // started holds a copy of every descriptor, a released lock's too, until it
  // reaches its program, and this test asks for the lock at once after each
  // release.
  ToolPathScope no_tools({temp / "no-tools"});
  const fs::path root = make_project("p", true, false);
  open_project(root);
  const fs::path dol = root / "kazvel" / "rom" / "disc" / "sys" / "main.dol";
  const std::string dol_before = read_bytes(dol);
  write_bytes(temp / "image.iso", "not a disc");

  // The other launcher's job holds the folder as App::start_job holds it.
  GameFolderLock other;
  ASSERT_EQ(other.take(root / "kazvel", u"Extracting the disc…", nullptr), FileLock::Result::Taken);

  app->begin_setup(temp / "image.iso", false);
  EXPECT_FALSE(app->busy);
  EXPECT_EQ(app->overlay.title, u"The game folder is in use");
  EXPECT_NE(app->overlay.text.find(format(u"It runs: Extracting the disc… (process %u)", current_pid())),
            std::u16string::npos);
  EXPECT_TRUE(log_has(
      u"[launcher] Another launcher is already working in this game folder, so this job was not started."));
  EXPECT_EQ(read_bytes(dol), dol_before);

  other.release();
  app->dismiss_overlay();
  JobOptions next;
  next.game_folder = root / "kazvel";
  app->start_job(one_step(0), std::move(next));
  EXPECT_TRUE(app->busy);
  ASSERT_TRUE(pump_until_idle());
  EXPECT_TRUE(log_has(u"[launcher] done"));
  // Freed at the job's end: the other launcher may take it now.
  GameFolderLock after;
  EXPECT_EQ(after.take(root / "kazvel", u"Building the game…", nullptr), FileLock::Result::Taken);
}

// A job that follows the one before it on the same folder keeps the lock it
// holds: taking it again would drop it first, and a child being started in
// that instant would still hold the old descriptor and refuse the new job.
TEST_F(AppTest, AFollowingJobKeepsTheFoldersLock) {
  const fs::path root = make_project("p", true, false);
  open_project(root);
  std::atomic<int> ran{0};
  JobOptions first;
  first.game_folder = root / "kazvel";
  first.on_done = [&](int) {
    JobOptions next;
    next.game_folder = root / "kazvel";
    app->start_job({Task{u"Building the game…", [&ran](Job&) { return ++ran, 0; }}}, std::move(next));
  };
  // The first job's descriptor stays open in a child while the next job takes
  // the lock, as in a child that another thread is starting.
  pid_t holder = -1;
  app->start_job({Task{u"Extracting the disc…",
                       [&ran, &holder](Job&) {
                         holder = ::fork();
                         if (holder == 0) {
                           ::usleep(1000 * 1000);
                           ::_exit(0);
                         }
                         return ++ran, 0;
                       }}},
                 std::move(first));
  const bool idle = pump_until_idle();
  if (holder > 0) ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(idle);
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(app->overlay.title == u"The game folder is in use");
}

// A tool that prints one endless line, then more lines than the log keeps,
// while the UI thread does not look: the log holds the line's start with its
// mark and the newest lines, and its end is the job's true end.
TEST_F(AppTest, AFloodingToolLeavesABoundedTruthfulLog) {
  const std::u16string helper = kvl_test::child_path();
  app->start_job({Task{u"Compiling…", [helper](Job& job) {
                    const int code = job.run_process(helper, {u"long", u"3000000"}, {});
                    if (code != 0) return code;
                    for (int i = 1; i <= 6000; ++i) job.log(format(u"line %d\n", i));
                    return 0;
                  }}},
                 {});
  while (app->job.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(pump_until_idle());
  const auto& lines = app->activity.lines;
  ASSERT_EQ(lines.size(), ActivityLog::kMaxLines);
  EXPECT_EQ(lines[lines.size() - 2], u"line 6000");
  EXPECT_EQ(lines.back(), u"[launcher] done");
  EXPECT_EQ(lines.front(), u"line 2002");

  app->activity.clear();
  app->start_job({Task{u"Compiling…", [helper](Job& job) { return job.run_process(helper, {u"long", u"3000000"}, {}); }}},
                 {});
  ASSERT_TRUE(pump_until_idle());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::u16string(LineCutter::kLongestKept, u'x') +
                          format(u" \u2026 [%zu more bytes cut]", std::size_t{3000000} - LineCutter::kLongestKept));
  EXPECT_EQ(lines[1], u"[launcher] done");
}

}  // namespace
}  // namespace kvl::test
