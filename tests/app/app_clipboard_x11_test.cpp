// A paste the X11 clipboard cannot hand over: a clipboard owner that offers
// its text in pieces (as toolkits do with a few megabytes), the App's window
// on a private Xvfb, and Ctrl+V in the own chooser's path field. The player
// is told why nothing was pasted; an empty clipboard still says nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/app.h"
#include "core/game_process.h"
#include "core/settings.h"
#include "core/text.h"
#include "support/env_guard.h"
#include "support/watched_child.h"
#include "support/temp_dir.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;

SDL_Event paste_key() {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_v;
  e.key.keysym.mod = KMOD_LCTRL;
  return e;
}

TEST(ClipboardX11, TooLargeToPasteIsSaid) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
#if defined(__SANITIZE_ADDRESS__)
  // Xlib and SDL's X11 driver keep allocations for the life of the process.
  __lsan::ScopedDisabler desktop_libraries;
#endif
  Watched xvfb;
  const std::string name = start_xvfb(xvfb, 400, {u"-screen", u"0", u"1200x900x24", u"-nolisten", u"tcp"});
  ASSERT_FALSE(name.empty()) << "Xvfb did not start";

  TempDir temp;
  EnvGuard env;
  env.set("DISPLAY", name);
  env.set("SDL_VIDEODRIVER", "x11");
  env.set("WAYLAND_DISPLAY", std::nullopt);
  env.set("APPDATA", (temp / "appdata").string());
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-kvl");
  Settings settings;
  settings.check_updates = false;
  save_settings(settings);
  {
    App app;
    app.games.art_base = u"http://127.0.0.1:1/";
    ASSERT_TRUE(app.create());
    app.headless = true;  // the own chooser, not zenity
    app.picker.choose(PickerKind::folder, u"Choose a folder", temp.path(), [](const fs::path&) {});
    ASSERT_TRUE(app.picker.is_open());

    // Nobody owns the clipboard: nothing is pasted and nothing is said.
    app.handle_event(paste_key());
    EXPECT_TRUE(app.picker.state().message.empty());
    const std::u16string typed = app.picker.state().typed_path;

    Watched owner;
    ASSERT_TRUE(owner.start(utf8_to_wide(KVL_X11_INCR_OWNER), {u"60"}));
    ASSERT_TRUE(owner.wait_for_text(u"ready"));
    app.handle_event(paste_key());
    EXPECT_EQ(app.picker.state().message, u"The clipboard holds too much text to paste.");
    EXPECT_EQ(app.picker.state().typed_path, typed);
    owner.stop();
  }
  xvfb.stop();
}

}  // namespace
}  // namespace kvl::test
