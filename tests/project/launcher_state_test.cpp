/*
 * Tests LauncherState: open_project and set_project attach a Project and recompute status, and
 * select_game opens the project again at the same root with the chosen game, which also starts a
 * new digest cache. Clearing the project resets every status field, and refresh_status with no
 * project keeps them reset. init reads the saved game from the settings file under APPDATA and
 * opens the launcher's own folder as the project.
 */
#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/settings.h"
#include "project/launcher_state.h"
#include "project_test_util.h"

namespace kvl {
namespace {

using test::ProjectTempDir;
using test::put_file;

// With no project open, select_game changes neither the project nor settings.game, so the saved
// choice stays "bdr3".
TEST(LauncherStateModel, SelectGameWithoutProjectDoesNothing) {
  LauncherState state;
  state.settings.game = u"bdr3";
  state.select_game(u"bdr4");
  EXPECT_FALSE(state.project.has_value());
  EXPECT_EQ(state.settings.game, u"bdr3");
}

TEST(LauncherStateModel, OpenProjectOnEmptyFolder) {
  ProjectTempDir root;
  LauncherState state;
  // An empty game name on a folder holding no game falls back to "kazvel", and nothing is present
  // or built yet.
  state.open_project(root.path(), u"");
  ASSERT_TRUE(state.project.has_value());
  EXPECT_EQ(state.project->game, u"kazvel");
  EXPECT_FALSE(state.status.dol_present);
  EXPECT_FALSE(state.status.built);

  state.select_game(u"bdr4");
  EXPECT_EQ(state.project->game, u"bdr4");
  // The root stays the same across select_game; only the game changes.
  EXPECT_EQ(state.project->root, root.path());
}

TEST(LauncherStateModel, ReopeningStartsANewDigestCache) {
  ProjectTempDir root;
  LauncherState state;
  state.open_project(root.path(), u"kazvel");
  const fs::path dol = state.project->main_dol_path();
  put_file(dol, "AAAA");
  state.refresh_status();
  const std::u16string first = state.status.actual_sha1;
  ASSERT_FALSE(first.empty());

  // Same size and time: the open project's cache still answers the old digest.
  const auto time = fs::last_write_time(dol);
  put_file(dol, "BBBB");
  // Putting back the old write time keeps both size and time as they were, so only the bytes
  // differ.
  fs::last_write_time(dol, time);
  state.refresh_status();
  EXPECT_EQ(state.status.actual_sha1, first);

  // Reopened, even with the same game: a new cache hashes the file again.
  state.select_game(u"kazvel");
  EXPECT_NE(state.status.actual_sha1, first);
  // A fresh Project hashes the file as it is now ("BBBB"), so the reopened state must agree with
  // it.
  EXPECT_EQ(state.status.actual_sha1, Project(root.path(), u"kazvel").check_dol().actual);
}

TEST(LauncherStateModel, ClosingAndRefreshingWithoutProjectResetsStatus) {
  ProjectTempDir root;
  LauncherState state;
  state.open_project(root.path(), u"kazvel");
  put_file(state.project->main_dol_path(), "dol");
  // Both the main dol and the game executable exist here, which is what makes status.built true
  // before the project is closed.
  put_file(state.project->game_exe_path(), "exe");
  state.refresh_status();
  EXPECT_TRUE(state.status.built);
  // Passing nullopt closes the project and clears built, dol_present and both digests at once.
  state.set_project(std::nullopt);
  EXPECT_FALSE(state.project.has_value());
  EXPECT_FALSE(state.status.built);
  EXPECT_FALSE(state.status.dol_present);
  EXPECT_EQ(state.status.actual_sha1, u"");
  EXPECT_EQ(state.status.expected_sha1, u"");
  state.refresh_status();
  EXPECT_FALSE(state.status.dol_present);
}

TEST(LauncherStateModel, SetProjectTakesItOverAndComputesStatus) {
  ProjectTempDir root;
  // A bdr3 folder with a CMakeLists.txt makes the empty game name resolve to "bdr3".
  put_file(root / "bdr3" / "CMakeLists.txt", "x");
  Project project(root.path(), u"");
  put_file(project.game_exe_path(), "exe");
  LauncherState state;
  // set_project computes the status itself; no refresh_status call is needed for built to be true.
  state.set_project(std::move(project));
  EXPECT_EQ(state.project->game, u"bdr3");
  EXPECT_TRUE(state.status.built);
}

TEST(LauncherStateModel, InitReadsSettingsAndOpensTheLaunchersFolder) {
  ProjectTempDir appdata;
  const std::u16string saved = get_env(u"APPDATA");
  // APPDATA is pointed at the temp folder so init reads the settings written below instead of the
  // real ones.
  set_env(u"APPDATA", path_text(appdata.path()));
  put_file(appdata / "KazvelLauncher" / "settings.ini", "[launcher]\ngame=bdr4\n");
  LauncherState state;
  state.init();
  // APPDATA is put back before any assertion, so a failed ASSERT cannot leave it changed for later
  // tests.
  set_env(u"APPDATA", saved);
  EXPECT_EQ(state.settings.game, u"bdr4");
  ASSERT_TRUE(state.project.has_value());
  EXPECT_EQ(state.project->root, launcher_dir());
  EXPECT_EQ(state.project->game, u"bdr4");
  // default_root is the launcher's own folder, the same root init opened.
  EXPECT_EQ(state.default_root(), std::optional<fs::path>(launcher_dir()));
}

}  // namespace
}  // namespace kvl
