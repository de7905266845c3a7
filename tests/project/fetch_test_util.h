// Helpers for the dtk and tools-package tests: a tool PATH made of chosen
// folders for the length of a test, stand-in scripts, and a task list run to
// its log text.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "core/job.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/tool_path.h"
#include "project_test_util.h"
#include "support/env_guard.h"

namespace kvl::test {

// PATH (and so the cached tool PATH) holds exactly `folders` until the end of
// the scope; stand-ins placed there win over the system's programs.
class ToolPathScope {
 public:
  explicit ToolPathScope(const std::vector<std::filesystem::path>& folders) : old_(get_env(u"PATH")) {
    std::u16string list;
    for (const auto& f : folders) {
      if (!list.empty()) list += path_list_separator();
      list += path_text(f);
    }
    set_env(u"PATH", list);
    refresh_tool_environment();
  }
  ~ToolPathScope() {
    set_env(u"PATH", old_);
    refresh_tool_environment();
  }
  ToolPathScope(const ToolPathScope&) = delete;
  ToolPathScope& operator=(const ToolPathScope&) = delete;

 private:
  std::u16string old_;
};

// Environment variables changed for the length of a test, then set back.
class EnvScope {
 public:
  void set(const std::u16string& name, const std::u16string& value) {
    guard_.set(wide_to_utf8(name), wide_to_utf8(value));
  }

 private:
  EnvGuard guard_;
};

inline void put_script(const std::filesystem::path& path, const std::string& text) {
  put_file(path, text);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

struct LogRun {
  int status = 0;
  std::string log;
};

inline LogRun run_to_log(std::vector<Task> tasks, const std::filesystem::path& log_file) {
  LogRun run;
  run.status = run_tasks_to_log(std::move(tasks), log_file);
  run.log = file_bytes(log_file);
  return run;
}

// Starts the tasks on a job, waits (at most 30 s) until `ready` holds for the
// last progress the job reported (-1 before any), cancels and returns the
// final status with the lines the job logged.
inline LogRun run_and_cancel(std::vector<Task> tasks, const std::function<bool(int percent)>& ready) {
  std::mutex lock;
  std::string log;
  std::atomic<int> status{-1}, percent{-1};
  Job job;
  job.start(std::move(tasks),
            [&](const std::u16string& line) {
              std::lock_guard<std::mutex> g(lock);
              log += wide_to_utf8(line);
            },
            nullptr, [&](int p) { percent = p; }, [&](int s) { status = s; });
  for (int i = 0; i < 1500 && status.load() == -1 && !ready(percent.load()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  job.cancel();
  job.stop();
  return {status, log};
}

}  // namespace kvl::test
