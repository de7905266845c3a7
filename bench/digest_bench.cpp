// digest_bench FILE...: the SHA-1 and SHA-256 of each file with the rate of
// the launcher's file digests, of the portable engine alone, and of the
// system's own tools on the same file (openssl dgst, sha1sum, sha256sum) as
// the anchor. The file is read once first so every figure starts from a warm
// page cache. Goal: at least 90% of openssl's rate with SHA instructions, at
// least sha1sum's rate without them.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/digest.h"
#include "core/text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Best of three runs, in seconds.
double best_time(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

template <class Hash>
std::u16string hash_with(const kvl::ShaEngine& engine, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  auto buffer = std::make_unique<char[]>(65536);
  Hash hash(engine);
  while (in) {
    in.read(buffer.get(), 65536);
    hash.update(buffer.get(), static_cast<std::size_t>(in.gcount()));
  }
  return hash.finish_hex();
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a peer once; false when it failed.
bool run_peer(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A peer's line also says how the launcher's rate compares with it, and how
// the portable engine (the rate on a processor without SHA instructions) does.
void print_rate(const char* who, double mb, double seconds, double ours = 0,
                double portable = 0) {
  const double rate = mb / seconds;
  std::printf("    %-30s %9.1f MB/s", who, rate);
  if (ours > 0) std::printf("   launcher at %3.0f%%", 100.0 * ours / rate);
  if (portable > 0) std::printf(", portable engine at %3.0f%%", 100.0 * portable / rate);
  std::printf("\n");
}

template <class Hash>
void bench_one(const char* title, const fs::path& path, double mb,
               std::u16string (*file_digest)(const fs::path&, std::u16string*),
               const std::string& openssl_flag, const std::string& coreutils_tool) {
  std::u16string error, digest;
  const double t = best_time([&] { digest = file_digest(path, &error); });
  if (digest.empty()) {
    std::printf("  %s  failed: %s\n", title, kvl::wide_to_utf8(error).c_str());
    return;
  }
  const double ours = mb / t;
  std::printf("  %-8s %s\n", title, kvl::wide_to_utf8(digest).c_str());
  print_rate(("launcher (" + std::string(kvl::best_sha_engine().name) + ")").c_str(), mb, t);
  double portable = ours;
  if (kvl::hardware_sha_engine()) {
    const double tp = best_time([&] { hash_with<Hash>(kvl::portable_sha_engine(), path); });
    print_rate("launcher (portable engine)", mb, tp);
    portable = mb / tp;
  }
  const std::string quoted = shell_quote(path.string());
  if (have_tool("openssl")) {
    const std::string command = "openssl dgst " + openssl_flag + " " + quoted;
    bool ok = true;
    const double tp = best_time([&] { ok = run_peer(command) && ok; });
    if (ok) print_rate(("openssl dgst " + openssl_flag).c_str(), mb, tp, ours);
  }
  if (have_tool(coreutils_tool)) {
    bool ok = true;
    const double tp = best_time([&] { ok = run_peer(coreutils_tool + " " + quoted) && ok; });
    if (ok) print_rate(coreutils_tool.c_str(), mb, tp, ours, portable);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: digest_bench FILE...\n");
    return 2;
  }
  std::printf("SHA instructions: %s\n", kvl::hardware_sha_engine() ? "yes" : "no");
  for (int i = 1; i < argc; ++i) {
    const fs::path path = argv[i];
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    std::printf("%s (%.1f MB)\n", argv[i], ec ? 0.0 : double(size) / 1e6);
    const double mb = ec ? 0.0 : double(size) / 1e6;
    kvl::sha1_file(path);  // warm the page cache
    bench_one<kvl::Sha1>("SHA-1", path, mb, &kvl::sha1_file, "-sha1", "sha1sum");
    bench_one<kvl::Sha256>("SHA-256", path, mb, &kvl::sha256_file, "-sha256", "sha256sum");
  }
  return 0;
}
