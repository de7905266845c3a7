// An App built without a window for the App's own tests: settings.ini in a
// temporary folder, a small project on disk whose disc matches or not and
// whose game is built or not, and a pump that runs the main-thread queue
// until the running job's end has been handled.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "core/digest.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/project.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace kvl::test {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("APPDATA", (temp / "appdata").string());
    app = std::make_unique<App>();
    // Opening a folder fetches the covers it lacks; never from outside here.
    app->games.art_base = u"http://127.0.0.1:1/";
  }
  void TearDown() override { app.reset(); }

  // A project root with the game folder "kazvel" complete; its extracted
  // main.dol matches the game's digest or not, and the game is built or not.
  std::filesystem::path make_project(const std::string& name, bool dol_matches, bool built) {
    const std::filesystem::path root = temp / name;
    const std::string dol = "main dol bytes";
    const std::string digest = wide_to_utf8(sha1_hex(dol.data(), dol.size()));
    write_bytes(root / "tools" / "extract_disc.py", "print('extract')\n");
    write_bytes(root / "dolforge" / "CMakeLists.txt", "project(dolforge)\n");
    write_bytes(root / "kazvel" / "CMakeLists.txt", "set(DOL_SHA1 " + digest + ")\n");
    for (const char16_t* table : kRecompTables) {
      write_bytes(root / "kazvel" / "recomp" / to_path(table), "\n");
    }
    write_bytes(root / "kazvel" / "rom" / "disc" / "sys" / "main.dol", dol_matches ? dol : "other");
    if (built) write_bytes(root / "kazvel" / "build" / "kazvel", "#!/bin/sh\nexit 0\n");
    return root;
  }

  void open_project(const std::filesystem::path& root) {
    app->state.open_project(root, u"kazvel");
    app->refresh();
  }

  // Runs the queue until no job is in hand; false when the deadline passed.
  bool pump_until_idle(std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (app->busy) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      app->queue.run_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    app->queue.run_all();
    return true;
  }

  bool log_has(const std::u16string& line) const {
    for (const std::u16string& l : app->activity.lines) {
      if (l == line) return true;
    }
    return false;
  }

  std::string saved_settings() const {
    return read_bytes(temp / "appdata" / "KazvelLauncher" / "settings.ini");
  }

  TempDir temp;
  EnvGuard env;
  std::unique_ptr<App> app;
};

}  // namespace kvl::test
