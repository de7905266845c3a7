// The game folder's lock outside the jobs: Play and the runtime files' rewrite
// wait for another launcher's job, a share without locks still sets up,
// builds and plays, and what a killed extraction left goes once the folder is
// free.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <string>

#include "core/file_lock.h"
#include "project/disc_retry.h"
#include "tests/app/app_fixture.h"
#include "tests/app/app_flow_util.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;

// A built game that runs until it is stopped.
void put_running_game(const fs::path& root) {
  const fs::path exe = root / "kazvel" / "build" / "kazvel";
  write_bytes(exe, "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(exe, fs::perms::owner_all);
}

// Another launcher's build holds the folder: Play is refused as its jobs
// are, with what runs, and neither Play nor a refresh rewrites the disc's
// mod files meanwhile. Once the folder is free the game starts, and the
// folder is not kept while it runs.
TEST_F(AppTest, PlayAndTheModFilesWaitForAnotherLaunchersJob) {
  const fs::path root = make_project("p", true, true);
  put_running_game(root);
  open_project(root);
  ASSERT_TRUE(app->state.status.built);
  const fs::path code = root / "kazvel" / "rom" / "disc" / "mods.code";
  // With nothing chosen, writing for play would remove it.
  write_bytes(code, "the other launcher's\n");

  GameFolderLock other;
  ASSERT_EQ(other.take(root / "kazvel", u"Building the game…", nullptr), FileLock::Result::Taken);
  app->refresh();
  EXPECT_EQ(read_bytes(code), "the other launcher's\n");
  app->play();
  EXPECT_FALSE(app->game.is_running());
  EXPECT_EQ(app->overlay.title, u"The game folder is in use");
  EXPECT_NE(app->overlay.text.find(format(u"It runs: Building the game… (process %u)", current_pid())),
            std::u16string::npos);
  EXPECT_TRUE(log_has(
      u"[launcher] Another launcher is already working in this game folder, so this job was not started."));
  EXPECT_EQ(read_bytes(code), "the other launcher's\n");

  other.release();
  app->dismiss_overlay();
  app->play();
  EXPECT_TRUE(app->game.is_running());
  EXPECT_FALSE(fs::exists(code));
  GameFolderLock next;
  EXPECT_EQ(next.take(root / "kazvel", u"Building the game…", nullptr), FileLock::Result::Taken);
  next.release();
  app->game.stop();
}

// Through the removal seam: removes for real, notes the thread, and waits
// until the test lets it go or the job is cancelled.
struct HeldRemoval {
  std::atomic<bool> go{false};
  std::atomic<bool> on_ui_thread{false};
  std::atomic<int> calls{0};
  const std::atomic<bool>* cancelled = nullptr;
  std::thread::id ui = std::this_thread::get_id();
  RetryFileOps ops;
  HeldRemoval() {
    ops.remove_all = [this](const fs::path& p) {
      ++calls;
      if (std::this_thread::get_id() == ui) on_ui_thread = true;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!go && !(cancelled && *cancelled) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Cancelled: as a removal a kill cut short.
      if (!go) return std::make_error_code(std::errc::io_error);
      std::error_code ec;
      fs::remove_all(p, ec);
      return ec;
    };
    set_retry_file_ops(&ops);
  }
  ~HeldRemoval() { set_retry_file_ops(nullptr); }
};

// A kill between the renames of a disc swap left the previous disc aside and
// a new tree beside it. While another launcher's job holds the folder nothing
// is touched; once it is free the disc is back before the refresh returns,
// and the rest is removed off the UI thread by a job of its own, which holds
// the folder until it ends. What an extraction leaves later goes before the
// next job's first step.
TEST_F(AppTest, WhatAKilledExtractionLeftGoesOnceTheFolderIsFree) {
  const fs::path root = make_project("p", true, true);
  const fs::path rom = root / "kazvel" / "rom";
  const std::string dol = read_bytes(rom / "disc" / "sys" / "main.dol");
  fs::rename(rom / "disc", rom / "disc.old");
  write_bytes(rom / "disc.new" / "sys" / "main.dol", "a new disc");
  {
    GameFolderLock other;
    ASSERT_EQ(other.take(root / "kazvel", u"Extracting the disc…", nullptr), FileLock::Result::Taken);
    open_project(root);
    EXPECT_TRUE(fs::exists(rom / "disc.old"));
    EXPECT_TRUE(fs::exists(rom / "disc.new"));
    EXPECT_FALSE(app->state.status.dol_matches);
  }
  {
    HeldRemoval removal;
    app->refresh();
    EXPECT_EQ(read_bytes(rom / "disc" / "sys" / "main.dol"), dol);
    EXPECT_FALSE(fs::exists(rom / "disc.old"));
    EXPECT_FALSE(fs::exists(rom / "disc.new"));
    EXPECT_TRUE(app->state.status.dol_matches);
    EXPECT_TRUE(log_has(u"[launcher] the disc that an extraction cut short had moved aside is back at " +
                        path_text(rom / "disc")));
    EXPECT_TRUE(app->busy);
    GameFolderLock other;
    EXPECT_EQ(other.take(root / "kazvel", u"Building the game…", nullptr), FileLock::Result::Busy);
    removal.go = true;
    ASSERT_TRUE(pump_until_idle());
    EXPECT_GE(removal.calls.load(), 1);
    EXPECT_FALSE(removal.on_ui_thread);
    EXPECT_FALSE(fs::exists(rom / "disc.deleting"));
    EXPECT_TRUE(log_has(u"[launcher] removed " + path_text(rom / "disc.new") +
                        u", left by an extraction that was cut short"));
    EXPECT_EQ(other.take(root / "kazvel", u"Building the game…", nullptr), FileLock::Result::Taken);
  }

  write_bytes(rom / "disc.new" / "sys" / "main.dol", "a new disc");
  bool gone_before_the_step = false;
  JobOptions options;
  options.game_folder = root / "kazvel";
  app->start_job({Task{u"Building the game…",
                       [&](Job&) {
                         gone_before_the_step = !fs::exists(rom / "disc.new");
                         return 0;
                       }}},
                 std::move(options));
  ASSERT_TRUE(pump_until_idle());
  EXPECT_TRUE(gone_before_the_step);
  EXPECT_EQ(read_bytes(rom / "disc" / "sys" / "main.dol"), dol);
}

// A launcher closed while it removes a leftover ends at once, the removal
// cut short; the next launcher removes the rest.
TEST_F(AppTest, ALauncherClosedWhileItRemovesALeftoverEndsAndTheNextRemovesTheRest) {
  const fs::path root = make_project("p", true, true);
  const fs::path rom = root / "kazvel" / "rom";
  write_bytes(rom / "disc.new" / "sys" / "main.dol", "a new disc");
  write_bytes(rom / "disc.old" / "sys" / "main.dol", "an older disc");
  {
    HeldRemoval removal;
    removal.cancelled = &app->job.cancelled;
    open_project(root);
    ASSERT_TRUE(app->busy);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (removal.calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(removal.calls.load(), 0);
    const auto start = std::chrono::steady_clock::now();
    app.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_TRUE(fs::exists(rom / "disc.deleting" / "old"));
  EXPECT_FALSE(fs::exists(rom / "disc.new"));
  EXPECT_FALSE(fs::exists(rom / "disc.old"));

  app = std::make_unique<App>();
  open_project(root);
  ASSERT_TRUE(pump_until_idle());
  EXPECT_FALSE(fs::exists(rom / "disc.deleting"));
  EXPECT_TRUE(log_has(u"[launcher] removed " + path_text(rom / "disc.old") +
                      u", left by an extraction that was cut short"));
}

using Flow = AppFlowFixture;

// On a share without a lock service the game is set up, built and played as
// before there was a lock, and Activity says once that another launcher on
// the same folder is not kept out.
TEST_F(Flow, WithoutLocksTheGameIsSetUpBuiltAndPlayedAndThatIsSaidOnce) {
  const LockRefusal no_locks = [](const fs::path&) { return ENOLCK; };
  set_lock_refusal(&no_locks);
  struct Restore {
    ~Restore() { set_lock_refusal(nullptr); }
  } restore;
  ASSERT_TRUE(set_up_and_build()) << log_text();
  ASSERT_TRUE(app->state.status.built) << log_text();
  app->play();
  ASSERT_TRUE(pump_until([&] { return log_text().find("[launcher] game exited with status 0\n") != std::string::npos; }))
      << log_text();
  const std::string notice = "[launcher] " + (root / "kazvel").string() +
                             " cannot be locked on this file system (No locks available), so jobs there run without "
                             "the lock: another launcher working in the same game folder is not kept out.\n";
  const std::string log = log_text();
  const std::size_t first = log.find(notice);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(notice, first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace kvl::test
