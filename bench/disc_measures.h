// Measures shared by the benchmarks that read and write whole disc images:
// peak memory, a warm cache, written-out disk between rounds, and medians.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/process.h"

namespace kvl::bench {

// Peak resident memory since the last reset, in MiB (Linux's VmHWM).
inline double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Reads the file once so that every round starts from a warm cache.
inline void warm(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(8 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

// Dirty pages of the previous round are written out first, so no round pays
// for another's write-back.
inline void flush_writes() {
  std::string out;
  int code = 0;
  kvl::run_capture(u"/bin/sync", {}, &out, &code);
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace kvl::bench
