// What a killed extraction's leftover costs the UI thread: the App (no
// window) refreshes a project whose disc has a ".new" tree beside it, as the
// first refresh after start-up or after the game is picked does, beside the
// same refresh without one. Printed: the refresh's time on the UI thread
// (best and median of the rounds), and the time the removal job took behind
// it, which the refresh waited for when it removed the leftover itself.
// Goal: a refresh that meets a leftover under 50 ms on the UI thread.
//
//   leftover_refresh_bench [FOLDER]   works in FOLDER (default: the private
//       temporary folder), which must be on disk. Leftovers of 190 MB in
//       3000 files, and of 1.4 GB in 2000 files when the disk has room;
//       everything written is removed at the end.
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench/work_folder.h"
#include "bench/best_of.h"
#include "bench/disc_measures.h"
#include "core/digest.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"
#include "project/project.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kGoalMs = 50;
constexpr int kAnchorRuns = 20;

void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A game folder whose extracted main.dol matches, as the App's tests make it.
fs::path make_project(const fs::path& root) {
  const std::string dol = "main dol bytes";
  const std::string digest = kvl::wide_to_utf8(kvl::sha1_hex(dol.data(), dol.size()));
  put(root / "tools" / "extract_disc.py", "print('extract')\n");
  put(root / "dolforge" / "CMakeLists.txt", "project(dolforge)\n");
  put(root / "kazvel" / "CMakeLists.txt", "set(DOL_SHA1 " + digest + ")\n");
  for (const char16_t* table : kvl::kRecompTables) put(root / "kazvel" / "recomp" / kvl::to_path(table), "\n");
  put(root / "kazvel" / "rom" / "disc" / "sys" / "main.dol", dol);
  return root;
}

// `files` files of equal size, `bytes` in all, in 20 folders.
void make_leftover(const fs::path& dir, std::uint64_t bytes, int files) {
  const std::string chunk(1 << 20, 'x');
  const std::uint64_t each = bytes / static_cast<std::uint64_t>(files);
  for (int i = 0; i < files; ++i) {
    std::string name = std::to_string(i);
    name += ".bin";
    const fs::path file = dir / "files" / std::to_string(i % 20) / name;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    for (std::uint64_t left = each; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      out.write(chunk.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double free_bytes(const fs::path& dir) {
  struct statvfs st {};
  if (statvfs(dir.c_str(), &st) != 0) return 0;
  return static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
}

struct Size {
  const char* name;
  std::uint64_t bytes;
  int files;
  int rounds;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = kvl::bench::open_work_folder(argc, argv, "leftover-bench");
  if (work.empty()) return 1;
  const fs::path root = make_project(work / "project");
  const fs::path leftover = root / "kazvel" / "rom" / "disc.new";

  int result = 0;
  {
    kvl::App app;
    app.state.reload_settings();
    app.state.open_project(root, u"kazvel");
    if (!app.state.project) {
      std::printf("the project did not open\n");
      fs::remove_all(work);
      return 1;
    }
    app.refresh();
    // The first refresh on a folder is the one that looks for leftovers.
    const double anchor = kvl::bench::best_ms(kAnchorRuns, [&] {
      app.leftovers_checked.clear();
      app.refresh();
    });
    std::printf("refresh without a leftover (best of %d): %8.2f ms\n\n", kAnchorRuns, anchor);
    std::printf("leftover               refresh on the UI thread      removal job behind it\n");
    std::printf("                         best      median              median\n");

    const Size sizes[] = {{"190 MB in 3000 files", 190ull << 20, 3000, 5},
                          {"1.4 GB in 2000 files", 1400ull << 20, 2000, 3}};
    for (const Size& size : sizes) {
      if (free_bytes(work) < 2.0 * static_cast<double>(size.bytes)) {
        std::printf("%-22s skipped: the disk has no room\n", size.name);
        continue;
      }
      std::vector<double> refresh_ms, removal_ms;
      for (int round = 0; round < size.rounds; ++round) {
        make_leftover(leftover, size.bytes, size.files);
        kvl::bench::flush_writes();
        app.leftovers_checked.clear();
        const auto start = Clock::now();
        app.refresh();
        refresh_ms.push_back(ms_since(start));
        const auto job_start = Clock::now();
        while (app.busy) {
          app.queue.run_all();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        removal_ms.push_back(ms_since(job_start) + refresh_ms.back());
        std::error_code ec;
        if (fs::exists(leftover, ec) || fs::exists(root / "kazvel" / "rom" / "disc.deleting", ec)) {
          std::printf("the leftover was not removed:\n%s\n", kvl::wide_to_utf8(app.activity.text()).c_str());
          result = 1;
          break;
        }
      }
      if (result != 0) break;
      const double best = *std::min_element(refresh_ms.begin(), refresh_ms.end());
      const double worst = *std::max_element(refresh_ms.begin(), refresh_ms.end());
      std::printf("%-22s %8.2f ms %8.2f ms (worst %.2f)  %8.0f ms   goal under %.0f ms: %s\n", size.name, best,
                  kvl::bench::median(refresh_ms), worst, kvl::bench::median(removal_ms), kGoalMs,
                  worst < kGoalMs ? "met" : "NOT met");
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return result;
}
