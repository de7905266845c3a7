// The update controller driven by a fake host: the check's start rules, its
// results, the two forms of the prompt, the skipped version and the install.
#include "settings/update_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/launcher_marks.h"
#include "core/text.h"
#include "project/fetch_test_util.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "ui/host_fake.h"

using ::testing::HasSubstr;

namespace kvl {
namespace {

// The release every test finds: tag 1.8.0, newer than the fixture's 1.7.2, with an https download
// whose last path part is the asset name, and no page address, which
// ReleasePageNeedsAnHttpsAddress relies on.
ReleaseInfo newer() {
  return {u"1.8.0", u"", u"https://e.invalid/KazvelLauncher-linux-x64-v1.8.0.tar.xz",
          u"KazvelLauncher-linux-x64-v1.8.0.tar.xz"};
}

// Member order matters: install is built from tmp, and update takes the addresses of fake and
// settings, so each must be declared after what it uses.
class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    update.version = u"1.7.2";
    // The fetch hands back whatever answer holds when the check runs, so a test can change answer
    // between checks without rebuilding the controller.
    update.fetch = [this] { return answer; };
    // The paths are built afresh on each call from install, so pointing install at a file later in
    // a test changes which prompt form the next show_prompt picks.
    update.paths = [this] {
      UpdatePaths p;
      p.install = install;
      p.work = tmp / "work";
      return p;
    };
    // Status 2 with a release is what the tests below see turn into the available state;
    // StartRules shows status 1 giving up_to_date, and FailuresKeepTheKnownRelease shows status 0
    // with a message giving failed.
    answer.status = 2;
    answer.release = newer();
    // A 64-character sha256 makes the release count as publishing a checksum, so the prompt offers
    // Update now rather than the release page.
    answer.checksum.sha256 = std::u16string(64, u'0');
  }
  // Starts a check and delivers its result as the UI thread would.
  void check(bool manual) {
    // start runs the check off this thread; join waits for it, and run_posted then delivers the
    // posted result the way the UI thread's loop would, so the state is read only after all three.
    update.start(manual);
    update.join();
    fake.run_posted();
  }
  // Reading back() of an empty list would be undefined, so an empty text stands for no confirm
  // shown.
  std::u16string last_confirm_text() { return fake.confirms.empty() ? u"" : fake.confirms.back().text; }

  test::TempDir tmp;
  std::filesystem::path install = tmp.path();
  FakeHost fake;
  Settings settings;
  UpdateScreen update{&fake.host, &settings};
  ReleaseCheck answer;
};

TEST_F(Updates, StartRules) {
  // With automatic checks turned off, an automatic start leaves the state idle and asks for no
  // redraw.
  settings.check_updates = false;
  update.start(false);
  EXPECT_EQ(update.state, UpdateState::idle);
  EXPECT_EQ(fake.redraws, 0);
  EXPECT_EQ(update.status_text(), u"Version 1.7.2.");

  answer.status = 1;
  update.start(true);
  EXPECT_EQ(update.state, UpdateState::checking);
  EXPECT_EQ(update.status_text(), u"Asking GitHub for the newest release…");
  EXPECT_EQ(fake.logs.back(), u"[launcher] checking for updates (version 1.7.2)\n");
  // A second start during a check is dropped, which is why exactly one posted result is run below.
  update.start(true);  // ignored while checking
  update.join();
  EXPECT_EQ(fake.run_posted(), 1);
  EXPECT_EQ(update.state, UpdateState::up_to_date);
  EXPECT_EQ(fake.settings_note, u"GitHub was checked: this is the newest release.");
  EXPECT_EQ(update.status_text(), u"Version 1.7.2 is the newest release.");
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_TRUE(fake.confirms.empty());

  // A version of 0.0.0 fails at once with a message, and no posted result is needed to reach the
  // failed state.
  update.version = u"0.0.0";
  update.start(true);
  EXPECT_EQ(update.state, UpdateState::failed);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].title, u"Updates");
  EXPECT_EQ(fake.messages[0].text, u"This build was not made from a release tag.");

  // A state outside the known values falls back to the plain version text.
  update.state = static_cast<UpdateState>(9);
  update.version = u"1.7.2";
  EXPECT_EQ(update.status_text(), u"Version 1.7.2.");
}

TEST_F(Updates, FailuresKeepTheKnownRelease) {
  check(true);
  EXPECT_EQ(update.state, UpdateState::available);
  // A failed check keeps the release found before it; an automatic failure only logs, while a
  // manual one shows the failure dialog.
  answer = ReleaseCheck{0, {}, {}, u"GitHub did not answer; there may be no network connection"};
  check(false);  // automatic: no dialog
  EXPECT_EQ(update.state, UpdateState::failed);
  EXPECT_EQ(update.release.tag, u"1.8.0");
  EXPECT_EQ(fake.logs.back(), u"[launcher] update check failed: GitHub did not answer; there may be no network connection\n");
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_EQ(update.status_text(), u"Version 1.7.2. GitHub did not answer; there may be no network connection");
  check(true);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].title, u"Cannot check for updates");
}

