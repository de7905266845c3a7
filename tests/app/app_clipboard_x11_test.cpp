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
#include "app/x11_error_request.h"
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

// Takes the window system's events for a while, as the main loop would.
void pump(App& app, std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    SDL_Event event;
    while (app.window.poll_event(&event)) app.handle_event(event);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The App's window on the test's display, with no update check and no
// session bus to wait on.
void app_on_display(EnvGuard& env, const TempDir& temp, const std::string& display) {
  env.set("DISPLAY", display);
  env.set("SDL_VIDEODRIVER", "x11");
  env.set("WAYLAND_DISPLAY", std::nullopt);
  env.set("APPDATA", (temp / "appdata").string());
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-kvl");
  Settings settings;
  settings.check_updates = false;
  save_settings(settings);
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
  app_on_display(env, temp, name);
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

// The launcher's own Copy of an empty Activity log, then a paste into the own
// chooser: the clipboard is the launcher's own and empty. The size check must
// not wait on a window that cannot answer while it waits, and nothing the
// window system answers later may end the launcher (an X error would end
// this test program).
TEST(ClipboardX11, PastingTheLaunchersOwnEmptyCopyKeepsItRunning) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler desktop_libraries;
#endif
  Watched xvfb;
  const std::string name = start_xvfb(xvfb, 400, {u"-screen", u"0", u"1200x900x24", u"-nolisten", u"tcp"});
  ASSERT_FALSE(name.empty()) << "Xvfb did not start";

  TempDir temp;
  EnvGuard env;
  app_on_display(env, temp, name);
  {
    App app;
    app.games.art_base = u"http://127.0.0.1:1/";
    ASSERT_TRUE(app.create());
    app.headless = true;
    for (const std::u16string& copied : {std::u16string(), std::u16string(u"/home/player/Kazvel")}) {
      app.window.set_clipboard(copied);
      pump(app, std::chrono::milliseconds(50));
      app.picker.choose(PickerKind::folder, u"Choose a folder", temp.path(), [](const fs::path&) {});
      ASSERT_TRUE(app.picker.is_open());
      const std::u16string typed = app.picker.state().typed_path;
      const auto before = std::chrono::steady_clock::now();
      app.handle_event(paste_key());
      // The check allows an owner a second; the launcher's own clipboard is
      // not asked at all.
      EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900))
          << "the paste waited on the launcher's own clipboard";
      // A whole path pasted into the field as the chooser filled it replaces the fill.
      EXPECT_EQ(app.picker.state().typed_path, copied.empty() ? typed : copied);
      EXPECT_TRUE(app.picker.state().message.empty()) << wide_to_utf8(app.picker.state().message);
      // Whatever the window system still had queued for the paste is
      // answered here; an X error would end the test program.
      pump(app, std::chrono::milliseconds(1500));
      app.picker.cancel();
    }

    // An owner that answers after the check has given up writes its answer
    // on the check's window later: the window must still be there, or the
    // owner's X error ends the owner.
    Watched busy_owner;
    ASSERT_TRUE(busy_owner.start(utf8_to_wide(KVL_X11_INCR_OWNER), {u"30", u"2500"}));
    ASSERT_TRUE(busy_owner.wait_for_text(u"ready"));
    app.picker.choose(PickerKind::folder, u"Choose a folder", temp.path(), [](const fs::path&) {});
    app.handle_event(paste_key());
    // SDL's own request and the check's, each answered 2.5 s after it came.
    const auto answered_twice = [&] {
      const std::u16string out = busy_owner.output();
      const std::size_t first = out.find(u"answered");
      return first != std::u16string::npos && out.find(u"answered", first + 1) != std::u16string::npos;
    };
    for (int i = 0; i < 300 && !answered_twice() && !busy_owner.wait_for_exit(std::chrono::seconds(0)); ++i) {
      pump(app, std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(answered_twice()) << wide_to_utf8(busy_owner.output());
    EXPECT_FALSE(busy_owner.wait_for_exit(std::chrono::seconds(1)).has_value()) << wide_to_utf8(busy_owner.output());
    busy_owner.stop();

    // Any other refusal of the server is said and the launcher goes on.
    EXPECT_TRUE(make_refused_x_request(app.window.handle()));
    pump(app, std::chrono::milliseconds(50));
  }
  xvfb.stop();
}

}  // namespace
}  // namespace kvl::test
