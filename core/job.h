// Background jobs: an ordered list of Task steps run on one worker thread,
// reporting through four optional callbacks (output line, step label,
// progress, final status). One Job serves any number of runs one after
// another; start, cancel, stop and the destructor belong to the owner's thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"

namespace kvl {

class Job;

// Final statuses besides 0 (success) and a failing step's own value.
constexpr int kJobCancelled = 130;
constexpr int kJobNotStarted = 127;  // a child program did not start or was not found

struct Task {
  std::u16string label;            // shown when the step starts; may be empty
  std::function<int(Job&)> run;    // 0 goes on; anything else ends the job with that status
};

class Job {
 public:
  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job();

  // Ignored (everything passed in dropped, nothing called) while a run is on.
  void start(std::vector<Task> tasks, std::function<void(const std::u16string&)> line,
             std::function<void(const std::u16string&)> step, std::function<void(int)> progress,
             std::function<void(int)> done);
  void cancel();  // does not wait
  void stop();    // cancel, then wait for the worker

  // For steps, on the worker thread: runs one program (full path, never
  // searched for) in `working_dir` (current folder when empty) with its output
  // and errors going to on_line. Returns its exit status (negative for a
  // death by signal), 127 when it did not start (the reason logged as a
  // line), 130 when the job is cancelled.
  int run_process(const ProcessArg& program, const ProcessArgs& args,
                  const std::filesystem::path& working_dir);

  // Callback helpers for steps: each tests its callback first.
  void log(const std::u16string& line) const { if (on_line) on_line(line); }
  void progress(int percent) const { if (on_progress) on_progress(percent); }
  bool is_cancelled() const { return cancelled.load(); }
  bool is_running() const { return running.load(); }

  std::thread worker;
  std::atomic<bool> running{false};
  std::atomic<bool> cancelled{false};
  std::function<void(const std::u16string&)> on_line;
  std::function<void(const std::u16string&)> on_step;
  std::function<void(int)> on_progress;
  std::function<void(int)> on_done;

 private:
  void run_tasks(std::vector<Task>& tasks);
};

// Runs the tasks on a local job and writes everything the job reports (lines,
// step labels, "[launcher] N%" progress lines) to the log file as UTF-8;
// returns the final status once the job has ended.
int run_tasks_to_log(std::vector<Task> tasks, const std::filesystem::path& log_file);

}  // namespace kvl