TEST_F(Updates, PromptsAndTheSkippedVersion) {
  // The skipped tag matches the found tag exactly, so the automatic check stays silent even though
  // the status still offers the release.
  settings.skipped_update = u"1.8.0";
  check(false);
  EXPECT_EQ(update.state, UpdateState::available);
  EXPECT_TRUE(fake.confirms.empty());  // skipped
  EXPECT_EQ(update.status_text(), u"Version 1.8.0 is available.");
  EXPECT_EQ(fake.logs.back(), u"[launcher] version 1.8.0 is available (this is 1.7.2)\n");

  // The comparison is on the whole tag: 1.8.0-RC is not 1.8.0, so the prompt shows.
  settings.skipped_update = u"1.8.0-RC";
  check(false);
  ASSERT_EQ(fake.confirms.size(), 1u);
  EXPECT_EQ(fake.confirms[0].title, u"Version 1.8.0 is available");
  EXPECT_EQ(fake.confirms[0].action_label, u"Update now");
  EXPECT_THAT(wide_to_utf8(last_confirm_text()),
              HasSubstr("You have version 1.7.2. The launcher can download version 1.8.0, replace this copy and "
                        "start it again.\n\nIt replaces:\n"));

  // While a job runs, even a manual check shows no new prompt.
  fake.job_running = true;
  check(true);
  EXPECT_EQ(fake.confirms.size(), 1u);  // no prompt while a job runs
  fake.job_running = false;

  // The other form, with each of its reasons.
  install = tmp / "a-file";
  // An install path that is a file cannot be written to, which turns the prompt into its
  // release-page form.
  test::write_bytes(install, "x");
  update.show_prompt();
  EXPECT_EQ(fake.confirms.back().action_label, u"Open release page");
  EXPECT_EQ(last_confirm_text(), u"You have version 1.7.2. This copy of the launcher sits in a folder it cannot write "
                                 u"to, so it cannot replace itself. The release page has the download.");
  install = tmp.path();
  update.checksum = {};
  update.show_prompt();
  EXPECT_THAT(wide_to_utf8(last_confirm_text()), HasSubstr("publishes no checksum"));
  update.release.download_url.clear();
  update.release.page_url = u"https://e.invalid/releases/tag/v1.8.0";
  update.show_prompt();
  EXPECT_THAT(wide_to_utf8(last_confirm_text()), HasSubstr("This release has no download for this system"));
  // With no tag there is nothing to offer: neither show_prompt nor install adds a confirm or a
  // job.
  update.release.tag.clear();
  const std::size_t shown = fake.confirms.size();
  update.show_prompt();
  update.install();
  EXPECT_EQ(fake.confirms.size(), shown);
  EXPECT_TRUE(fake.jobs.empty());
}

// The start-up has told how the last update attempt ended: the automatic
// check does not cover that message with its prompt; the banner and a manual
// check still offer the release.
TEST_F(Updates, NoAutomaticPromptOverTheStartMessage) {
  // The start message only holds back the automatic prompt; the manual check below still confirms.
  update.told_at_start = true;
  check(false);
  EXPECT_EQ(update.state, UpdateState::available);
  EXPECT_TRUE(fake.confirms.empty());
  check(true);
  EXPECT_EQ(fake.confirms.size(), 1u);
}

TEST_F(Updates, InstallStartsTheJobOrExplains) {
  check(true);
  ASSERT_EQ(fake.confirms.size(), 1u);
  // A running game turns the confirm's action into a request to close it, and a running job makes
  // install start nothing.
  fake.game_running = true;
  fake.confirms[0].action();
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].title, u"Close the game first");
  fake.game_running = false;
  fake.job_running = true;
  update.install();
  EXPECT_TRUE(fake.jobs.empty());
  fake.job_running = false;

  fake.confirms[0].action();
  ASSERT_EQ(fake.jobs.size(), 1u);
  const JobOptions& o = fake.jobs[0].options;
  // The install job quits the launcher when it ends and sets none of the play, mod-stamp or quiet
  // options.
  EXPECT_TRUE(o.quit_after);
  EXPECT_FALSE(o.then_play || o.stamp_mods || o.quiet);
  ASSERT_EQ(fake.jobs[0].tasks.size(), 3u);
  EXPECT_EQ(fake.jobs[0].tasks[0].label, u"Downloading version 1.8.0…");

  // A download refused for its checksum is told with the reason, and the
  // prompt then offers only the release page.
  test::put_script(tmp / "bin" / "curl",
                   "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && echo data > \"$2\"; shift; done\nexit 0\n");
  test::ToolPathScope path({tmp / "bin"});
  Job job;
  EXPECT_EQ(fake.jobs[0].tasks[0].run(job), 1);
  // Passing status 1 to on_done is what makes the controller read the refusal and switch the
  // prompt to the release page.
  o.on_done(1);
  EXPECT_EQ(fake.confirms.back().action_label, u"Open release page");
  EXPECT_EQ(last_confirm_text(), u"You have version 1.7.2. The download did not match the checksum the release "
                                 u"publishes, so nothing was installed. The release page has the download.");
  // After a refusal, install only opens the page; with no page it explains instead of starting a
  // second job.
  update.install();
  EXPECT_EQ(fake.jobs.size(), 1u);
  EXPECT_EQ(fake.messages.back().text, u"This release has no page to open.");
  // A later check that finds the same release keeps the refusal.
  check(true);
  EXPECT_THAT(wide_to_utf8(last_confirm_text()), HasSubstr("did not match"));
}

