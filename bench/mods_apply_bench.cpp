// Apply with a disc patch: the check job on a 1.4 GB extracted disc with a
// patch of 12 windows (xdelta3's largest, 16 MB each, spread over the disc),
// goal under 1 s warm; and the Mods page painted at 2120x1640 while the job
// runs, goal every frame under 33 ms. The disc is written with real bytes to
// $KVL_BENCH_DIR or the temporary folder (it must not be RAM-backed) and
// removed afterwards.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/job.h"
#include "mods/mods_screen.h"
#include "mods/patch_check.h"
#include "tests/mods/vcdiff_writer.h"
#include "ui/canvas.h"
#include "ui/painter.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 12;
constexpr std::uint64_t kFileSize = 117ull << 20;  // 12 files: 1.37 GiB
constexpr std::uint64_t kGap = 1 << 20;            // space no file owns between files
constexpr std::uint64_t kWindow = 16ull << 20;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void fill_random(char* p, std::size_t n, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(p + i, &x, std::min<std::size_t>(8, n - i));
  }
}

// The disc's files, its disc.manifest, and a patch whose window i copies 16 MB
// from the middle of file i and changes 64 bytes of it.
bool make_data(const fs::path& dir) {
  const fs::path disc = dir / "disc";
  fs::create_directories(disc / "files");
  std::string manifest = "disc_id GKVEQZ\n";
  std::string patch = kvl::test::file_header();
  std::vector<char> chunk(8 << 20);
  std::uint64_t offset = 0;
  char line[256];
  for (int f = 0; f < kFiles; ++f) {
    std::snprintf(line, sizeof line, "files/f%02d.bin", f);
    std::ofstream out(disc / line, std::ios::binary);
    std::string window_source;
    const std::uint64_t window_at = kFileSize / 2;
    for (std::uint64_t done = 0; done < kFileSize; done += chunk.size()) {
      fill_random(chunk.data(), chunk.size(), std::uint64_t(f) * 1000 + done / chunk.size());
      out.write(chunk.data(), std::streamsize(chunk.size()));
      if (done + chunk.size() > window_at && window_source.size() < kWindow) {
        const std::uint64_t from = std::max(done, window_at) - done;
        const std::uint64_t take = std::min<std::uint64_t>(chunk.size() - from, kWindow - window_source.size());
        window_source.append(chunk.data() + from, take);
      }
    }
    if (!out) return false;
    std::snprintf(line, sizeof line, "extent %llx %llx 0 files/f%02d.bin\n", (unsigned long long)offset,
                  (unsigned long long)kFileSize, f);
    manifest += line;

    std::string target = window_source;
    for (int i = 0; i < 64; ++i) target[target.size() - 64 + i] = char(i);
    kvl::test::WindowBuilder body;
    body.copy(kWindow - 64, 0, 0).add(target.substr(target.size() - 64));
    kvl::test::WindowShape shape;
    shape.indicator = 0x01 | 0x04;
    shape.source_length = kWindow;
    shape.source_position = offset + window_at;
    shape.adler32 = kvl::test::adler32_of(target);
    patch += kvl::test::window(body, shape);
    offset += kFileSize + kGap;
  }
  std::snprintf(line, sizeof line, "image_size %llx\n", (unsigned long long)offset);
  manifest += line;
  std::ofstream(disc / "disc.manifest") << manifest;
  std::ofstream(dir / "patch.xdelta", std::ios::binary) << patch;
  return true;
}

}  // namespace

int main() {
  const char* base = std::getenv("KVL_BENCH_DIR");
  const fs::path dir = fs::path(base && *base ? base : fs::temp_directory_path().string()) / "kvl-mods-apply-bench";
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::printf("making %s (1.4 GB disc, real bytes)...\n", dir.c_str());
  std::fflush(stdout);
  if (!make_data(dir)) {
    std::fprintf(stderr, "cannot write the disc under %s\n", dir.c_str());
    fs::remove_all(dir, ec);
    return 1;
  }
  const fs::path disc = dir / "disc", patch = dir / "patch.xdelta";

  kvl::check_patch(patch, disc);  // warms the cache
  double best = 1e30;
  kvl::PatchFit fit;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    fit = kvl::check_patch(patch, disc);
    best = std::min(best, ms_since(start));
  }
  std::printf("patch check on a 1.4 GB disc, 12 windows: %.0f ms warm (goal < 1000 ms); %d windows, %d decoded, "
              "%d matched\n",
              best, fit.windows, fit.decoded, fit.matched);

  // The page as the App shows it while the check job runs: busy, at 2x.
  kvl::Host host;
  host.demo_mode = [] { return true; };
  host.redraw = [] {};
  kvl::LauncherState state;
  kvl::ModsScreen page(&host, &state, nullptr, nullptr);
  page.reload();
  kvl::Canvas canvas;
  std::u16string error;
  if (!canvas.init(nullptr, &error)) {
    std::fprintf(stderr, "no canvas: install fonts-dejavu-core\n");
    fs::remove_all(dir, ec);
    return 1;
  }
  kvl::Painter painter(&canvas);
  const float W = 1060, H = 820, w = 720, h = float(page.list.shown_rows()) * 34 + 250;
  canvas.resize(int(W * 2), int(H * 2), 2.0f);
  const kvl::Rect panel{(W - w) / 2, (H - h) / 2, w, h};

  kvl::Job job;
  std::atomic<bool> done{false};
  std::vector<kvl::Task> tasks;
  tasks.push_back(kvl::Task{u"Checking patch.xdelta against the disc…", [&](kvl::Job&) {
                              return kvl::check_patch(patch, disc).ok ? 0 : 1;
                            }});
  const auto job_start = Clock::now();
  double job_ms = 0;
  job.start(std::move(tasks), nullptr, nullptr, nullptr, [&](int) {
    job_ms = ms_since(job_start);
    done = true;
  });
  std::vector<double> frames;
  while (!done) {
    const auto start = Clock::now();
    canvas.clear(kvl::Color::from_rgb(0x12141A));
    painter.clear_regions();
    canvas.fill_round_rect(kvl::Box{panel.x, panel.y, panel.x + w, panel.y + h}, 16, kvl::Color::from_rgb(0x171A21));
    page.paint(kvl::PaintContext{&canvas, &painter, W, H}, panel, true);
    frames.push_back(ms_since(start));
  }
  job.stop();
  std::sort(frames.begin(), frames.end());
  if (frames.empty()) frames.push_back(0);
  std::printf("check job %.0f ms; %zu page frames at 2120x1640 meanwhile: median %.1f ms, worst %.1f ms "
              "(goal < 33 ms)\n",
              job_ms, frames.size(), frames[frames.size() / 2], frames.back());
  fs::remove_all(dir, ec);
  return 0;
}
