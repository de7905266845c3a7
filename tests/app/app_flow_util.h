// An App for the flow tests: settings in a temporary per-user folder, no
// update check, stray downloads sent to a closed local port, a project made
// from the test package with the synthetic disc's digest, stand-in tools
// first on the tool PATH, and the main-thread queue pumped until a
// condition holds.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/control_ids.h"
#include "core/digest.h"
#include "core/settings.h"
#include "tests/app/flow_test_util.h"
#include "tests/app/test_package.h"
#include "tests/project/synthetic_disc.h"
#include "ui/file_dialog.h"

namespace kvl::test {

class AppFlowFixture : public ::testing::Test {
 protected:
  TempDir tmp;
  EnvGuard env;
  SyntheticDisc disc;
  std::filesystem::path bin = tmp / "bin";
  std::filesystem::path root = tmp / "My Games";
  std::filesystem::path iso = tmp / "images" / "Kazvel (USA).iso";
  std::unique_ptr<StandInPath> tool_path;
  std::unique_ptr<App> app;

  void SetUp() override {
    env.set("APPDATA", (tmp / "appdata").string());
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY"})
      env.set(name, "http://127.0.0.1:9");
    // Without a session bus address libdbus, which SDL's video start loads,
    // tries to launch one and leaks the attempt; a closed socket ends it at once.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-kvl");
    Settings settings;
    settings.check_updates = false;
    save_settings(settings);

    disc.disc_id = "GKVEQZ";
    disc.files = {{"audio/bgm.adp", 5000, {}}, {"opening.bnr", 6496, {}}};
    disc.build();
    std::filesystem::create_directories(iso.parent_path());
    disc.write_iso(iso);
    std::filesystem::create_directories(bin);
    put_game_package(tmp / "package");
    std::string error;
    ASSERT_TRUE(make_test_project(tmp / "package", root, wide_to_utf8(dol_sha1()), &error)) << error;
    set_system_dialog_program(bin / "zenity-missing");
  }

  void TearDown() override {
    app.reset();
    set_system_dialog_program({});
    tool_path.reset();
  }

  std::u16string dol_sha1() const { return sha1_hex(disc.dol().data(), disc.dol().size()); }

  // The tool PATH: the stand-ins first, then `rest` (the launcher's PATH when empty).
  void use_tools(const std::string& rest = "") {
    tool_path.reset();
    tool_path = std::make_unique<StandInPath>(bin, rest);
  }

  // An App without a window, the project open.
  void make_app(bool open = true) {
    app = std::make_unique<App>();
    // Opening a folder fetches the covers it lacks; never from outside here.
    app->games.art_base = u"http://127.0.0.1:1/";
    app->state.reload_settings();
    app->tool_checks = check_tools();
    if (!open) return;
    app->open_folder(root);
    // Opening the folder also asks for the disc's code guide on a thread of
    // its own; its answer (a failure, here) is logged whenever it comes, so it
    // is waited out before a test reads the log line by line.
    ASSERT_TRUE(pump_until([&] { return !app->geckos.fetching; }));
  }

  // A zenity that answers a folder question with `folder` and any other with `image`.
  void put_zenity(const std::filesystem::path& folder, const std::filesystem::path& image) {
    put_script(bin, "zenity",
               "case \"$*\" in *--directory*) echo '" + folder.string() + "' ;; *) echo '" + image.string() +
                   "' ;; esac\n");
    set_system_dialog_program(bin / "zenity");
    env.set("DISPLAY", ":97");  // the dialog is only tried with a display
  }

  // Stand-ins that build a "game" script the way the real tools would make the program.
  void put_build_tools(const std::string& game_body = "") {
    put_script(bin, "cmake", "echo \"cmake $*\" >> '" + (tmp / "calls.txt").string() + "'\n");
    put_script(bin, "ninja",
               "echo \"ninja $*\" >> '" + (tmp / "calls.txt").string() + "'\n"
               "mkdir -p \"$2\"\ncat > \"$2/kazvel\" <<'GAME'\n#!/bin/sh\n" +
                   (game_body.empty() ? std::string("echo \"game $*\"\necho \"cwd $PWD\"\nsleep 60 &\necho \"helper $!\"\nwait\n")
                                      : game_body) +
                   "GAME\nchmod +x \"$2/kazvel\"\n");
    put_script(bin, "dtk", "mkdir -p analysis && echo sym > analysis/symbols.txt\n");
  }

  void pump() { app->queue.run_all(); }

  template <typename Pred>
  bool pump_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      pump();
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool job_done() { return !app->busy; }

  // The synthetic disc set up and built with stand-in tools whose game
  // prints its arguments; false when a job did not end.
  bool set_up_and_build() {
    put_build_tools("echo \"game $*\"\nexit 0\n");
    use_tools();
    make_app();
    app->begin_setup(iso, false);
    if (!pump_until([&] { return job_done(); })) return false;
    app->start_build(false);
    return pump_until([&] { return job_done(); });
  }
  std::string log_text() {
    std::string text = wide_to_utf8(app->activity.text());
    std::erase(text, '\r');
    return text;
  }
  std::string dialog_title() {
    return app->overlay.page == OverlayPage::dialog ? wide_to_utf8(app->overlay.title) : std::string();
  }
  std::string calls() { return read_bytes(tmp / "calls.txt"); }
};

}  // namespace kvl::test
