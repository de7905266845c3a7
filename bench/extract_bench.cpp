// Disc extraction speed and memory, beside cp of the same image (the physical
// anchor: one sequential read and one write of every byte).
//
//   extract_bench IMAGE DEST [DISC_ID] [DOL_SHA1]   extracts a given image
//       into DEST, a scratch folder that is cleared before each round
//   extract_bench                                   makes a 1.4 GB synthetic
//       image (about 1.3 GB of real file data) in the private temporary
//       folder, extracts it and copies it with cp, then removes everything.
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "project/disc_extract.h"
#include "../tests/project/synthetic_disc.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Peak resident memory since the last reset, in MiB (Linux's VmHWM).
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void warm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(8 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

void flush_writes() {
  std::string out;
  int code = 0;
  kvl::run_capture(u"/bin/sync", {}, &out, &code);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

kvl::ExtractResult run_extract(const kvl::ExtractRequest& request, double* seconds, double* peak) {
  fs::remove_all(request.dest);
  flush_writes();
  reset_peak_rss();
  const auto start = Clock::now();
  kvl::ExtractResult r = kvl::extract_disc(request, nullptr, nullptr);
  *seconds = seconds_since(start);
  *peak = peak_rss_mib();
  return r;
}

double run_cp(const fs::path& image, const fs::path& copy) {
  fs::remove(copy);
  flush_writes();
  std::string out;
  int code = 0;
  const auto start = Clock::now();
  kvl::run_capture(u"/bin/cp", {kvl::path_text(image), kvl::path_text(copy)}, &out, &code);
  const double s = seconds_since(start);
  if (code != 0) std::printf("cp failed: %s\n", out.c_str());
  fs::remove(copy);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work, image, dest;
  kvl::ExtractRequest request;
  if (argc >= 3) {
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
    disc.write_iso(image);
    request.disc_id = u"GKVE";
  } else {
    std::printf("usage: %s [IMAGE DEST [DISC_ID] [DOL_SHA1]]\n", argv[0]);
    return 2;
  }
  request.image = image;
  request.dest = dest;

  std::error_code ec;
  const std::uint64_t image_bytes = fs::file_size(image, ec);
  warm(image);
  // Best of three rounds each, alternating, on a warm cache.
  double ours = 1e9, peak = 0, cp = 1e9;
  kvl::ExtractResult result;
  for (int round = 0; round < 3; ++round) {
    double s = 0, p = 0;
    result = run_extract(request, &s, &p);
    ours = std::min(ours, s);
    peak = std::max(peak, p);
    if (!result.ok) break;
    cp = std::min(cp, run_cp(image, dest.parent_path() / (dest.filename().string() + ".cp-copy")));
  }

  std::printf("result:        %s\n", result.ok ? "ok" : kvl::wide_to_utf8(result.error).c_str());
  std::printf("files:         %d\n", result.files);
  std::printf("bytes:         %llu (image %llu)\n", static_cast<unsigned long long>(result.bytes),
              static_cast<unsigned long long>(image_bytes));
  std::printf("extract:       %.2f s, %.0f MB/s of files written, peak memory %.1f MiB\n", ours,
              result.bytes / ours / 1e6, peak);
  if (result.ok)
    std::printf("cp of image:   %.2f s, %.0f MB/s (physical anchor)\nratio:         %.2f x cp\n", cp,
                image_bytes / cp / 1e6, ours / cp);
  if (!work.empty()) fs::remove_all(work, ec);
  else fs::remove_all(dest, ec);
  return result.ok ? 0 : 1;
}
