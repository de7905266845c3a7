// The Mods page driven through a FakeHost: opening, toggles, Apply with and
// without a disc patch, the check's outcomes, the settings keys and the
// runtime files after each.
#include <gtest/gtest.h>

#include "mods/patch_manifest.h"
#include "project/project_lock.h"
#include "tests/mods/mods_page_fixture.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::ModsPage;
using Ids = std::vector<std::u16string>;

using test::xdelta3_encode;

TEST_F(ModsPage, OpensWithoutAProjectAndInARenderCheck) {
  state_.project.reset();
  page_.open();
  ASSERT_EQ(fake_.opened_pages.size(), 1u);
  EXPECT_EQ(fake_.opened_pages[0].first, OverlayPage::mods);
  EXPECT_EQ(fake_.opened_pages[0].second, u"Mods");
  EXPECT_EQ(page_.status, u"Set up the game folder first: the mods are kept beside it.");
  EXPECT_EQ(page_.summary_text(), u"Set up the game folder first.");

  fake_.demo_mode = true;
  state_.project.emplace(root(), u"kazvel");
  page_.open();
  EXPECT_EQ(fake_.opened_pages.back().second, u"Mods — Kazvel: Skarnfall");
  ASSERT_EQ(page_.list.entries.size(), 3u);
  EXPECT_EQ(page_.list.selected_ids, Ids{u"retuned-opening"});  // the applied choice, after revert
  EXPECT_EQ(page_.applied_patch, fs::path("SSF4-2.1.0.xdelta"));
  EXPECT_EQ(page_.status, u"");
  EXPECT_EQ(page_.summary_text(), u"2 of 3 on.");
  page_.on_action(33);
  EXPECT_EQ(page_.status, u"Applied in a render check only.");
  page_.write_for_play();
  EXPECT_TRUE(fake_.logs.empty());
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(ModsPage, EmptyListSaysWhatAModIs) {
  page_.open();
  EXPECT_EQ(page_.status,
            u"No mods for this disc. A mod is a folder in mods/ with a mod.txt naming this disc's ID and a disc/ tree "
            u"of the files it replaces.");
  EXPECT_EQ(page_.summary_text(), u"No mods for this disc.");
}

TEST_F(ModsPage, TogglesApplyAndTheRuntimeFiles) {
  make_disc();
  mod("one", "name=One\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/one/disc/files/a.bin", "replacement");
  mod("two", "name=Two\ndisc_id=gkveqz\n");
  mod("other", "name=Other\ndisc_id=GXXXXX\n");
  page_.open();
  ASSERT_EQ(page_.list.entries.size(), 2u);

  page_.on_action(21);
  page_.on_action(20);
  EXPECT_EQ(page_.list.selected_ids, (Ids{u"two", u"one"}));
  page_.on_action(30);  // owned, never drawn: nothing
  page_.on_action(33);
  EXPECT_TRUE(fake_.jobs.empty());
  EXPECT_EQ(page_.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_EQ(page_.patch_status, u"None: the disc as it is.");
  EXPECT_EQ(page_.list.applied_ids, (Ids{u"two", u"one"}));
  EXPECT_EQ(fake_.refreshes, 1);
  EXPECT_NE(settings_text().find("mods.kazvel=two,one\n"), std::string::npos) << settings_text();
  EXPECT_NE(test::read_bytes(disc() / "mods.manifest").find("overlay 00000000 00010000 0000000b ../../../mods/one/disc/files/a.bin\n"),
            std::string::npos);
  EXPECT_TRUE(logged(u"[launcher] mods: 1 file(s) served in place of the disc's\n"));

  // Unchanged: the summary is not logged again.
  const std::size_t logs = fake_.logs.size();
  page_.write_for_play();
  EXPECT_EQ(fake_.logs.size(), logs);

  // Switching an applied mod off and on moves it last: a change until applied.
  page_.on_action(21);
  page_.on_action(21);
  EXPECT_EQ(page_.list.selected_ids, (Ids{u"one", u"two"}));
  page_.on_action(20);
  page_.on_action(21);
  page_.on_action(33);
  EXPECT_NE(settings_text().find("mods.kazvel=\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(disc() / "mods.manifest"));
  EXPECT_EQ(fake_.logs.back(), u"[launcher] mods: none\n");

  // A job running: Apply does nothing.
  page_.on_action(20);
  fake_.job_running = true;
  page_.on_action(33);
  EXPECT_TRUE(page_.list.applied_ids.empty());
}

// A kill between the two renames of a swap (where the file system cannot
// exchange two folders at once) left the applied mod aside and its name
// free: the page puts it back when it opens, so it is listed and applied as
// before, and the new version that never took its place is removed.
TEST_F(ModsPage, AModLeftAsideByASwapCutShortIsBackWhenThePageOpens) {
  make_disc();
  mod("m", "name=M\nversion=1\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/m/disc/files/a.bin", "replacement");
  page_.open();
  page_.on_action(20);
  page_.on_action(33);
  ASSERT_EQ(page_.list.applied_ids, Ids{u"m"});
  const std::string manifest = test::read_bytes(disc() / "mods.manifest");

  // 2^22 + 1 is above any default pid_max: a launcher that is gone.
  fs::rename(root() / "mods/m", root() / "mods/.m.kvl-old-4194305");
  dir_.write("root/mods/.m.kvl-new-4194305/mod.txt", "name=M\nversion=2\ndisc_id=GKVEQZ\n");
  page_.open();
  EXPECT_EQ(test::read_bytes(root() / "mods/m/mod.txt"), "name=M\nversion=1\ndisc_id=GKVEQZ\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "mods"), fs::directory_iterator()), 1);
  const ModEntry* row = page_.list.find_mod(u"m");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->local);
  EXPECT_EQ(page_.list.applied_ids, Ids{u"m"});
  EXPECT_EQ(page_.summary_text(), u"1 of 1 on.");
  page_.write_for_play();
  EXPECT_EQ(test::read_bytes(disc() / "mods.manifest"), manifest);

  // A running launcher's temporaries are its own: they stay.
  const std::string running = ".m.kvl-new-" + std::to_string(current_pid());
  dir_.write("root/mods/" + running + "/mod.txt", "name=M\nversion=3\ndisc_id=GKVEQZ\n");
  page_.open();
  EXPECT_TRUE(fs::exists(root() / "mods" / running / "mod.txt"));
}

class ModsPagePatch : public ModsPage {
 protected:
  void SetUp() override {
    ModsPage::SetUp();
    if (find_tool(u"xdelta3").empty()) GTEST_SKIP() << "xdelta3 is not installed";
    image_ = make_disc();
    std::string changed = image_;
    for (std::size_t i = 0x8000; i < 0x8400; ++i) changed[i] = 'P';
    dir_.write("work/original.iso", image_);
    dir_.write("work/changed.iso", changed);
    fs::create_directories(root() / "patches");
    ASSERT_TRUE(xdelta3_encode(dir_ / "work/original.iso", dir_ / "work/changed.iso", root() / "patches/Good.xdelta"));
    std::mt19937 random(99);
    std::string stranger(image_.size(), '\0');
    for (char& c : stranger) c = char(random() & 0xFF);
    dir_.write("work/stranger.iso", stranger);
    for (std::size_t i = 0x8000; i < 0x8400; ++i) stranger[i] = 'P';
    dir_.write("work/stranger changed.iso", stranger);
    ASSERT_TRUE(xdelta3_encode(dir_ / "work/stranger.iso", dir_ / "work/stranger changed.iso",
                               root() / "patches/Foreign.xdelta"));
  }
  std::string image_;
};

TEST_F(ModsPagePatch, ACheckedPatchIsRecordedAndAppliedAgainWithoutAJob) {
  page_.open();
  const std::size_t good = row_of(u"patch:Good.xdelta");
  page_.on_action(20 + int(good));
  page_.on_action(33);
  ASSERT_EQ(fake_.jobs.size(), 1u);
  EXPECT_EQ(run_job(), 0);
  EXPECT_EQ(step_labels_, Ids{u"Checking Good.xdelta against the disc…"});
  EXPECT_EQ(page_.patch_status, u"The patch is made from this disc.");
  EXPECT_EQ(page_.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_EQ(read_patch_delta(disc()), root() / "patches/Good.xdelta");
  EXPECT_NE(settings_text().find("patch.kazvel=" + (root() / "patches/Good.xdelta").string() + "\n"), std::string::npos);
  EXPECT_TRUE(logged(u"[launcher] patch: Good.xdelta\n"));

  // Reloaded, the applied patch is found again; applying it again needs no job.
  page_.open();
  EXPECT_EQ(page_.list.applied_patch_id, u"patch:Good.xdelta");
  page_.on_action(20 + int(good));
  page_.on_action(20 + int(good));
  page_.apply_now();
  EXPECT_TRUE(fake_.jobs.empty());
  EXPECT_EQ(page_.patch_status, u"The patch was checked against this disc when it was applied.");

  // No patch: the manifest goes, the settings key goes, and the log says so once.
  page_.on_action(20 + int(good));
  page_.on_action(33);
  EXPECT_EQ(page_.patch_status, u"None: the disc as it is.");
  EXPECT_FALSE(fs::exists(disc() / "patch.manifest"));
  EXPECT_EQ(settings_text().find("patch.kazvel="), std::string::npos);
  EXPECT_TRUE(logged(u"[launcher] the disc is played as it is again\n"));
}

// The applied patch's file deleted: the page says so and what the game plays,
// and patch.manifest and the setting no longer point the game at it.
TEST_F(ModsPagePatch, AnAppliedPatchWhoseFileIsGoneIsSaidAndDropped) {
  page_.open();
  click_row(u"patch:Good.xdelta");
  page_.on_action(33);
  ASSERT_EQ(run_job(), 0);
  ASSERT_EQ(read_patch_delta(disc()), root() / "patches/Good.xdelta");
  fs::remove(root() / "patches/Good.xdelta");
  page_.open();
  const std::u16string said = u"The applied patch Good.xdelta is no longer there, so the game plays the disc as it is.";
  EXPECT_EQ(page_.patch_status, said);
  EXPECT_TRUE(logged(u"[launcher] patch: " + said + u"\n"));
  EXPECT_FALSE(fs::exists(disc() / "patch.manifest"));
  EXPECT_EQ(settings_text().find("patch.kazvel="), std::string::npos);
  EXPECT_TRUE(page_.list.applied_patch_id.empty());
  EXPECT_TRUE(page_.applied_patch.empty());
  page_.open();  // said once, and not taken for a disc set up again
  EXPECT_EQ(page_.patch_status, said);
}

// A failed check keeps the patch out but does not drop the mods chosen with it.
TEST_F(ModsPagePatch, AForeignPatchIsRefusedAndTheModsStillApply) {
  mod("one", "name=One\ndisc_id=GKVEQZ\n");
  page_.open();
  page_.on_action(20 + int(row_of(u"one")));
  page_.on_action(20 + int(row_of(u"patch:Foreign.xdelta")));
  page_.on_action(33);
  run_job();
  EXPECT_TRUE(page_.patch_status == u"That patch is not made from this disc." ||
              page_.patch_status == u"The patch decodes against no part of this disc.")
      << wide_to_utf8(page_.patch_status);
  EXPECT_TRUE(logged(u"[launcher] patch: " + page_.patch_status + u"\n"));
  EXPECT_FALSE(fs::exists(disc() / "patch.manifest"));
  EXPECT_EQ(page_.list.applied_ids, Ids{u"one"});
  EXPECT_EQ(page_.list.applied_patch_id, u"");
  EXPECT_EQ(page_.status, u"The mods were applied; the patch was not.");
  EXPECT_NE(settings_text().find("mods.kazvel=one\n"), std::string::npos);
}

TEST_F(ModsPagePatch, CancelledAndUnreadableChecks) {
  page_.open();
  page_.on_action(20 + int(row_of(u"patch:Good.xdelta")));
  page_.on_action(33);
  FakeHost::StartedJob job = std::move(fake_.jobs.back());
  fake_.jobs.clear();
  job.options.on_done(kJobCancelled);
  EXPECT_EQ(page_.status, u"The check was cancelled; nothing was changed.");
  EXPECT_EQ(page_.list.selected_patch_id, u"patch:Good.xdelta");
  EXPECT_FALSE(fs::exists(disc() / "patch.manifest"));

  dir_.write("root/patches/Good.xdelta", "not a delta");
  page_.on_action(33);
  EXPECT_EQ(run_job(), 1);
  EXPECT_FALSE(page_.patch_status.empty());
  EXPECT_NE(job_lines_.find(u"[launcher] " + page_.patch_status + u"\n"), std::u16string::npos);
  EXPECT_FALSE(fs::exists(disc() / "patch.manifest"));
}

// Extracting the disc again replaces its folder and patch.manifest with it;
// the settings still name the patch, but the game would play without it.
TEST_F(ModsPagePatch, ADiscSetUpAgainSaysItsPatchIsNoLongerApplied) {
  page_.open();
  click_row(u"patch:Good.xdelta");
  page_.on_action(33);
  run_job();
  ASSERT_EQ(read_patch_delta(disc()), root() / "patches/Good.xdelta");
  fs::remove_all(disc());
  make_disc();
  page_.reload();  // the refresh at the end of the setup job
  const std::u16string again =
      u"The disc was set up again: Good.xdelta is no longer applied. Switch it on and Apply to use it.";
  EXPECT_EQ(page_.patch_status, again);
  page_.open();
  EXPECT_EQ(page_.list.applied_patch_id, u"");
  EXPECT_TRUE(page_.applied_patch.empty());
  EXPECT_EQ(page_.patch_status, again);

  // What the next Apply found stays the patch line through the refreshes after it.
  click_row(u"patch:Foreign.xdelta");
  page_.on_action(33);
  run_job();
  const std::u16string refused = page_.patch_status;
  EXPECT_TRUE(refused == u"That patch is not made from this disc." ||
              refused == u"The patch decodes against no part of this disc.")
      << wide_to_utf8(refused);
  page_.reload();
  page_.open();
  EXPECT_EQ(page_.patch_status, refused);

  click_row(u"patch:Good.xdelta");
  page_.on_action(33);
  run_job();
  EXPECT_EQ(read_patch_delta(disc()), root() / "patches/Good.xdelta");
  EXPECT_EQ(page_.patch_status, u"The patch is made from this disc.");
}

// The settings keep one patch per game: a second project folder for the same
// game was never set up with it.
TEST_F(ModsPagePatch, AnotherFolderForTheSameGameWasNotSetUpAgain) {
  page_.open();
  click_row(u"patch:Good.xdelta");
  page_.on_action(33);
  run_job();
  page_.patch_status.clear();
  state_.project.emplace(dir_ / "other", u"kazvel");
  make_disc();
  page_.open();
  EXPECT_EQ(page_.patch_status, u"");
  EXPECT_TRUE(page_.applied_patch.empty());
}

// A patch path that patch.manifest cannot hold as it is (here a file name
// ending in a blank) is a failed Apply: the patch applied before stays in
// force, in the settings and on the page.
TEST_F(ModsPagePatch, APatchTheManifestCannotRecordIsNotApplied) {
  mod("one", "name=One\ndisc_id=GKVEQZ\n");
  page_.open();
  click_row(u"patch:Good.xdelta");
  page_.on_action(33);
  run_job();
  const fs::path blank = dir_ / "elsewhere/Good copy.xdelta ";
  fs::create_directories(blank.parent_path());
  fs::copy_file(root() / "patches/Good.xdelta", blank);
  fake_.next_pick.shown = true;
  fake_.next_pick.path = blank;
  page_.on_action(34);
  click_row(u"one");
  page_.on_action(33);
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(page_.patch_status, u"The patch was not applied: its path begins or ends with a blank.");
  EXPECT_TRUE(logged(u"[launcher] patch: " + page_.patch_status + u"\n"));
  EXPECT_EQ(page_.status, u"The mods were applied; the patch was not.");
  EXPECT_EQ(read_patch_delta(disc()), root() / "patches/Good.xdelta");
  EXPECT_EQ(page_.list.applied_patch_id, u"patch:Good.xdelta");
  EXPECT_EQ(page_.list.applied_ids, Ids{u"one"});
  EXPECT_NE(settings_text().find("patch.kazvel=" + (root() / "patches/Good.xdelta").string() + "\n"),
            std::string::npos);
}

// A patch whose name is not UTF-8 reaches the settings and patch.manifest
// with its own bytes, and is found again after a restart.
TEST_F(ModsPagePatch, APatchPathKeepsItsBytesToTheGame) {
  const fs::path odd = root() / "patches/caf\xe9.xdelta";
  fs::copy_file(root() / "patches/Good.xdelta", odd);
  page_.open();
  fake_.next_pick.shown = true;
  fake_.next_pick.path = odd;
  page_.on_action(34);
  page_.on_action(33);
  ASSERT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(page_.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_EQ(read_patch_delta(disc()), odd);
  EXPECT_NE(test::read_bytes(disc() / "patch.manifest").find("patch delta " + odd.string() + "\n"), std::string::npos);
  EXPECT_NE(settings_text().find("patch.kazvel=" + odd.string() + "\n"), std::string::npos) << settings_text();

  state_.settings = load_settings();  // as after a restart
  EXPECT_EQ(state_.settings.patch.at(u"kazvel"), odd);
  page_.open();
  EXPECT_EQ(page_.applied_patch, odd);
  EXPECT_TRUE(page_.patch_status.empty() || page_.patch_status == u"The patch is made from this disc.");
  ASSERT_NE(page_.list.find_patch(page_.list.applied_patch_id), nullptr);
  EXPECT_EQ(page_.list.find_patch(page_.list.applied_patch_id)->patch_file, odd);
  page_.apply_now();
  EXPECT_TRUE(fake_.jobs.empty());
  EXPECT_EQ(page_.patch_status, u"The patch was checked against this disc when it was applied.");
}

// A patch chosen from elsewhere lies in no folder the reload lists; a refresh
// before Apply keeps it chosen, so Apply never takes it for "no patch".
TEST_F(ModsPagePatch, APatchChosenFromElsewhereOutlivesARefresh) {
  const fs::path copy = dir_ / "elsewhere/Copy.xdelta";
  fs::create_directories(copy.parent_path());
  fs::copy_file(root() / "patches/Good.xdelta", copy);
  page_.open();
  fake_.next_pick.shown = true;
  fake_.next_pick.path = copy;
  page_.on_action(34);
  page_.reload();  // as when the window gains the focus
  const ModEntry* chosen = page_.list.find(page_.list.selected_patch_id);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->patch_file, copy);
  page_.on_action(33);
  EXPECT_EQ(run_job(), 0) << wide_to_utf8(job_lines_);
  EXPECT_EQ(read_patch_delta(disc()), copy);
}

TEST_F(ModsPage, ChoosingAPatchFile) {
  make_disc();
  dir_.write("root/patches/x.xdelta", "");
  dir_.write("elsewhere/x.xdelta", "");
  page_.open();
  fake_.next_pick.shown = true;
  fake_.next_pick.path = root() / "patches/x.xdelta";
  page_.on_action(34);
  ASSERT_EQ(fake_.picks.size(), 1u);
  EXPECT_EQ(fake_.picks[0].kind, PickerKind::disc_patch);
  EXPECT_EQ(fake_.picks[0].title, u"Choose the patch to play with");
  EXPECT_EQ(fake_.picks[0].start, disc());
  EXPECT_EQ(page_.list.entries.size(), 1u);
  EXPECT_EQ(page_.list.selected_patch_id, u"patch:x.xdelta");

  fake_.next_pick.path = dir_ / "elsewhere/x.xdelta";
  page_.on_action(34);
  ASSERT_EQ(page_.list.entries.size(), 2u);
  EXPECT_EQ(page_.list.entries[1].id, u"patch:x.xdelta-2");
  EXPECT_EQ(page_.list.entries[1].name, u"x");
  EXPECT_EQ(page_.list.selected_patch_id, u"patch:x.xdelta-2");
}

TEST_F(ModsPage, TheModsFolderLink) {
  page_.on_action(19);
  ASSERT_EQ(fake_.messages.size(), 1u);
  EXPECT_EQ(fake_.messages[0].title, u"Not there yet");
  EXPECT_EQ(fake_.messages[0].text, u"Nothing at:\n\n" + path_text(root() / "mods"));
  EXPECT_EQ(fake_.redraws, 1);
  EXPECT_FALSE(fs::exists(root() / "mods"));
}

TEST(SameFile, ByTheFileSystemOrByText) {
  test::TempDir dir;
  dir.write("a/f", "x");
  fs::create_symlink(dir / "a/f", dir / "link");
  EXPECT_TRUE(same_file(dir / "a/f", dir / "link"));
  EXPECT_TRUE(same_file(dir / "a/../a/f", dir / "a/f"));
  EXPECT_TRUE(same_file("/no/such/./x", "/no/such/x"));
  EXPECT_FALSE(same_file("/no/such/X", "/no/such/x"));
  EXPECT_FALSE(same_file("", ""));
}

}  // namespace
}  // namespace kvl

namespace kvl {
namespace {

namespace fs = std::filesystem;
using test::ModsPage;
using Ids = std::vector<std::u16string>;

// A runtime file that cannot be written (a folder stands at mods.manifest's
// name, so the rename over it fails): the page says which file and why, the
// game keeps what it had, and the settings keep what the game gets. The
// rewrite before Play says so in the log.
TEST_F(ModsPage, ARuntimeFileNotWrittenIsNotApplied) {
  make_disc();
  mod("one", "name=One\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/one/disc/files/a.bin", "replacement");
  dir_.write("root/mods/one/codes.txt", "$Infinite\n04001000 00000001\n");
  dir_.write("root/mods/one/mod.txt", "name=One\ndisc_id=GKVEQZ\ngecko=codes.txt\n");
  fs::create_directories(disc() / "mods.manifest/blocker");
  page_.open();
  click_row(u"one");
  page_.on_action(33);
  const std::u16string why = u"cannot write " + path_text(disc() / "mods.manifest") + u": Is a directory";
  EXPECT_EQ(page_.status, u"The mods were not applied: " + why + u".");
  EXPECT_TRUE(page_.list.applied_ids.empty());
  EXPECT_EQ(settings_text().find("mods.kazvel=one"), std::string::npos) << settings_text();
  EXPECT_FALSE(fs::exists(disc() / "mods.gecko"));
  EXPECT_TRUE(logged(u"[launcher] mod: " + why + u"\n"));

  // The page's choice stays off; forced on as a Play would find it after a
  // save, the rewrite fails and says so.
  page_.list.applied_ids = {u"one"};
  std::u16string error;
  EXPECT_FALSE(page_.write_for_play(&error));
  EXPECT_EQ(error, why);

  // With room again, Apply writes everything and says so.
  fs::remove_all(disc() / "mods.manifest");
  page_.open();
  click_row(u"one");
  page_.on_action(33);
  EXPECT_EQ(page_.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_TRUE(fs::is_regular_file(disc() / "mods.manifest"));
  EXPECT_TRUE(fs::is_regular_file(disc() / "mods.gecko"));
}

// settings.ini cannot take the choice (a folder stands at its name): the
// game has the mods in this run, and Apply says the choice could not be
// saved and why, never "Applied".
TEST_F(ModsPage, ApplySaysWhenTheChoiceCouldNotBeSaved) {
  make_disc();
  mod("one", "name=One\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/one/disc/files/a.bin", "replacement");
  const fs::path settings = to_path(settings_path());
  fs::remove(settings);
  fs::create_directories(settings);
  page_.open();
  click_row(u"one");
  page_.on_action(33);
  const std::u16string said = u"The choice could not be saved, so it lasts only until the launcher closes: " +
                              settings_path() + u" is a folder, not a regular file.";
  EXPECT_EQ(page_.status, said);
  EXPECT_TRUE(logged(u"[launcher] " + said + u"\n"));
  EXPECT_EQ(page_.list.applied_ids, (Ids{u"one"}));
  EXPECT_TRUE(fs::is_regular_file(disc() / "mods.manifest"));
  EXPECT_TRUE(fs::is_directory(settings));
}

// Another launcher's job holds the game folder: Apply writes nothing there,
// says what runs, and goes through once that job has ended.
TEST_F(ModsPage, ApplyIsRefusedWhileAnotherLaunchersJobHoldsTheGameFolder) {
  make_disc();
  mod("one", "name=One\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/one/disc/files/a.bin", "replacement");
  GameFolderLock other;
  ASSERT_EQ(other.take(state_.project->game_dir(), u"Extracting the disc", nullptr), FileLock::Result::Taken);
  page_.open();
  click_row(u"one");
  page_.on_action(33);
  EXPECT_EQ(page_.status,
            u"Another launcher is already working in this game folder, so this job was not started.");
  ASSERT_EQ(fake_.messages.size(), 1u);
  EXPECT_NE(fake_.messages[0].text.find(u"It runs: Extracting the disc"), std::u16string::npos);
  EXPECT_FALSE(fs::exists(disc() / "mods.manifest"));
  EXPECT_EQ(settings_text().find("mods.kazvel=one"), std::string::npos) << settings_text();

  other.release();
  page_.on_action(33);
  EXPECT_EQ(page_.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_TRUE(fs::is_regular_file(disc() / "mods.manifest"));
}

// A mod folder removed while the page was open: Apply applies nothing and
// says what is gone; the list shows what is there.
TEST_F(ModsPage, AModRemovedWhileThePageIsOpenIsNotReportedApplied) {
  make_disc();
  mod("one", "name=One\ndisc_id=GKVEQZ\n");
  mod("two", "name=Two\ndisc_id=GKVEQZ\n");
  page_.open();
  click_row(u"one");
  click_row(u"two");
  fs::remove_all(root() / "mods/one");
  page_.on_action(33);
  EXPECT_EQ(page_.status, u"Nothing was applied: One is no longer there. The list shows what is there now.");
  EXPECT_TRUE(page_.list.applied_ids.empty());
  EXPECT_EQ(page_.list.selected_ids, Ids{u"two"});
  EXPECT_EQ(page_.list.find(u"one"), nullptr);
  EXPECT_FALSE(fs::exists(disc() / "mods.manifest"));
  page_.on_action(33);
  EXPECT_EQ(page_.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_EQ(page_.list.applied_ids, Ids{u"two"});
}

// A catalog id met twice (a patch, then a mod) and a mod folder of the
// player's with that id: the second entry is left out, and a click acts on
// the row it lands on.
TEST_F(ModsPage, AClickActsOnTheRowItLandsOn) {
  make_disc();
  catalog(R"({"mods":[{"id":"dup","name":"Dup Patch","kind":"patch","disc_id":"GKVEQZ","url":"https://x/p.zip"},)"
          R"({"id":"dup","name":"Dup Mod","disc_id":"GKVEQZ","url":"https://x/m.zip"}]})");
  mod("dup", "name=Mine\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/dup/disc/files/a.bin", "mine");
  page_.open();
  EXPECT_TRUE(logged(u"[launcher] mods.json: the entry \"dup\" is left out: an entry before it has that id\n"));
  ASSERT_EQ(page_.list.entries.size(), 2u);
  EXPECT_TRUE(page_.list.entries[0].is_patch);
  EXPECT_EQ(page_.list.entries[1].name, u"Mine");
  page_.on_action(21);
  EXPECT_EQ(page_.list.selected_ids, Ids{u"dup"});
  EXPECT_TRUE(page_.list.selected_patch_id.empty());
  EXPECT_TRUE(page_.list.is_on(page_.list.entries[1]));
  EXPECT_FALSE(page_.list.is_on(page_.list.entries[0]));
  page_.on_action(33);
  EXPECT_TRUE(fake_.jobs.empty());  // nothing to download: the player's mod is local
  EXPECT_EQ(page_.status, u"Applied. The game reads this the next time it starts.");
  EXPECT_NE(test::read_bytes(disc() / "mods.manifest").find("mods/dup/disc/files/a.bin"), std::string::npos);
  EXPECT_FALSE(fs::exists(disc() / "patch.manifest"));
}

}  // namespace
}  // namespace kvl

namespace kvl {
namespace {

using test::ModsPage;

// Two chosen mods that replace one disc file: the page and the log say which
// mod's file the game gets.
TEST_F(ModsPage, TwoModsReplacingOneFileSayWhichWins) {
  make_disc();
  mod("one", "name=One\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/one/disc/files/a.bin", "from one");
  mod("two", "name=Two\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/two/disc/files/A.BIN", "from two");
  page_.open();
  click_row(u"one");
  click_row(u"two");
  mod("three", "name=Three\ndisc_id=GKVEQZ\n");
  dir_.write("root/mods/three/disc/files/b.bin", "from three");
  dir_.write("root/mods/two/disc/files/b.bin", "from two");
  page_.on_action(33);
  EXPECT_EQ(page_.status, u"Applied. One and Two both replace files/A.BIN: the game gets Two's.");
  EXPECT_TRUE(logged(u"[launcher] mod: Two replaces files/A.BIN, which One also replaces; Two wins\n"));
  EXPECT_NE(test::read_bytes(disc() / "mods.manifest").find("mods/two/disc/files/A.BIN"), std::string::npos);

  page_.open();
  click_row(u"three");
  page_.on_action(33);
  EXPECT_EQ(page_.status, u"Applied. One and Two both replace files/A.BIN: the game gets Two's. The Activity log "
                          u"names 1 more such file(s).");
}

}  // namespace
}  // namespace kvl
