// Texts that name a control name it as the page shows it: the Activity log's
// first lines and the build's refusal without an extracted disc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/main_page_layout.h"
#include "app/start_notes.h"
#include "support/timed_fork.h"
#include "tests/app/app_flow_util.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// The main button's label for the state, as the main page paints it.
std::u16string main_label(const LauncherState& state) {
  if (!state.project) return u"Choose a folder";
  CardInputs in;
  in.project_open = true;
  in.dol_present = state.status.dol_present;
  in.dol_matches = state.status.dol_matches;
  in.built = state.status.built;
  return choose_state_card(in).main_label;
}

TEST(StartNotes, SayWhatIsThereAndNameTheButtonAsItReads) {
  test::TempDir temp;
  const fs::path empty = temp / "launcher";
  fs::create_directories(empty);
  const fs::path root = temp / "games";
  test::write_bytes(root / "tools" / "extract_disc.py", "print('extract')\n");
  test::write_bytes(root / "kazvel" / "CMakeLists.txt", "# game\n");

  LauncherState none;
  EXPECT_EQ(start_notes(none),
            std::vector<std::u16string>{u"[launcher] project folder not located yet; Choose a folder asks for it.\n"});

  // A launcher built from the sources: its own folder holds no game folder.
  LauncherState bare;
  bare.open_project(empty, u"kazvel");
  EXPECT_EQ(start_notes(bare), std::vector<std::u16string>{u"[launcher] no game folders are set up yet in " +
                                                          path_text(empty) +
                                                          u"; Set up the disc\u2026 asks for your own disc image "
                                                          u"first.\n"});

  LauncherState games;
  games.open_project(root, u"kazvel");
  EXPECT_EQ(start_notes(games),
            (std::vector<std::u16string>{u"[launcher] project: " + path_text(root) + u"\n",
                                         u"[launcher] Set up the disc\u2026 asks for your own disc image, then "
                                         u"extracts and builds the game.\n"}));
  LauncherState matching = games;
  matching.status.dol_present = matching.status.dol_matches = true;
  EXPECT_EQ(start_notes(matching),
            std::vector<std::u16string>{u"[launcher] project: " + path_text(root) + u"\n"});

  // Each line that names a control names the one the page shows then.
  for (const LauncherState* state : {&none, &bare, &games}) {
    for (const std::u16string& line : start_notes(*state)) {
      if (line.find(u" asks for ") == std::u16string::npos) continue;
      EXPECT_NE(line.find(main_label(*state)), std::u16string::npos) << wide_to_utf8(line);
    }
  }
}

using ButtonNames = test::AppFlowFixture;

TEST_F(ButtonNames, BuildWithoutTheDiscNamesTheSetUpButton) {
  put_build_tools();
  use_tools();
  make_app();
  ASSERT_FALSE(app->state.status.dol_present);
  app->start_build(false);
  ASSERT_EQ(dialog_title(), "Build the game");
  EXPECT_EQ(app->overlay.text,
            u"The build needs the extracted disc. Press " + main_label(app->state) +
                u" to choose your disc image first.");
  EXPECT_EQ(main_label(app->state), u"Set up the disc\u2026");
}

// Started from the build folder, as the README's command does: that folder
// holds no game folders, and the log says so instead of naming it a project.
TEST_F(ButtonNames, StartUpLogsTheNotes) {
  app = std::make_unique<App>();
  app->games.art_base = u"http://127.0.0.1:1/";
  ASSERT_TRUE(app->create());
  ASSERT_TRUE(app->state.project);
  ASSERT_FALSE(app->state.project->has_sources()) << "the test's own folder holds game folders";
  const std::string log = log_text();
  EXPECT_NE(log.find("[launcher] no game folders are set up yet in " + app->state.project->root.string() +
                     "; Set up the disc\u2026 asks for your own disc image first.\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("[launcher] project: "), std::string::npos) << log;
}

// settings.ini that is a named pipe: the start neither waits on it nor
// writes over it, and the log says so once; a save that skips it says so. In a child under a time limit,
// since the fault is a start that never ends.
TEST_F(ButtonNames, StartUpWithASettingsFileThatIsAPipeSaysSoAndGoesOn) {
  const fs::path settings = tmp / "appdata" / "KazvelLauncher" / "settings.ini";
  fs::remove(settings);
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  const fs::path log = tmp / "log.txt";
  const int code = test::run_forked_within(std::chrono::seconds(60), [&] {
    app = std::make_unique<App>();
    app->games.art_base = u"http://127.0.0.1:1/";
    if (!app->create()) return 1;
    app->save_settings();
    test::write_bytes(log, log_text());
    return 0;
  });
  ASSERT_EQ(code, 0) << "-1: the start hung; 1: it failed";
  EXPECT_EQ(fs::status(settings).type(), fs::file_type::fifo);
  const std::string why = settings.string() + " is a named pipe (FIFO), not a regular file";
  const std::string text = test::read_bytes(log);
  const std::string note = "[launcher] settings.ini was not read: " + why +
                           ". The launcher goes on with the default settings and writes nothing over it.\n";
  EXPECT_NE(text.find(note), std::string::npos) << text;
  EXPECT_EQ(text.find(note), text.rfind(note)) << "said more than once";
  EXPECT_NE(text.find("[launcher] settings not saved: " + why + "\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace kvl
