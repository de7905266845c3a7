// File names that are not UTF-8 (an old archive's Latin-1 names) as a player
// meets them in the App: an image chosen in the system dialog reaches nodtool
// and settings.ini with its own bytes and is offered again by them, a
// dropped folder with such a name opens, and the file manager is sent to
// such a folder by its bytes.
#include <gtest/gtest.h>

#include <SDL.h>

#include "core/child_helpers.h"
#include "tests/app/app_flow_util.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

using ByteNames = test::AppFlowFixture;

TEST_F(ByteNames, ChosenImageReachesNodtoolAndSettingsWithItsBytes) {
  const fs::path image = tmp / "images" / "caf\xe9.rvz";
  fs::copy_file(iso, image);
  // The stand-ins write every argument on a line of its own, as bytes.
  test::put_script(bin, "zenity",
                   "printf '%s\\n' \"$@\" > '" + (tmp / "zenity-args").string() + "'\necho '" + image.string() +
                       "'\n");
  set_system_dialog_program(bin / "zenity");
  env.set("DISPLAY", ":97");
  test::put_script(bin, "nodtool",
                   "printf '%s\\n' \"$@\" > '" + (tmp / "nodtool-args").string() + "'\ncp \"$2\" \"$3\"\n");
  use_tools();
  make_app();

  app->choose_image();
  if (!dialog_title().empty()) app->click(kIdDialogPrimary);
  ASSERT_TRUE(pump_until([&] { return job_done(); })) << log_text();
  EXPECT_TRUE(app->state.status.dol_matches) << log_text();
  const std::string nodtool = test::read_bytes(tmp / "nodtool-args");
  EXPECT_EQ(nodtool.substr(0, nodtool.find('\n', 8) + 1), "convert\n" + image.string() + "\n") << nodtool;
  EXPECT_EQ(app->state.settings.last_image, image);
  const std::string saved = test::read_bytes(tmp / "appdata" / "KazvelLauncher" / "settings.ini");
  EXPECT_NE(saved.find("\nlastImage=" + image.string() + "\n"), std::string::npos) << saved;

  // The next choice starts at that image, named by its bytes.
  app->state.reload_settings();
  app->choose_image();
  EXPECT_NE(test::read_bytes(tmp / "zenity-args").find("\n--filename=" + image.string() + "\n"), std::string::npos)
      << test::read_bytes(tmp / "zenity-args");
}

TEST_F(ByteNames, DroppedFolderWithSuchANameOpens) {
  const fs::path games = tmp / "G\xe9mes";
  fs::rename(root, games);
  use_tools();
  make_app(false);
  SDL_Event event{};
  event.type = SDL_DROPFILE;
  event.drop.file = SDL_strdup(games.c_str());  // the App frees it, as SDL's own
  app->handle_event(event);
  pump();
  ASSERT_TRUE(app->state.project) << log_text();
  EXPECT_EQ(app->state.project->root, games);
  EXPECT_FALSE(fs::exists(tmp / "G\xef\xbf\xbdmes"));
}

TEST_F(ByteNames, OpenTheModsFolderHandsTheOpenerItsBytes) {
  const fs::path games = tmp / "G\xe9mes";
  fs::rename(root, games);
  root = games;
  const fs::path opened = tmp / "opened";
  test::put_script(bin, "xdg-open",
                   "printf '%s\\n' \"$@\" > '" + opened.string() + ".part'\nmv '" + opened.string() + ".part' '" +
                       opened.string() + "'\n");
  use_tools();
  make_app();
  ASSERT_TRUE(app->state.project) << log_text();
  const fs::path mods = app->state.project->mods_dir();
  fs::create_directories(mods);
  app->host.open_page(OverlayPage::mods, u"Mods");
  app->mods.on_action(19);  // "Open the mods folder"
  EXPECT_EQ(app->overlay.page, OverlayPage::mods) << dialog_title();
  // The opener is started and not waited for.
  ASSERT_TRUE(kvl_test::wait_until([&] { return fs::exists(opened); }, std::chrono::seconds(30)));
  EXPECT_EQ(test::read_bytes(opened), mods.string() + "\n");
}

}  // namespace
}  // namespace kvl