// Another launcher of this install runs: the update is held back with a
// message that names it, and stays on offer for a later try.
TEST_F(Updates, AnotherRunningLauncherHoldsTheInstallBackForNow) {
  const std::filesystem::path marks = tmp / "marks";
  update.paths = [this, marks] {
    UpdatePaths p;
    p.install = install;
    p.work = tmp / "work";
    p.running = marks;
    return p;
  };
  // The pipe makes the parent wait until the forked child has marked itself as a running launcher;
  // the child then pauses until it is killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    const char byte = 'x';
    if (!mark_launcher_running(marks) || ::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  check(true);
  fake.confirms.back().action();
  ASSERT_EQ(fake.jobs.size(), 1u);
  // A .app folder under unpacked gives the apply step a new build to find, so it goes on to the
  // check for other running launchers.
  std::filesystem::create_directories(tmp / "work" / "1.8.0" / "unpacked" / "KazvelLauncher.app");
  Job job;
  // Only the third task, the apply step, is run here, straight from the job the host received.
  const int status = fake.jobs[0].tasks[2].run(job);
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_EQ(status, 1);
  fake.jobs[0].options.on_done(status);
  ASSERT_FALSE(fake.messages.empty());
  EXPECT_EQ(fake.messages.back().title, u"The update was not installed");
  EXPECT_EQ(fake.messages.back().text,
            format(u"Another launcher of this install is running, so the update was not installed: it would replace "
                   u"the files that launcher runs on.\n\nProcess %u runs no job.\n\nClose that launcher, then "
                   u"install the update again.",
                   static_cast<std::uint32_t>(other)));
  // Being held back is not a refusal: the refusal text stays empty and the prompt still offers
  // Update now.
  EXPECT_TRUE(update.refusal.empty());
  update.show_prompt();
  EXPECT_EQ(fake.confirms.back().action_label, u"Update now");
  ::close(ready[0]);
  ::close(ready[1]);
}

// A download address that the download step would refuse is no download:
// the prompt offers the release page, or says there is nothing to install.
TEST_F(Updates, RefusedDownloadAddressIsNoDownload) {
  test::EnvGuard env;
  // With local http not allowed, both a file: and an http: download address are refused and count
  // as no download.
  env.set("KVL_ALLOW_LOCAL_HTTP", std::nullopt);
  answer.release.page_url = u"https://e.invalid/releases/tag/v1.8.0";
  for (const char16_t* url : {u"file:///tmp/KazvelLauncher-linux-x64-v1.8.0.tar.xz",
                              u"http://e.invalid/KazvelLauncher-linux-x64-v1.8.0.tar.xz"}) {
    answer.release.download_url = url;
    check(true);
    ASSERT_FALSE(fake.confirms.empty());
    EXPECT_EQ(fake.confirms.back().action_label, u"Open release page") << wide_to_utf8(url);
    EXPECT_EQ(last_confirm_text(), u"You have version 1.7.2. This release has no download for this system, so the "
                                   u"launcher cannot install it itself. The release page has the download.");
    update.install();
    EXPECT_TRUE(fake.jobs.empty());
  }
  // A file: page address is no page either, so a plain message replaces the confirm and no confirm
  // is added.
  answer.release.page_url = u"file:///tmp/page";
  const std::size_t shown = fake.confirms.size();
  check(true);
  EXPECT_EQ(fake.confirms.size(), shown);
  ASSERT_FALSE(fake.messages.empty());
  EXPECT_EQ(fake.messages.back().title, u"Version 1.8.0 is available");
  EXPECT_EQ(fake.messages.back().text,
            u"You have version 1.7.2. This release has no download for this system, so the launcher cannot install "
            u"it itself.");
  EXPECT_TRUE(fake.jobs.empty());
}

TEST_F(Updates, ReleasePageNeedsAnHttpsAddress) {
  // set_release marks the release available but carries no checksum, which is why install below
  // goes straight to opening the page.
  update.set_release(newer());
  EXPECT_EQ(update.state, UpdateState::available);
  update.open_release_page();
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].title, u"Updates");
  EXPECT_EQ(fake.messages[0].text, u"This release has no page to open.");
  // Neither a file: address nor text that only contains an https address counts as a page, so each
  // attempt adds the same message, three in all.
  update.release.page_url = u"file:///etc/passwd";
  update.open_release_page();
  EXPECT_EQ(fake.messages.back().text, u"This release has no page to open.");
  update.release.page_url = u"-x https://e.invalid";
  update.install();  // no checksum from set_release: straight to the page
  EXPECT_EQ(fake.messages.size(), 3u);
  EXPECT_TRUE(fake.jobs.empty());
}

}  // namespace
}  // namespace kvl
