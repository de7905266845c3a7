// Disc-patch speed beside xdelta3.
//   vcdiff_bench SOURCE PATCH OUT   decodes PATCH against SOURCE into OUT through
//                                   read_patched, then times "xdelta3 -d" on the same files
//   vcdiff_bench                    makes its own data first (kept for the next run under
//                                   $KVL_BENCH_DIR or the temporary folder): a 256 MB source
//                                   with a few MB of changes, and a 1.4 GB sparse extracted
//                                   disc for the patch check (goal: under 0.5 s warm)
#include "core/process.h"
#include "core/text.h"
#include "mods/patch_check.h"
#include "mods/vcdiff.h"
#include "project/disc_manifest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

fs::path find_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::error_code ec;
    if (!dir.empty() && fs::is_regular_file(fs::path(dir) / name, ec)) return fs::path(dir) / name;
  }
  return {};
}

bool run(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::u16string> wide;
  for (const std::string& a : args) wide.push_back(kvl::utf8_to_wide(a));
  int code = -1;
  return kvl::run_capture(kvl::utf8_to_wide(program.string()), wide, nullptr, &code) && code == 0;
}

// Seeded bytes, fast enough for hundreds of megabytes.
void fill_random(char* p, std::size_t n, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(p + i, &x, std::min<std::size_t>(8, n - i));
  }
}

void write_at(const fs::path& path, std::uint64_t offset, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void sparse_file(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

bool same_files(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), fa.gcount()) != 0) return false;
    if (fa.gcount() == 0) return true;
  }
}

// Opens PATCH against SOURCE and writes the patched image to OUT (or only
// reads it through, when OUT is empty); seconds, or a negative value on
// failure.
double decode_with_kvl(const fs::path& source, const fs::path& patch, const fs::path& out,
                       std::uint64_t& bytes) {
  const Clock::time_point start = Clock::now();
  kvl::DeltaFile delta, src;
  delta.file.reset(kvl::open_for_reading(patch));
  src.file.reset(kvl::open_for_reading(source));
  if (!delta.file || !src.file) return -1;
  delta.size = fs::file_size(patch);
  src.size = fs::file_size(source);
  kvl::PatchConfig config;
  config.delta = patch.string();
  kvl::PatchCallbacks cb;
  cb.read_delta = kvl::read_file_range;
  cb.delta_context = &delta;
  cb.read_source = kvl::read_file_range;
  cb.source_context = &src;
  std::string error;
  if (!kvl::open_vcdiff(config, cb, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return -1;
  }
  std::FILE* f = out.empty() ? nullptr : std::fopen(out.c_str(), "wb");
  if (!f && !out.empty()) return -1;
  std::vector<std::uint8_t> buffer(1 << 20);
  bytes = kvl::patched_size();
  for (std::uint64_t at = 0; at < bytes;) {
    const int n = static_cast<int>(std::min<std::uint64_t>(buffer.size(), bytes - at));
    if (!kvl::read_patched(at, buffer.data(), n) || (f && std::fwrite(buffer.data(), 1, n, f) != std::size_t(n))) {
      if (f) std::fclose(f);
      return -1;
    }
    at += n;
  }
  if (f) std::fclose(f);
  return seconds_since(start);
}

// Best of three runs each, taken in turn, so that the page cache's write-back
// of one run's output does not land on the other program alone. Once with
// the output written, once only decoded (xdelta3 -J), which leaves the disk out.
int bench_decode(const fs::path& xdelta3, const fs::path& source, const fs::path& patch, const fs::path& out) {
  const fs::path theirs_out = out.string() + ".xdelta3";
  int status = 0;
  for (const bool write : {true, false}) {
    double ours = 1e9, theirs = 1e9;
    std::uint64_t bytes = 0;
    for (int round = 0; round < 3; ++round) {
      const double t = decode_with_kvl(source, patch, write ? out : fs::path(), bytes);
      if (t < 0) {
        std::fprintf(stderr, "the launcher's decoder could not decode %s\n", patch.c_str());
        return 1;
      }
      ours = std::min(ours, t);
      if (xdelta3.empty()) continue;
      std::vector<std::string> args = {"-d", "-f", "-s", source.string(), patch.string()};
      if (write)
        args.push_back(theirs_out.string());
      else
        args.insert(args.begin() + 1, "-J");
      const Clock::time_point start = Clock::now();
      if (!run(xdelta3, args)) {
        std::fprintf(stderr, "xdelta3 -d failed on %s\n", patch.c_str());
        return 1;
      }
      theirs = std::min(theirs, seconds_since(start));
    }
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%s %.1f MB (best of 3): launcher %.3f s (%.0f MB/s)", write ? "decode to a file" : "decode only     ",
                mb, ours, mb / ours);
    if (xdelta3.empty()) {
      std::printf("   xdelta3: not installed\n");
      continue;
    }
    std::printf("   xdelta3 -d%s %.3f s (%.0f MB/s)", write ? "" : " -J", theirs, mb / theirs);
    if (write) {
      const bool same = same_files(out, theirs_out);
      std::printf("   outputs %s", same ? "identical" : "DIFFER");
      if (!same) status = 1;
      fs::remove(theirs_out);
    }
    std::printf("\n");
  }
  return status;
}

