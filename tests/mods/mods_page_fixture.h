// A Mods page on a temporary project behind a FakeHost: settings and the
// private temporary folder inside the test's folder, a small extracted disc
// with its disc.manifest, and the jobs the page starts run on the spot.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "codes/geckos_screen.h"
#include "core/job.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "mods/mods_screen.h"
#include "project/disc_manifest.h"
#include "project/launcher_state.h"
#include "project/tool_path.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "ui/host_fake.h"
#include "ui/picker.h"

namespace kvl::test {

class ModsPage : public testing::Test {
 protected:
  void SetUp() override {
    env_.set("APPDATA", (dir_ / "appdata").string());
    env_.set("TMPDIR", (dir_ / "tmp").string());
    std::filesystem::create_directories(dir_ / "tmp");
    state_.project.emplace(dir_ / "root", u"kazvel");
  }

  std::filesystem::path root() const { return dir_ / "root"; }
  std::filesystem::path disc() const { return state_.project->disc_dir(); }

  // Two 64 KiB files of fixed pseudo-random bytes make a 128 KiB disc; the
  // image is returned so a test can make patches from it.
  std::string make_disc(unsigned seed = 7) {
    std::mt19937 random(seed);
    std::string image(0x20000, '\0');
    for (char& c : image) c = char(random() & 0xFF);
    write_bytes(disc() / "files/a.bin", image.substr(0, 0x10000));
    write_bytes(disc() / "files/b.bin", image.substr(0x10000));
    DiscManifest manifest;
    manifest.disc_id = u"GKVEQZ";
    manifest.image_size = image.size();
    manifest.extents = {{0, 0x10000, 0, u"files/a.bin"}, {0x10000, 0x10000, 0, u"files/b.bin"}};
    EXPECT_TRUE(write_disc_manifest(disc() / "disc.manifest", manifest));
    return image;
  }

  void mod(const std::string& id, const std::string& mod_txt) { dir_.write("root/mods/" + id + "/mod.txt", mod_txt); }

  // Runs the newest job the page started, as the App would, and delivers its end.
  int run_job() {
    EXPECT_FALSE(fake_.jobs.empty());
    if (fake_.jobs.empty()) return -1;
    FakeHost::StartedJob started = std::move(fake_.jobs.back());
    fake_.jobs.pop_back();
    Job job;
    job.on_line = [this](const std::u16string& line) { job_lines_ += line; };
    int status = 0;
    for (Task& task : started.tasks) {
      step_labels_.push_back(task.label);
      status = task.run(job);
      if (status != 0) break;
    }
    EXPECT_TRUE(started.options.quiet);
    if (started.options.on_done) started.options.on_done(status);
    return status;
  }

  std::string settings_text() const { return read_bytes(dir_ / "appdata/KazvelLauncher/settings.ini"); }
  bool logged(const std::u16string& text) const {
    for (const std::u16string& line : fake_.logs) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }

  TempDir dir_;
  EnvGuard env_;
  LauncherState state_;
  FakeHost fake_;
  PickerScreen picker_{&fake_.host};
  GeckosScreen geckos_{&fake_.host, &state_};
  ModsScreen page_{&fake_.host, &state_, &picker_, &geckos_};
  std::u16string job_lines_;
  std::vector<std::u16string> step_labels_;
};

}  // namespace kvl::test
