// A Codes page on a fake App: a project folder of its own (game "kazvel",
// disc ID chosen by the test), settings.ini in the test's folder, and list
// files written as text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "codes/geckos_screen.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "ui/host_fake.h"

namespace kvl::test {

class GeckosPage : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("APPDATA", (dir.path() / "config").string());
    use_project(u"GTSTQZ");
  }
  void TearDown() override { page.stop(); }

  // A project whose game's CMakeLists.txt names the disc.
  void use_project(const std::u16string& disc_id) {
    write_bytes(dir.path() / "kazvel" / "CMakeLists.txt",
                "set(DISC_ID " + wide_to_utf8(disc_id) + ")\nset(TITLE \"Kazvel: Skarnfall\")\n");
    state.project.emplace(dir.path(), u"kazvel");
  }
  std::filesystem::path user_list() const { return gecko_list_path(dir.path(), state.project->disc_id()); }
  std::filesystem::path cache_list() const { return gecko_online_path(dir.path(), state.project->disc_id()); }
  void write_user(const std::string& text) { write_bytes(user_list(), text); }
  void write_cache(const std::string& text) { write_bytes(cache_list(), text); }

  std::vector<std::u16string> names() const {
    std::vector<std::u16string> out;
    for (const GeckoCode& c : page.codes) out.push_back(c.name);
    return out;
  }
  // Runs posted results until one arrives, for at most 30 s.
  bool wait_posted() {
    for (int i = 0; i < 3000; ++i) {
      if (fake.run_posted() > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TempDir dir;
  EnvGuard env;
  FakeHost fake;
  LauncherState state;
  GeckosScreen page{&fake.host, &state};
};

}  // namespace kvl::test