// 256 MB of seeded bytes and a target with a few MB of changes: replaced
// blocks, blocks moved from far away, an insertion that shifts the rest, a
// removal.
bool make_decode_data(const fs::path& dir, const fs::path& xdelta3) {
  const fs::path source = dir / "source.bin", target = dir / "target.bin", patch = dir / "patch.vcdiff";
  if (fs::exists(patch)) return true;
  std::printf("making %s (256 MB source, xdelta3 -e -S none)...\n", dir.c_str());
  std::string bytes(256u << 20, '\0');
  fill_random(bytes.data(), bytes.size(), 1);
  std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string block(1024, '\0');
  for (int i = 0; i < 2000; ++i) {
    fill_random(block.data(), block.size(), 1000 + i);
    bytes.replace((static_cast<std::size_t>(i) * 131071 * 1021) % (bytes.size() - 1024), 1024, block);
  }
  // Blocks brought from 30 MB further on, so that a window's source segment
  // spans tens of megabytes, as in real disc patches.
  for (std::size_t at = 0; at + (31u << 20) < bytes.size(); at += 4u << 20)
    bytes.replace(at, 65536, bytes, at + (30u << 20), 65536);
  std::string inserted(1u << 20, '\0');
  fill_random(inserted.data(), inserted.size(), 7);
  bytes.insert(100u << 20, inserted);
  bytes.erase(200u << 20, 300000);
  std::ofstream(target, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const bool ok = run(xdelta3, {"-e", "-f", "-S", "none", "-s", source.string(), target.string(), patch.string()});
  fs::remove(target);
  return ok;
}

// A 1.4 GB extracted disc, sparse but for scattered stretches of data, with
// gaps between files and a padding file, its image, and an xdelta3 patch of
// a few small edits against it.
bool make_check_data(const fs::path& dir, const fs::path& xdelta3) {
  const fs::path disc = dir / "disc", image = dir / "image.iso", target = dir / "patched.iso",
                 patch = dir / "disc.vcdiff";
  if (fs::exists(patch)) return true;
  std::printf("making %s (1.4 GB sparse disc, xdelta3 -e -S none)...\n", dir.c_str());
  const std::uint64_t image_size = 1459978240;   // a GameCube disc
  sparse_file(image, image_size);
  kvl::DiscManifest manifest;
  manifest.disc_id = u"GKVEQZ";
  manifest.image_size = image_size;
  std::uint64_t at = 0;
  std::string data(1u << 20, '\0');
  for (int i = 0; at < image_size - (24u << 20); ++i) {
    const std::uint64_t length = (i % 7 == 0) ? 0 : (static_cast<std::uint64_t>(i % 13) + 4) << 20;
    const std::string name = i == 40 ? "files/padding.bin" : "files/f" + std::to_string(i) + ".bin";
    sparse_file(disc / name, length);
    for (std::uint64_t inside = 0; inside + data.size() <= length; inside += 3u << 20) {
      fill_random(data.data(), data.size(), at + inside);
      write_at(disc / name, inside, data);
      write_at(image, at + inside, data);
    }
    manifest.extents.push_back({at, length, 0, kvl::utf8_to_wide(name)});
    at += length + ((i % 3 == 0) ? (32u << 10) : 0);   // some files leave a gap
  }
  if (!kvl::write_disc_manifest(disc / "disc.manifest", manifest)) return false;
  if (!run(fs::path("/bin/cp"), {"--sparse=always", image.string(), target.string()})) return false;
  for (std::uint64_t edit = 5u << 20; edit < image_size; edit += 97u << 20) write_at(target, edit, "patched bytes");
  const bool ok = run(xdelta3, {"-e", "-f", "-S", "none", "-s", image.string(), target.string(), patch.string()});
  fs::remove(target);
  fs::remove(image);
  return ok;
}

int bench_check(const fs::path& dir) {
  const fs::path disc = dir / "disc", patch = dir / "disc.vcdiff";
  kvl::check_patch(patch, disc);   // warms the cache
  double best = 1e9;
  kvl::PatchFit fit;
  for (int i = 0; i < 3; ++i) {
    const Clock::time_point start = Clock::now();
    fit = kvl::check_patch(patch, disc);
    best = std::min(best, seconds_since(start));
  }
  std::printf("patch check on a 1.4 GB disc: %.3f s warm (goal under 0.5 s); %d windows, %d sampled "
              "decoded, %d matched, %zu zero ranges%s\n",
              best, fit.windows, fit.decoded, fit.matched, fit.zero_ranges.size(),
              fit.ok ? "" : " (check failed)");
  return fit.ok && fit.matched > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path xdelta3 = find_program("xdelta3");
  if (argc == 4) return bench_decode(xdelta3, argv[1], argv[2], argv[3]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: vcdiff_bench [SOURCE PATCH OUT]\n");
    return 2;
  }
  if (xdelta3.empty()) {
    std::fprintf(stderr, "xdelta3 is needed to make the benchmark's patches\n");
    return 1;
  }
  const char* base = std::getenv("KVL_BENCH_DIR");
  const fs::path dir = (base && *base ? fs::path(base) : fs::temp_directory_path()) / "kvl_vcdiff_bench";
  fs::create_directories(dir);
  if (!make_decode_data(dir, xdelta3) || !make_check_data(dir, xdelta3)) {
    std::fprintf(stderr, "could not make the benchmark data in %s\n", dir.c_str());
    return 1;
  }
  const int decode = bench_decode(xdelta3, dir / "source.bin", dir / "patch.vcdiff", dir / "out.bin");
  fs::remove(dir / "out.bin");
  return bench_check(dir) | decode;
}
