// Disc extraction speed and memory, beside cp of the same image (the physical
// anchor: one sequential read and one write of every byte; GNU cp lets the
// kernel copy between the files where it can). Goal: extraction within 1.25
// times cp on a warm cache.
//
//   extract_bench IMAGE DEST [DISC_ID] [DOL_SHA1]   extracts a given image
//       into DEST, a scratch folder that is cleared before each round
//   extract_bench --make IMAGE                      only writes the synthetic
//       image, for repeated runs or a profiler (a CISO with 2 MiB blocks when
//       IMAGE ends in ".ciso")
//   extract_bench                                   makes a 1.4 GB synthetic
//       image (about 1.3 GB of real file data) in the private temporary
//       folder, extracts it and copies it with cp, then removes everything.
//
// Rounds alternate extraction and cp. Wall time suffers when other programs
// load the machine; the processor time (user + system) of each side is
// printed beside it as the steadier figure.
#include "core/file_copy.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "project/disc_extract.h"
#include "../tests/project/synthetic_disc.h"
#include "bench/disc_measures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using kvl::bench::flush_writes;
using kvl::bench::median;
using kvl::bench::peak_rss_mib;
using kvl::bench::reset_peak_rss;
using kvl::bench::seconds_since;
using kvl::bench::warm;

constexpr int kRounds = 7;
constexpr double kGoal = 1.25;

// User + system processor seconds of this process or of its waited-for children.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

struct Sample {
  double wall = 0, cpu = 0;
};

struct Series {
  std::vector<double> wall, cpu;
  void add(Sample s) {
    wall.push_back(s.wall);
    cpu.push_back(s.cpu);
  }
  static double min_of(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
};

kvl::ExtractResult run_extract(const kvl::ExtractRequest& request, Sample* sample, double* peak) {
  fs::remove_all(request.dest);
  flush_writes();
  reset_peak_rss();
  const double cpu = cpu_seconds(RUSAGE_SELF);
  const auto start = Clock::now();
  kvl::ExtractResult r = kvl::extract_disc(request, nullptr, nullptr);
  sample->wall = seconds_since(start);
  sample->cpu = cpu_seconds(RUSAGE_SELF) - cpu;
  *peak = peak_rss_mib();
  return r;
}

bool run_cp(const fs::path& image, const fs::path& copy, Sample* sample) {
  fs::remove(copy);
  flush_writes();
  std::string out;
  int code = 0;
  const double cpu = cpu_seconds(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  kvl::run_capture(u"/bin/cp", {kvl::path_text(image), kvl::path_text(copy)}, &out, &code);
  sample->wall = seconds_since(start);
  sample->cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu;
  if (code != 0) std::printf("cp failed: %s\n", out.c_str());
  fs::remove(copy);
  return code == 0;
}

void make_synthetic(const fs::path& image) {
  kvl::test::SyntheticDisc disc;
  disc.file_align = 0x8000;
  disc.image_size = 1459978240;   // a full GameCube disc
  for (int i = 0; i < 38; ++i)
    disc.files.push_back({"stage/st" + std::to_string(i) + ".dat", 32u << 20, {}});
  for (int i = 0; i < 2000; ++i)
    disc.files.push_back({"misc/" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin",
                          static_cast<std::uint64_t>(1000 + (i * 7919) % 60000), {}});
  disc.files.push_back({"movie/intro.thp", 40u << 20, {}});
  disc.build();
  std::printf("writing a %.2f GB synthetic image to %s...\n", disc.image_size / 1e9, image.c_str());
  if (image.extension() == ".ciso") disc.write_ciso(image, 2u << 20);
  else disc.write_iso(image);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work, image, dest;
  kvl::ExtractRequest request;
  if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {
    make_synthetic(argv[2]);
    return 0;
  } else if (argc >= 3) {
    image = argv[1];
    dest = argv[2];
    if (argc > 3) request.disc_id = kvl::utf8_to_wide(argv[3]);
    if (argc > 4) request.dol_sha1 = kvl::utf8_to_wide(argv[4]);
  } else if (argc == 1) {
    std::u16string error;
    work = kvl::private_temp_dir(&error);
    if (work.empty()) {
      std::printf("no private temporary folder: %s\n", kvl::wide_to_utf8(error).c_str());
      return 1;
    }
    work /= "disc-bench-" + std::to_string(kvl::current_pid());
    fs::create_directories(work);
    image = work / "synthetic.iso";
    dest = work / "disc";
    make_synthetic(image);
    request.disc_id = u"GKVE";
  } else {
    std::printf("usage: %s [IMAGE DEST [DISC_ID] [DOL_SHA1] | --make IMAGE]\n", argv[0]);
    return 2;
  }
  request.image = image;
  request.dest = dest;

  std::error_code ec;
  const std::uint64_t image_bytes = fs::file_size(image, ec);
  warm(image);
  // Besides the normal run, one with the kernel copy off: what a player gets
  // when the image and the disc folder lie on different file systems.
  Series ours, plain, cp;
  double peak = 0;
  bool cp_ok = true;
  kvl::ExtractResult result;
  for (int round = 0; round < kRounds && cp_ok; ++round) {
    Sample s;
    double p = 0;
    result = run_extract(request, &s, &p);
    ours.add(s);
    peak = std::max(peak, p);
    if (!result.ok) break;
    kvl::set_kernel_copy_allowance(0);
    result = run_extract(request, &s, &p);
    kvl::set_kernel_copy_allowance(-1);
    plain.add(s);
    peak = std::max(peak, p);
    if (!result.ok) break;
    cp_ok = run_cp(image, dest.parent_path() / (dest.filename().string() + ".cp-copy"), &s);
    cp.add(s);
  }

  std::printf("result:        %s\n", result.ok ? "ok" : kvl::wide_to_utf8(result.error).c_str());
  std::printf("files:         %d\n", result.files);
  std::printf("bytes:         %llu (image %llu)\n", static_cast<unsigned long long>(result.bytes),
              static_cast<unsigned long long>(image_bytes));
  std::printf("peak memory:   %.1f MiB\n", peak);
  if (result.ok && cp_ok) {
    std::printf("%d rounds, warm cache      wall min  wall median   cpu min  cpu median\n", kRounds);
    auto row = [](const char* name, const Series& s, std::uint64_t bytes, const char* note) {
      const double wall = Series::min_of(s.wall);
      std::printf("%-20s %9.3f s  %9.3f s  %7.3f s  %8.3f s   %.0f MB/s%s\n", name, wall,
                  median(s.wall), Series::min_of(s.cpu), median(s.cpu),
                  bytes / wall / 1e6, note);
    };
    row("extract", ours, result.bytes, " of files");
    row("  no kernel copy", plain, result.bytes, " of files (image on another file system)");
    row("cp of image", cp, image_bytes, " (physical anchor)");
    auto ratio = [&](const Series& s) { return Series::min_of(s.wall) / Series::min_of(cp.wall); };
    std::printf("ratio:         %.2f x cp (min/min), %.2f x cp (median/median), cpu %.2f x cp; "
                "no kernel copy %.2f x cp\n",
                ratio(ours), median(ours.wall) / median(cp.wall),
                Series::min_of(ours.cpu) / Series::min_of(cp.cpu), ratio(plain));
    std::printf("goal:          extract within %.2f x cp: %s\n", kGoal,
                ratio(ours) <= kGoal ? "met" : "NOT met");
  }
  if (!work.empty()) fs::remove_all(work, ec);
  else fs::remove_all(dest, ec);
  return result.ok ? 0 : 1;
}
