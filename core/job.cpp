// The job runner. A cancel only raises the flag: the worker, which alone
// holds and reaps the child, sees it within a few milliseconds and ends the
// child's tree itself, so no signal can ever reach an id the system has
// handed on, and the caller never waits out the tree's grace.
#include "core/job.h"

#include <chrono>

#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"

namespace kvl {

Job::~Job() {
  stop();
  on_done = nullptr;
  on_progress = nullptr;
  on_step = nullptr;
  on_line = nullptr;
}

void Job::start(std::vector<Task> tasks, std::function<void(const std::u16string&)> line,
                std::function<void(const std::u16string&)> step, std::function<void(int)> progress,
                std::function<void(int)> done) {
  if (running.load()) return;
  if (worker.joinable()) worker.join();
  on_line = std::move(line);
  on_step = std::move(step);
  on_progress = std::move(progress);
  on_done = std::move(done);
  cancelled.store(false);
  running.store(true);
  worker = std::thread([this, list = std::move(tasks)]() mutable {
    std::vector<Task> local = std::move(list);
    run_tasks(local);
  });
}

void Job::run_tasks(std::vector<Task>& tasks) {
  int status = 0;
  for (Task& task : tasks) {
    if (cancelled.load()) {
      status = kJobCancelled;
      break;
    }
    if (!task.label.empty() && on_step) on_step(task.label);
    status = task.run ? task.run(*this) : 0;
    if (status != 0) break;
    if (cancelled.load()) {
      status = kJobCancelled;
      break;
    }
  }
  running.store(false);
  if (on_progress) on_progress(0);
  if (on_step) on_step(std::u16string());
  if (on_done) on_done(cancelled.load() ? kJobCancelled : status);
}

void Job::cancel() { cancelled.store(true); }

void Job::stop() {
  cancel();
  if (worker.joinable()) worker.join();
}

int Job::run_process(const ProcessArg& program, const ProcessArgs& args,
                     const std::filesystem::path& working_dir) {
  if (cancelled.load()) return kJobCancelled;
  ChildProcess child;
  std::u16string error;
  if (!spawn_with_pipe(program, args, working_dir, &child, &error)) {
    log(error + u"\n");
    return kJobNotStarted;
  }
  // A cancel that came after the test above is seen at once.
  const int code = follow_child(child, on_line, cancelled);
  child.close();  // ends what the child left running in its group, then reaps it
  return cancelled.load() ? kJobCancelled : code;
}

int run_tasks_to_log(std::vector<Task> tasks, const std::filesystem::path& log_file) {
  std::string log;
  std::atomic<bool> finished{false};
  int final_status = 0;
  {
    Job job;
    job.start(
        std::move(tasks), [&log](const std::u16string& line) { log += wide_to_utf8(line); },
        [&log](const std::u16string& label) {
          log += wide_to_utf8(label);
          log += '\n';
        },
        [&log](int percent) { log += wide_to_utf8(format(u"[launcher] %d%%\n", percent)); },
        [&](int status) {
          final_status = status;
          finished.store(true, std::memory_order_release);
        });
    while (!finished.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    write_file(log_file, log);
  }
  return final_status;
}

}  // namespace kvl
