// A Mods page on a temporary project behind a FakeHost: settings and the
// private temporary folder inside the test's folder, a small extracted disc
// with its disc.manifest, and the jobs the page starts run on the spot.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// Runs xdelta3 -e -S none; false when it is missing or fails.
inline bool xdelta3_encode(const std::filesystem::path& source, const std::filesystem::path& target,
                           const std::filesystem::path& patch) {
  const std::filesystem::path tool = find_tool(u"xdelta3");
  if (tool.empty()) return false;
  std::filesystem::create_directories(patch.parent_path());
  int code = 1;
  std::string output;
  return run_capture(tool, {u"-e", u"-f", u"-S", u"none", u"-W", u"16384", u"-s", path_text(source),
                            path_text(target), path_text(patch)},
                     &output, &code, 60000) &&
         code == 0;
}

class ModsPage : public testing::Test {
 protected:
  void SetUp() override {
    env_.set("APPDATA", (dir_ / "appdata").string());
    env_.set("TMPDIR", (dir_ / "tmp").string());
    std::filesystem::create_directories(dir_ / "tmp");
    state_.project.emplace(dir_ / "root", u"kazvel");
    // As the App's refresh: the page reloads and rewrites the runtime's files.
    fake_.host.refresh = [this] {
      ++fake_.refreshes;
      page_.reload();
      page_.write_for_play();
    };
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

  // The catalog the page reads, in place of the one beside the launcher.
  void catalog(const std::string& json) {
    dir_.write("catalog/mods.json", json);
    page_.catalog_file = dir_ / "catalog/mods.json";
  }

  // A patch that xdelta3 made from the disc image with one stretch changed.
  bool patch_from_disc(const std::string& image, const std::filesystem::path& patch, char fill = 'P') {
    std::string changed = image;
    for (std::size_t i = 0x8000; i < 0x8400; ++i) changed[i] = fill;
    dir_.write("work/original.iso", image);
    dir_.write("work/changed.iso", changed);
    return xdelta3_encode(dir_ / "work/original.iso", dir_ / "work/changed.iso", patch);
  }

  std::size_t row_of(const std::u16string& id) const {
    for (std::size_t i = 0; i < page_.list.entries.size(); ++i) {
      if (page_.list.entries[i].id == id) return i;
    }
    ADD_FAILURE() << "no row " << wide_to_utf8(id);
    return 0;
  }
  void click_row(const std::u16string& id) { page_.on_action(20 + int(row_of(id))); }

  // Runs the newest job the page started, as the App would, and delivers its
  // end; between the two, meanwhile() when given.
  int run_job(const std::function<void()>& meanwhile = {}) { return run_job_of(fake_, meanwhile); }
  // The same for a page of another host (a second game's page).
  int run_job_of(FakeHost& host, const std::function<void()>& meanwhile = {}) {
    EXPECT_FALSE(host.jobs.empty());
    if (host.jobs.empty()) return -1;
    FakeHost::StartedJob started = std::move(host.jobs.back());
    host.jobs.pop_back();
    Job job;
    job.on_line = [this](const std::u16string& line) { job_lines_ += line; };
    int status = 0;
    for (Task& task : started.tasks) {
      step_labels_.push_back(task.label);
      status = task.run(job);
      if (status != 0) break;
    }
    EXPECT_TRUE(started.options.quiet);
    if (meanwhile) meanwhile();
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
