// A disc setup as the player gets it: a 1.4 GB synthetic image dropped on the
// App (no window), through its setup job, until the project reads "ready"
// (the extracted main.dol matches), beside cp of the same image, with the
// peak memory of the launcher's process. Goals: under 1.3 times cp, under
// 100 MB peak.
//
//   setup_flow_bench [FOLDER]   works in FOLDER (default: the private
//       temporary folder), which must be on disk: the image and its copies
//       take 4.5 GB. Everything it writes is removed at the end.
//
// Rounds alternate the setup and cp, warm cache, each after a sync.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench/work_folder.h"
#include "core/digest.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/text.h"
#include "project/tool_check.h"
#include "project/synthetic_disc.h"
#include "app/test_package.h"
#include "bench/disc_measures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using kvl::bench::flush_writes;
using kvl::bench::median;
using kvl::bench::peak_rss_mib;
using kvl::bench::reset_peak_rss;
using kvl::bench::seconds_since;
using kvl::bench::warm;

constexpr int kRounds = 5;
constexpr double kGoalRatio = 1.3;
constexpr double kGoalPeakMiB = 100;

kvl::test::SyntheticDisc big_disc() {
  kvl::test::SyntheticDisc disc;
  disc.disc_id = "GKVEQZ";
  disc.file_align = 0x8000;
  disc.image_size = 1459978240;  // a full GameCube disc
  for (int i = 0; i < 38; ++i) disc.files.push_back({"stage/st" + std::to_string(i) + ".dat", 32u << 20, {}});
  for (int i = 0; i < 2000; ++i)
    disc.files.push_back({"misc/" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin",
                          static_cast<std::uint64_t>(1000 + (i * 7919) % 60000), {}});
  disc.files.push_back({"movie/intro.thp", 40u << 20, {}});
  disc.build();
  return disc;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = kvl::bench::open_work_folder(argc, argv, "setup-bench");
  if (work.empty()) return 1;

  kvl::test::SyntheticDisc disc = big_disc();
  const fs::path image = work / "images" / "Kazvel (USA).iso";
  fs::create_directories(image.parent_path());
  std::printf("writing a %.2f GB synthetic image to %s...\n", disc.image_size / 1e9, image.c_str());
  disc.write_iso(image);
  const std::u16string sha1 = kvl::sha1_hex(disc.dol().data(), disc.dol().size());
  kvl::test::put_game_package(work / "package");
  const fs::path root = work / "My Games";
  std::string error;
  if (!kvl::test::make_test_project(work / "package", root, kvl::wide_to_utf8(sha1), &error)) {
    std::printf("cannot make the project: %s\n", error.c_str());
    fs::remove_all(work);
    return 1;
  }

  int result = 0;
  {
    kvl::App app;
    app.state.reload_settings();
    app.tool_checks = kvl::check_tools();
    app.open_folder(root);
    if (!app.state.project) {
      std::printf("the project did not open\n");
      result = 1;
    }
    const fs::path disc_dir = app.state.project ? app.state.project->disc_dir() : fs::path();
    const fs::path copy = work / "cp-copy.iso";
    std::vector<double> ours, cp;
    double peak = 0;
    warm(image);
    for (int round = 0; round < kRounds && result == 0; ++round) {
      std::error_code ec;
      fs::remove_all(disc_dir, ec);
      app.refresh();
      flush_writes();
      reset_peak_rss();
      const auto start = Clock::now();
      app.on_drop(image);
      while (app.busy) {
        app.queue.run_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ours.push_back(seconds_since(start));
      peak = std::max(peak, peak_rss_mib());
      if (!app.state.status.dol_matches) {
        std::printf("the setup did not end ready:\n%s\n", kvl::wide_to_utf8(app.activity.text()).c_str());
        result = 1;
        break;
      }

      fs::remove(copy, ec);
      flush_writes();
      std::string out;
      int code = 0;
      const auto cp_start = Clock::now();
      kvl::run_capture(u"/bin/cp", {kvl::path_text(image), kvl::path_text(copy)}, &out, &code);
      cp.push_back(seconds_since(cp_start));
      fs::remove(copy, ec);
      if (code != 0) {
        std::printf("cp failed: %s\n", out.c_str());
        result = 1;
      }
    }
    if (result == 0) {
      const double ratio = *std::min_element(ours.begin(), ours.end()) / *std::min_element(cp.begin(), cp.end());
      std::printf("%d rounds, warm cache          min        median\n", kRounds);
      std::printf("drop to ready (App job)  %8.3f s  %8.3f s\n", *std::min_element(ours.begin(), ours.end()),
                  median(ours));
      std::printf("cp of the image          %8.3f s  %8.3f s\n", *std::min_element(cp.begin(), cp.end()), median(cp));
      std::printf("ratio:       %.2f x cp (min/min), %.2f x cp (median/median); goal under %.1f x: %s\n", ratio,
                  median(ours) / median(cp), kGoalRatio, ratio < kGoalRatio ? "met" : "NOT met");
      std::printf("peak memory: %.1f MiB; goal under %.0f MB: %s\n", peak, kGoalPeakMiB,
                  peak * 1.048576 < kGoalPeakMiB ? "met" : "NOT met");
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return result;
}
