// The game's reader follows the game without reaping it and, once kill or
// stop raises `stopped`, ends its tree itself; only the owner's thread reaps
// (in close_handles, start or stop), after joining the reader, so no signal
// ever reaches a process group whose id the system has handed on.
#include "core/game_process.h"

namespace kvl {

GameProcess::~GameProcess() {
  stop();
  on_exit_ = nullptr;
  on_line_ = nullptr;
}

bool GameProcess::start(const ProcessArg& program, const ProcessArgs& args,
                        const std::filesystem::path& working_dir, LineFn on_line, ExitFn on_exit) {
  if (running.load()) return false;
  close_handles();  // the previous game's reader, and whatever it left running
  ChildProcess child;
  std::u16string error;
  if (!spawn_with_pipe(program, args, working_dir, &child, &error, ChildLife::outlives_launcher)) {
    if (on_line) on_line(error + u"\n");
    return false;
  }
  child_ = std::move(child);
  on_line_ = std::move(on_line);
  on_exit_ = std::move(on_exit);
  stopped.store(false);
  running.store(true);
  reader_thread_ = std::thread([this] { reader(); });
  return true;
}

void GameProcess::reader() {
  bool ended = false;
  int code = follow_child(child_, on_line_, stopped, &ended);
  // Ended by the launcher: the Windows build reports its termination code 1,
  // and so does this one, whatever the game made of SIGTERM.
  if (ended) code = 1;
  if (running.exchange(false) && on_exit_) on_exit_(code, stopped.load());
}

void GameProcess::kill() {
  if (running.load()) stopped.store(true);
}

void GameProcess::stop() {
  if (running.load()) stopped.store(true);
  close_handles();
  running.store(false);
}

void GameProcess::close_handles() {
  if (reader_thread_.joinable()) reader_thread_.join();
  child_.close();
}

}  // namespace kvl
