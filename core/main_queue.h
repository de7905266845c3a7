// How other threads hand work to the UI thread: any thread posts a function,
// the UI loop runs every posted function in posting order. Core knows no
// window system, so the window layer installs the wake-up (pushing its SDL user
// event); it is called only when the queue goes from empty to non-empty, so a
// flood of posts cannot fill the window system's event queue.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace kvl {

class MainQueue {
 public:
  using Function = std::function<void()>;

  // Installs the wake-up; may be called again (an empty function removes it).
  void set_wake(Function wake);
  // From any thread; the function is moved in.
  void post(Function fn);
  // On the UI thread only: runs what was posted so far, in order. Functions
  // posted meanwhile wait for the next call.
  void run_all();

 private:
  std::mutex lock_;
  std::vector<Function> pending_;
  Function wake_;
};

}  // namespace kvl
