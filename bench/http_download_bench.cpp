// Download throughput: a 200 MB body from a loopback server, fetched by
// kvl::http_download and by `curl -o` (the peer), best of three runs each.
// Goal: at least 90% of curl's rate.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/text.h"
#include "project/http_download.h"
#include "tests/project/local_http_server.h"

namespace fs = std::filesystem;

namespace {

// The size is in decimal units, 200 000 000 bytes, which keeps the MB/s figures below decimal as
// well.
constexpr std::uint64_t body_size = 200ull * 1000 * 1000;

template <class F>
double best_seconds(F run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  // Every request gets the same answer whatever its path: a generated body of body_size bytes.
  kvl::test::LocalHttpServer server([](const kvl::test::HttpRequest&) {
    kvl::test::HttpReply r;
    r.pattern_bytes = body_size;
    return r;
  });
  if (!server.ok()) {
    std::fprintf(stderr, "cannot start the loopback server\n");
    return 1;
  }
  const std::string url = server.url("/body");
  // The process id keeps concurrent runs apart; both fetchers write this one file, and each run
  // overwrites it.
  const fs::path file = fs::temp_directory_path() / ("kvl-bench-download-" + std::to_string(::getpid()));

  double ours = best_seconds([&] {
    kvl::DownloadControl control;
    std::u16string error;
    bool ok = kvl::http_download(kvl::utf8_to_wide(url), file, control, &error);
    if (!ok) std::fprintf(stderr, "http_download: %s\n", kvl::wide_to_utf8(error).c_str());
    // The size check also counts a short download as a failed run.
    return ok && fs::file_size(file) == body_size;
  });
  double peer = best_seconds([&] {
    std::string command = "curl -s -o '" + file.string() + "' '" + url + "'";
    return std::system(command.c_str()) == 0 && fs::file_size(file) == body_size;
  });
  fs::remove(file);
  if (ours <= 0 || peer <= 0) {
    std::fprintf(stderr, "a download failed\n");
    return 1;
  }
  const double mb = body_size / 1e6;
  std::printf("http_download: %.0f MB/s (%.3f s for %.0f MB)\n", mb / ours, ours, mb);
  std::printf("curl -o:       %.0f MB/s (%.3f s)\n", mb / peer, peer);
  // peer / ours equals our rate over curl's: for example, curl at 0.50 s and ours at 0.55 s gives
  // 91%.
  std::printf("ratio:         %.0f%% of curl's rate (goal: at least 90%%)\n", 100.0 * peer / ours);
  return 0;
}
