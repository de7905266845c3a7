// Shared by the flow tests: stand-in programs written as small scripts into a
// folder put first on the tool PATH, a job run to its end with everything it
// reported, and waits with a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/job.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/tool_path.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace kvl::test {

// Puts `folder` first on the tool PATH for the life of the scope, followed
// by `rest` (the launcher's own PATH when empty).
class StandInPath {
 public:
  explicit StandInPath(const std::filesystem::path& folder, const std::string& rest = "") {
    const char* old = ::getenv("PATH");
    env_.set("PATH", folder.string() + ":" + (rest.empty() ? std::string(old ? old : "/usr/bin:/bin") : rest));
    refresh_tool_environment();
  }

 private:
  struct RefreshOnExit {
    ~RefreshOnExit() { refresh_tool_environment(); }
  };
  RefreshOnExit refresh_;  // declared first, so it runs after the guard has put PATH back
  EnvGuard env_;
};

// Writes an executable shell script.
inline std::filesystem::path put_script(const std::filesystem::path& folder, const std::string& name,
                                        const std::string& body) {
  const std::filesystem::path file = write_bytes(folder / name, "#!/bin/sh\n" + body);
  std::filesystem::permissions(file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  return file;
}

template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct JobRun {
  int status = -1;
  std::string lines;              // every output line, UTF-8
  std::vector<std::string> steps; // every step title, the end's empty one included
  std::vector<int> progress;
};

// Runs the tasks on a job; `during` (when given) runs on this thread once the
// job has started, e.g. to cancel it. Fails the test's wait after a minute.
inline JobRun run_job(std::vector<Task> tasks, const std::function<void(Job&, JobRun&, std::mutex&)>& during = {}) {
  JobRun run;
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  Job job;
  job.start(
      std::move(tasks),
      [&](const std::u16string& line) {
        std::lock_guard<std::mutex> g(lock);
        run.lines += wide_to_utf8(line);
      },
      [&](const std::u16string& step) {
        std::lock_guard<std::mutex> g(lock);
        run.steps.push_back(wide_to_utf8(step));
      },
      [&](int percent) {
        std::lock_guard<std::mutex> g(lock);
        run.progress.push_back(percent);
      },
      [&](int status) {
        std::lock_guard<std::mutex> g(lock);
        run.status = status;
        finished = true;
        done.notify_all();
      });
  if (during) during(job, run, lock);
  {
    std::unique_lock<std::mutex> g(lock);
    done.wait_for(g, std::chrono::seconds(90), [&] { return finished; });
  }
  job.stop();  // joins the worker, so the steps' own values are gone too
  return run;
}

// The lines so far, read under the job's lock.
inline std::string lines_of(JobRun& run, std::mutex& lock) {
  std::lock_guard<std::mutex> g(lock);
  return run.lines;
}

}  // namespace kvl::test
