#include "core/main_queue.h"

namespace kvl {

void MainQueue::set_wake(Function wake) {
  std::lock_guard<std::mutex> guard(lock_);
  wake_ = std::move(wake);
}

void MainQueue::post(Function fn) {
  Function wake;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the first post of a batch wakes the loop: one wake-up event makes it
    // run the whole list, however long it grows meanwhile.
    if (pending_.empty()) wake = wake_;
    pending_.push_back(std::move(fn));
  }
  if (wake) wake();
}

void MainQueue::run_all() {
  std::vector<Function> batch;
  {
    std::lock_guard<std::mutex> guard(lock_);
    batch.swap(pending_);
  }
  for (Function& fn : batch) {
    if (fn) fn();
  }
}

}  // namespace kvl
