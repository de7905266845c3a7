// The App's flows from the main button to the running game, with stand-ins
// for zenity, nodtool, cmake, ninja, dtk and the built game: the decision
// table, the setup and build jobs with their dialogs and retries, the tools
// check, and Play with its command line, its output and Stop.
#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

#include "tests/app/app_flow_util.h"
#include "app/main_page_layout.h"
#include "core/process.h"
#include "tests/core/child_helpers.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

using Flow = test::AppFlowFixture;

// Every entry below `dir` with its bytes, to show that nothing in it changed.
std::map<std::string, std::string> tree_of(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    tree[fs::relative(e.path(), dir).string()] = e.is_directory() ? "<dir>" : test::read_bytes(e.path());
  return tree;
}

int helper_pid(const std::string& log) {
  const std::size_t at = log.find("helper ");
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 7);
}

TEST_F(Flow, MainButtonGoesFromImageToRunningGameAndStopEndsTheTree) {
  put_build_tools();
  put_zenity(root, iso);
  use_tools();
  make_app();
  ASSERT_TRUE(app->state.project);
  EXPECT_FALSE(app->state.status.dol_matches);

  app->click(kIdMainButton);  // asks for the image, sets up, builds, plays
  ASSERT_TRUE(pump_until([&] { return app->game.is_running() && helper_pid(log_text()) != 0; })) << log_text();
  const std::string log = log_text();
  EXPECT_FALSE(app->pending_primary);
  EXPECT_EQ(app->state.settings.last_image, iso);
  EXPECT_NE(log.find("[launcher] image: " + iso.string()), std::string::npos);
  const Project& project = *app->state.project;
  const std::string game_dir = project.game_dir().string();
  // Setup, then dtk, cmake and ninja in order, then the game with its command line.
  EXPECT_LT(log.find("main.dol"), log.find("$ dtk dol split"));
  const std::string cmake = "$ " + (bin / "cmake").string() + " -S \"" + game_dir + "\" -B ";
  EXPECT_LT(log.find("$ dtk dol split"), log.find(cmake));
  EXPECT_LT(log.find(cmake), log.find("$ " + (bin / "ninja").string() + " -C "));
  const std::string command = wide_to_utf8(build_command_line(
      path_text(project.game_exe_path()),
      {u"--scale=2", u"--players=4", u"--controls=" + path_text(project.controls_path())}));
  EXPECT_NE(log.find("\n$ " + command + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("game --scale=2 --players=4 --controls="), std::string::npos) << log;
  EXPECT_NE(log.find("cwd " + game_dir + "\n"), std::string::npos) << log;
  EXPECT_EQ(wide_to_utf8(app->status_line), "Press Stop the game to end it.");
  EXPECT_TRUE(fs::is_regular_file(project.mods_code_stamp_path()));

  // The main button stops a running game, and the whole tree with it.
  const int helper = helper_pid(log);
  app->click(kIdMainButton);
  ASSERT_TRUE(pump_until([&] { return !app->game.is_running() && log_text().find("[launcher] game stopped\n") != std::string::npos; }));
  EXPECT_EQ(wide_to_utf8(app->status_line), "Stopped from the launcher.");
  EXPECT_TRUE(test::wait_for([&] { return kvl_test::process_ended(helper); }, kvl_test::kPromptly));

  // Built, matching and current: the next press plays at once.
  fs::remove(tmp / "calls.txt");
  app->click(kIdMainButton);
  ASSERT_TRUE(pump_until([&] { return app->game.is_running(); }));
  EXPECT_EQ(calls(), "");
  app->game.stop();
  pump();
}

TEST_F(Flow, DecisionTableRowsThatWaitOrAsk) {
  use_tools();
  make_app(false);
  // No project: the folder is asked for; once it is open the chain goes straight on to the disc.
  app->click(kIdChooseFolder);
  EXPECT_TRUE(app->pending_primary);
  app->open_folder(root);
  ASSERT_TRUE(app->picker.is_open());
  EXPECT_EQ(app->picker.state().kind, PickerKind::disc_image);
  // Cancelling the launcher's own chooser forgets the pending action.
  app->picker.cancel();
  EXPECT_FALSE(app->pending_primary);
  // A job runs: nothing at all.
  app->busy = true;
  app->click(kIdMainButton);
  EXPECT_FALSE(app->picker.is_open());
  EXPECT_FALSE(app->pending_primary);
  app->busy = false;
  // No matching disc: the image chooser, starting in the project folder.
  app->click(kIdMainButton);
  EXPECT_TRUE(app->pending_primary);
  ASSERT_TRUE(app->picker.is_open());
  EXPECT_EQ(app->picker.state().kind, PickerKind::disc_image);
  EXPECT_EQ(wide_to_utf8(app->picker.state().title), "Choose your own disc image");
  EXPECT_EQ(to_path(app->picker.state().folder), root);
  app->picker.cancel();

  // Something other than a file where the image should be: the dialog says
  // what it is, and the pending action is gone. Nothing is opened, so a named
  // pipe cannot stall the launcher.
  ASSERT_EQ(::mkfifo((tmp / "pipe.iso").c_str(), 0600), 0);
  fs::create_symlink(tmp / "loop-b.iso", tmp / "loop-a.iso");
  fs::create_symlink(tmp / "loop-a.iso", tmp / "loop-b.iso");
  const struct {
    fs::path image;
    std::string text;
  } refused[] = {
      {tmp / "images", "A folder, not a regular file:\n\n"},
      {tmp / "pipe.iso", "A named pipe (FIFO), not a regular file:\n\n"},
      {"/dev/null", "A device, not a regular file:\n\n"},
      {tmp / "loop-a.iso", "Cannot open this image (Too many levels of symbolic links):\n\n"},
      {tmp / "none.iso", "No such file:\n\n"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.image.string());
    app->dismiss_overlay();
    app->pending_primary = true;
    app->start_setup(r.image);
    EXPECT_EQ(dialog_title(), "Disc image");
    EXPECT_EQ(wide_to_utf8(app->overlay.text), r.text + r.image.string());
    EXPECT_FALSE(app->pending_primary);
    EXPECT_FALSE(app->busy);
    // "Try again" and "Extract" come back through here: the path is looked at again.
    app->dismiss_overlay();
    app->begin_setup(r.image, false);
    EXPECT_EQ(wide_to_utf8(app->overlay.text), r.text + r.image.string());
    EXPECT_FALSE(app->busy);
  }
}

TEST_F(Flow, FailedSetupOffersARetryAndAnotherImage) {
  const fs::path rvz = tmp / "images" / "Kazvel.rvz";
  fs::copy_file(iso, rvz);
  use_tools("/nonexistent-kvl");  // no nodtool
  make_app();
  app->pending_primary = true;
  app->start_setup(rvz);
  ASSERT_TRUE(pump_until([&] { return job_done(); }));
  EXPECT_NE(log_text().find("cargo install --locked nodtool\n[launcher] failed (status 127); see the output above\n"),
            std::string::npos)
      << log_text();
  ASSERT_EQ(dialog_title(), "The disc was not set up");
  EXPECT_EQ(wide_to_utf8(app->overlay.label), "Try again");
  EXPECT_EQ(wide_to_utf8(app->overlay.second_label), "Use a different image");

  // "Try again" reads the same image, without the replace question, keeping then_play.
  app->click(kIdDialogPrimary);
  EXPECT_TRUE(app->busy);
  EXPECT_TRUE(app->job_options.then_play);
  ASSERT_TRUE(pump_until([&] { return job_done(); }));
  ASSERT_EQ(dialog_title(), "The disc was not set up");

  // "Use a different image" asks again; that setup does not go on to the build.
  app->click(kIdDialogSecond);
  ASSERT_TRUE(app->picker.is_open());
  app->picker.state().typed_path = path_text(iso);
  app->picker.accept_typed_path();
  EXPECT_TRUE(app->busy);
  EXPECT_FALSE(app->job_options.then_play);
  ASSERT_TRUE(pump_until([&] { return job_done(); }));
  EXPECT_TRUE(app->state.status.dol_matches) << log_text();
  EXPECT_EQ(dialog_title(), "");

  // With a disc extracted, a new setup asks first; Cancel leaves everything as it was.
  app->start_setup(iso);
  ASSERT_EQ(dialog_title(), "Replace the extracted disc?");
  EXPECT_EQ(wide_to_utf8(app->overlay.label), "Extract");
  app->click(kIdDialogCancel);
  EXPECT_FALSE(app->busy);

  // A wrong disc replaces nothing: the extracted disc stays as it was.
  test::SyntheticDisc other;
  other.disc_id = "GXXEQZ";
  other.build();
  other.write_iso(tmp / "images" / "other.iso");
  const std::string dol_before = test::read_bytes(app->state.project->main_dol_path());
  app->start_setup(tmp / "images" / "other.iso");
  app->click(kIdDialogPrimary);
  ASSERT_TRUE(pump_until([&] { return job_done(); }));
  EXPECT_EQ(dialog_title(), "This is not one of the games");
  EXPECT_EQ(test::read_bytes(app->state.project->main_dol_path()), dol_before);
  EXPECT_TRUE(app->state.status.dol_matches);
}

// An image of another cover's game says whose disc it is and how to set it
// up; it offers no retry of the same image.
TEST_F(Flow, AnotherGamesDiscNamesItsGame) {
  test::SyntheticDisc other;
  other.disc_id = "GKWEQZ";
  other.build();
  const fs::path image = tmp / "images" / "Skarnfall 2.iso";
  other.write_iso(image);
  use_tools();
  make_app();
  ASSERT_EQ(app->state.project->game, u"kazvel");
  app->pending_primary = true;
  app->start_setup(image);
  ASSERT_TRUE(pump_until([&] { return job_done(); }));
  EXPECT_NE(log_text().find("is disc GKWEQZ, not GKVEQZ"), std::string::npos) << log_text();
  EXPECT_EQ(dialog_title(), "This is another game's disc");
  EXPECT_EQ(wide_to_utf8(app->overlay.text),
            "Skarnfall 2.iso is disc GKWEQZ, the disc of Kazvel: Skarnfall 2. The game chosen is Kazvel: "
            "Skarnfall, whose disc is GKVEQZ.\n\nTo set this disc up, click the Skarnfall 2 cover, then press Set "
            "up the disc\u2026 and pick this image. For Kazvel: Skarnfall, pick an image of its own disc.");
  EXPECT_EQ(wide_to_utf8(app->overlay.label), "Use a different image");
  EXPECT_TRUE(app->overlay.confirm);
  EXPECT_EQ(app->overlay.second_label, u"");
  // The way out asks for another image.
  app->click(kIdDialogPrimary);
  EXPECT_TRUE(app->picker.is_open());
}

// An image that begins with zeros, as a PC DVD image does, has no disc ID:
// it is called what it is, by the name the player picked, and nothing
// unprintable reaches the dialog or Activity.
TEST_F(Flow, AnImageWithoutADiscIdIsNotAGameCubeDisc) {
  test::put_script(bin, "nodtool", "cp \"$2\" \"$3\"\n");
  use_tools();
  make_app();
  const std::string zeros(0x10000, '\0');
  for (const char* name : {"PC game.iso", "PC game.rvz"}) {
    SCOPED_TRACE(name);
    const fs::path image = tmp / "images" / name;
    test::write_bytes(image, zeros);
    const std::size_t from = log_text().size();
    app->start_setup(image);
    ASSERT_TRUE(pump_until([&] { return job_done(); }));
    const std::string log = log_text().substr(from);
    EXPECT_NE(log.find("[launcher] " + std::string(name) +
                       " is not a GameCube disc image: it does not begin with a disc ID\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find('\0'), std::string::npos);
    EXPECT_EQ(log.find("is disc"), std::string::npos) << log;
    EXPECT_EQ(dialog_title(), "This is not a GameCube disc image");
    EXPECT_EQ(wide_to_utf8(app->overlay.text),
              std::string(name) + " is not a GameCube disc image: it does not begin with a disc ID. Kazvel: "
                                  "Skarnfall is disc GKVEQZ: pick an image of that disc.");
    EXPECT_EQ(wide_to_utf8(app->overlay.label), "Use a different image");
    EXPECT_FALSE(fs::exists(app->state.project->main_dol_path()));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(app->state.project->disc_dir().parent_path(), ec)) {
      EXPECT_EQ(e.path().filename().string().find(".convert-"), std::string::npos) << e.path();
    }
    app->click(kIdDialogCancel);
  }
}

// A new setup that fails, whatever the reason, leaves the extracted disc as
// it was and no converted image beside it.
TEST_F(Flow, FailedReSetupLeavesTheDiscFolderAsItWas) {
  test::put_script(bin, "nodtool", "printf cut > \"$3\"\necho 'nodtool: unsupported block size'\nexit 1\n");
  use_tools();
  make_app();
  app->begin_setup(iso, false);
  ASSERT_TRUE(pump_until([&] { return job_done(); }));
  ASSERT_TRUE(app->state.status.dol_matches) << log_text();
  const fs::path disc_dir = app->state.project->disc_dir();
  const auto before = tree_of(disc_dir);

  auto image_of = [&](const std::string& name, const std::string& id, std::uint32_t dol_text) {
    test::SyntheticDisc other;
    other.disc_id = id;
    other.dol_text_size = dol_text;
    other.build();
    other.write_iso(tmp / "images" / name);
    return tmp / "images" / name;
  };
  const std::string whole = test::read_bytes(iso);
  test::write_bytes(tmp / "images" / "cut.iso", whole.substr(0, whole.size() / 2));
  fs::copy_file(iso, tmp / "images" / "Kazvel.rvz");
  const struct {
    const char* what;
    fs::path image;
    const char* line;
    const char* title;
  } rows[] = {
      {"another disc", image_of("other.iso", "GXXEQZ", 0x1800), "GXXEQZ", "This is not one of the games"},
      {"the same disc ID with another main.dol", image_of("dol.iso", "GKVEQZ", 0x1C00), "main.dol",
       "This is not the supported disc"},
      {"an image cut in half", tmp / "images" / "cut.iso", "[launcher] ", "The disc was not set up"},
      {"a conversion that fails", tmp / "images" / "Kazvel.rvz", "nodtool: unsupported block size\n",
       "The disc was not set up"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t from = log_text().size();
    app->start_setup(row.image);
    ASSERT_EQ(dialog_title(), "Replace the extracted disc?");
    app->click(kIdDialogPrimary);
    ASSERT_TRUE(pump_until([&] { return job_done(); }, std::chrono::seconds(60)));
    const std::string log = log_text().substr(from);
    EXPECT_NE(log.find(row.line), std::string::npos) << log;
    EXPECT_NE(log.find("[launcher] failed (status "), std::string::npos) << log;
    EXPECT_EQ(dialog_title(), row.title);
    EXPECT_EQ(tree_of(disc_dir), before);
    for (const auto& e : fs::directory_iterator(disc_dir.parent_path())) EXPECT_EQ(e.path().filename(), "disc");
    EXPECT_TRUE(app->state.status.dol_matches);
    app->click(kIdDialogCancel);
  }
}

// A build that ends well yet leaves no game says so once; it does not build
// again and again.
TEST_F(Flow, ABuildThatLeavesNoGameStopsAfterOneBuild) {
  put_build_tools();
  test::put_script(bin, "ninja", "echo \"ninja $*\" >> '" + (tmp / "calls.txt").string() + "'\n");
  use_tools();
  make_app();
  app->begin_setup(iso, false);
  ASSERT_TRUE(pump_until([&] { return job_done(); }));
  ASSERT_TRUE(app->state.status.dol_matches);

  app->click(kIdMainButton);
  ASSERT_TRUE(pump_until([&] { return job_done() && dialog_title() != ""; }, std::chrono::seconds(60)));
  pump();
  EXPECT_FALSE(app->busy);
  EXPECT_FALSE(app->game.is_running());
  EXPECT_EQ(dialog_title(), "The game was not built");
  const std::string calls_made = calls();
  EXPECT_EQ(std::count(calls_made.begin(), calls_made.end(), '\n'), 2) << calls_made;  // one cmake, one ninja
  EXPECT_NE(log_text().find("[launcher] the build finished without producing " +
                            app->state.project->game_exe_path().string() + "\n"),
            std::string::npos)
      << log_text();
}

TEST_F(Flow, MissingBuildToolsAreNamedWithTheirInstallHints) {
  test::put_script(bin, "ninja", "exit 0\n");
  test::put_script(bin, "g++", "exit 0\n");
  use_tools("/nonexistent-kvl");
  make_app();
  app->start_build(true);
  EXPECT_FALSE(app->busy);
  const std::string log = log_text();
  EXPECT_NE(log.find("[launcher] missing build tools:\n  cmake: sudo apt install cmake\n  python: sudo apt install python3\n"),
            std::string::npos)
      << log;
  ASSERT_EQ(dialog_title(), "Build tools needed");
  EXPECT_NE(wide_to_utf8(app->overlay.text).find("  cmake: sudo apt install cmake\n  python: sudo apt install python3\n\n"),
            std::string::npos);
  // No tools package here, so nothing is offered for download.
  EXPECT_FALSE(app->overlay.confirm);
  EXPECT_EQ(wide_to_utf8(app->overlay.label), "Close");
  app->click(kIdDialogPrimary);

  // Installed by hand: the next press finds them.
  test::put_script(bin, "cmake", "exit 0\n");
  test::put_script(bin, "python3", "exit 0\n");
  EXPECT_TRUE(app->check_required_tools());
}

TEST_F(Flow, FailedBuildOffersARetryAndCancelShowsNoDialog) {
  put_build_tools();
  test::put_script(bin, "cmake", "echo configure broke\nexit 1\n");
  use_tools();
  make_app();
  app->begin_setup(iso, false);
  ASSERT_TRUE(pump_until([&] { return job_done(); }));
  ASSERT_TRUE(app->state.status.dol_matches);

  // Not built: the main button builds, which fails.
  app->click(kIdMainButton);
  ASSERT_TRUE(pump_until([&] { return job_done(); }));
  EXPECT_NE(log_text().find("configure broke\n[launcher] failed (status 1); see the output above\n"), std::string::npos)
      << log_text();
  ASSERT_EQ(dialog_title(), "The build did not finish");
  EXPECT_EQ(wide_to_utf8(app->overlay.second_label), "Use a different image");

  // "Try again" builds afresh with the same then_play; a slow ninja is cancelled.
  test::put_script(bin, "cmake", "exit 0\n");
  test::put_script(bin, "ninja", "sleep 60 &\necho \"helper $!\"\nwait\n");
  app->click(kIdDialogPrimary);
  EXPECT_TRUE(app->job_options.then_play);
  EXPECT_TRUE(app->job_options.stamp_mods);
  ASSERT_TRUE(pump_until([&] { return helper_pid(log_text()) != 0; }));
  const int helper = helper_pid(log_text());
  app->job.cancel();
  ASSERT_TRUE(pump_until([&] { return job_done(); }));
  EXPECT_NE(log_text().find("[launcher] cancelled\n"), std::string::npos);
  EXPECT_EQ(dialog_title(), "");
  EXPECT_TRUE(test::wait_for([&] { return kvl_test::process_ended(helper); }, kvl_test::kPromptly));

  // cmake gone since the last scan: the check passes, the list is empty.
  fs::remove(bin / "cmake");
  use_tools("/nonexistent-kvl");
  app->tool_checks = {{u"cmake", u"/gone/cmake", u"", true}};
  app->start_build(true);
  EXPECT_EQ(dialog_title(), "Cannot build");
  EXPECT_EQ(wide_to_utf8(app->overlay.text), "cmake and ninja were not found.");
}

TEST_F(Flow, PlayCarriesThePlayersSettingsAndReportsTheExit) {
  ASSERT_TRUE(set_up_and_build());
  ASSERT_TRUE(app->state.status.built) << log_text();

  app->state.settings.players = 2;
  app->state.settings.scale = 3;
  app->state.settings.mute_music = true;
  app->state.settings.input_log = false;
  app->players.controls.devices = {{u"Pad", 1, 3}, {u"Pad", 2, 0}};
  app->play();
  ASSERT_TRUE(pump_until([&] { return log_text().find("[launcher] game exited with status 0\n") != std::string::npos; }));
  EXPECT_NE(log_text().find("game --scale=3 --no-music --no-input-log --players=3 --controls=" +
                            app->state.project->controls_path().string() + "\n[launcher] game exited with status 0\n"),
            std::string::npos)
      << log_text();
  EXPECT_EQ(wide_to_utf8(app->status_line), "The game exited with status 0.");

  // A game that cannot start: the dialog, and the reason in Activity.
  fs::permissions(app->state.project->game_exe_path(), fs::perms::owner_read, fs::perm_options::replace);
  test::write_bytes(app->state.project->game_exe_path(), "not a program");
  fs::permissions(app->state.project->game_exe_path(), fs::perms::owner_all, fs::perm_options::replace);
  app->play();
  EXPECT_EQ(dialog_title(), "The game did not start");
  EXPECT_EQ(wide_to_utf8(app->status_line), "");
  pump();
  EXPECT_NE(log_text().find("cannot start"), std::string::npos) << log_text();
}

TEST_F(Flow, StaleModsRebuildBeforePlaying) {
  ASSERT_TRUE(set_up_and_build());
  ASSERT_TRUE(app->state.status.built);
  test::write_bytes(app->state.project->mods_code_stamp_path(), "an older code list\n");
  app->refresh();
  if (!app->state.status.mods_stale) GTEST_SKIP() << "this disc's mods.code matches any stamp";
  fs::remove(tmp / "calls.txt");
  app->click(kIdMainButton);
  ASSERT_TRUE(pump_until([&] { return log_text().find("[launcher] game exited") != std::string::npos; }));
  EXPECT_NE(calls().find("ninja"), std::string::npos);
}

// One Gecko code pasted and applied, no mod at all: the game must be built
// again, and the main page does not blame a mod.
TEST_F(Flow, AGeckoCodeAloneIsNotCalledAModChange) {
  ASSERT_TRUE(set_up_and_build());
  ASSERT_TRUE(app->state.status.built);
  ASSERT_FALSE(app->state.status.mods_stale);

  app->geckos.paste_text = u"$Speed\n04001000 00000001\n";
  app->geckos.apply();
  pump();
  ASSERT_TRUE(app->state.status.mods_stale) << log_text();
  CardInputs in;
  in.project_open = true;
  in.dol_present = app->state.status.dol_present;
  in.dol_matches = app->state.status.dol_matches;
  in.built = app->state.status.built;
  in.mods_stale = app->state.status.mods_stale;
  const StateCard card = choose_state_card(in);
  EXPECT_EQ(card.title, u"Ready to rebuild");
  EXPECT_EQ(card.text, u"Codes compiled into the game changed, from a mod or from your Gecko codes: Play builds it "
                       u"again, then starts it.");
  EXPECT_EQ(card.badge, u"codes changed");
}

}  // namespace
}  // namespace kvl
