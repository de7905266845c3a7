// The running game: the built executable with its output read line by line on
// a reader thread of its own, and its whole process tree ended on kill or stop.
// Start, kill, stop, close_handles and the destructor belong to the owner's
// thread; both callbacks run on the reader thread (apart from the line that
// reports a failed start, which runs on the caller's).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"

namespace kvl {

class GameProcess {
 public:
  using LineFn = std::function<void(const std::u16string&)>;
  // Exit code and whether the launcher ended the game; a game the launcher
  // ended reports code 1.
  using ExitFn = std::function<void(int code, bool stopped)>;

  GameProcess() = default;
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;
  ~GameProcess();

  // False while a game runs (nothing changes) or when it cannot start (the
  // reason goes to `on_line` as one line; `on_exit` is never called).
  bool start(const ProcessArg& program, const ProcessArgs& args,
             const std::filesystem::path& working_dir, LineFn on_line, ExitFn on_exit);
  void kill();           // ends a running game without waiting
  void stop();           // ends a running game and waits for its reader
  void close_handles();  // joins a reader and releases an ended game

  bool is_running() const { return running.load(); }

  std::atomic<bool> running{false};
  std::atomic<bool> stopped{false};

 private:
  void reader();

  ChildProcess child_;
  std::thread reader_thread_;
  LineFn on_line_;
  ExitFn on_exit_;
};

}  // namespace kvl
