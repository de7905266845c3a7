// Wall-clock timing for the widget benchmarks: the best of several runs, the
// run least disturbed by whatever else the machine is doing.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace kvl::bench {

inline double best_ms(int runs, const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace kvl::bench
