// POSIX children: posix_spawn (never a shell, never a PATH search), a process
// group per child so the whole tree can be killed, standard input from
// /dev/null, and every descriptor above 2 closed in the child so that no child
// holds another child's pipe or the window system's socket. The launcher's own
// work also gets a guard in its group that ends it should the launcher die
// (the one shell here, a fixed script of its own).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"

extern char** environ;

namespace kvl {

namespace {

enum class Streams {
  OutputAndErrorOnPipe,  // jobs and the game
  OutputOnPipe,          // run_capture: standard error stays the launcher's, or on its own pipe
  AllNull,               // detached starts
};

std::string utf8_path(const std::filesystem::path& p) { return p.native(); }

// Returns 0 or the error number of the failed start.
int spawn_raw(const ProcessArg& program, const ProcessArgs& args,
              const std::filesystem::path& working_dir, Streams streams, int pipe_write, pid_t* pid,
              int error_write = -1) {
  const std::string& path = program.bytes;
  std::vector<std::string> argv_text;
  argv_text.reserve(args.items.size() + 1);
  argv_text.push_back(path);
  for (const ProcessArg& a : args.items) argv_text.push_back(a.bytes);
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text = child_environment();
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int rc = posix_spawn_file_actions_init(&actions)) return rc;
  if (int rc = posix_spawnattr_init(&attr)) {
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (streams == Streams::AllNull) {
    if (!rc) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!rc) rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    if (!rc) rc = posix_spawn_file_actions_adddup2(&actions, pipe_write, 1);
    if (!rc && streams == Streams::OutputAndErrorOnPipe) rc = posix_spawn_file_actions_adddup2(&actions, pipe_write, 2);
    if (!rc && streams == Streams::OutputOnPipe && error_write >= 0) {
      rc = posix_spawn_file_actions_adddup2(&actions, error_write, 2);
    }
  }
  std::string dir = utf8_path(working_dir);
  if (!rc && !dir.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  if (!rc) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The child starts with every signal at its default and none blocked, even
  // when the spawning thread blocks or ignores some (SIGPIPE, for one).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  flags |= streams == Streams::AllNull ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  if (!rc) rc = posix_spawnattr_setflags(&attr, flags);
  if (!rc) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (!rc) rc = posix_spawnattr_setsigdefault(&attr, &all);
  if (!rc && streams != Streams::AllNull) rc = posix_spawnattr_setpgroup(&attr, 0);

  if (!rc) rc = posix_spawn(pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

std::u16string start_error(const ProcessArg& program, int error_number) {
  errno = error_number;
  return format(u"cannot start %ls: %ls", program.text(), last_error_text());
}

int status_from_wait(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return 1;
}

// Reaps the child; its status, or 1 when it cannot be read.
int reap(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return status_from_wait(status);
    if (errno != EINTR) return 1;
  }
}

using Clock = std::chrono::steady_clock;

// Whether the child has ended by the deadline; it is not reaped, so its id
// and its group's stay reserved for a kill after a miss. A stop flag that
// turns true ends the wait early with false.
bool ended_by(pid_t pid, Clock::time_point deadline, const std::atomic<bool>* stop = nullptr) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0) {
      if (info.si_pid == pid) return true;
    } else if (errno != EINTR) {
      return true;  // nothing left to wait for; reap says what it can
    }
    if (stop && stop->load()) return false;
    auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// A descriptor that turns readable when the process ends (close-on-exec, as
// every pidfd is), or -1 where the system gives none: a kernel before 5.3,
// or a sandbox that refuses the call.
int open_exit_watch(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Whether the child has ended, without reaping it.
bool has_ended(pid_t pid) { return ended_by(pid, Clock::time_point::min()); }

// The one way a tree is ended. A job object ends every process in it at
// once; a process group cannot reach the groups that ninja makes for each
// command, so the leader is asked first and given the grace to pass the end
// on, and only then is the group killed. The leader stays unreaped
// throughout, so neither signal can reach a stranger that got its id.
void end_tree(pid_t leader, pid_t group) {
  if (group <= 0) return;
  ::killpg(group, SIGTERM);
  // A stopped process (one that read the terminal from the background, say)
  // acts on SIGTERM only once it runs again.
  ::killpg(group, SIGCONT);
  if (leader > 0) ended_by(leader, Clock::now() + std::chrono::milliseconds(kEndGraceMs));
  ::killpg(group, SIGKILL);
}

// Reads the pipe into the cutter until its end (true) or until the stop flag
// turns true (false). Without a flag the reads simply block.
bool read_into(int pipe, LineCutter& cutter, const LineCallback& on_piece, const std::atomic<bool>* stop) {
  // Big reads keep the writer and this thread from trading places every few
  // kilobytes; the cutter holds no more of a long line than it keeps.
  constexpr size_t kRead = 65536;
  constexpr int kStopCheckMs = 20;
  std::vector<char> buffer(kRead);
  for (;;) {
    if (stop) {
      if (stop->load()) return false;
      pollfd p{pipe, POLLIN, 0};
      int ready = ::poll(&p, 1, kStopCheckMs);
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    }
    ssize_t n = ::read(pipe, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    cutter.feed(std::string_view(buffer.data(), size_t(n)), on_piece);
  }
}

// After a stop: hands on what the ended tree already wrote, without waiting
// for more, since a process outside the group may still hold the pipe open.
void drain_waiting(int pipe, LineCutter& cutter, const LineCallback& on_piece) {
  constexpr size_t kMostDrained = size_t(4) << 20;
  char buffer[8192];
  for (size_t drained = 0; drained < kMostDrained;) {
    pollfd p{pipe, POLLIN, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    ssize_t n = ::read(pipe, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    cutter.feed(std::string_view(buffer, size_t(n)), on_piece);
    drained += size_t(n);
  }
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The guard: a small fixed sh script (no outside text reaches it; the group's
// id and the grace come as arguments) in the child's process group, its
// standard input the read end of a pipe whose write end only the launcher
// holds. That end closes when the last process holding it is gone, so the
// guard's read returns only when the launcher has ended, however it ended;
// it then ends the tree as end_tree would. While the launcher lives, the
// guard ends with its group. A parent-death signal would not do: posix_spawn
// cannot ask for one, it would reach only the child and never the groups a
// build tool makes, and it fires when the spawning thread ends rather than
// the launcher. A forked copy of the launcher would keep its own copy of
// every page the launcher changes for as long as the child runs.
constexpr char kGuardShell[] = "/bin/sh";
constexpr char kGuardScript[] =
    // The launcher's own end of the tree sends SIGTERM to the group too; the
    // guard waits for the SIGKILL that follows.
    "trap '' TERM INT HUP QUIT PIPE\n"
    "read -r line\n"
    "kill -s TERM -- \"-$1\"\n"
    "kill -s CONT -- \"-$1\"\n"
    "sleep \"$2\"\n"
    "kill -s KILL -- \"-$1\"\n";

// Starts the guard of a freshly spawned leader, in the leader's group; it
// joins even a leader that has already ended, which stays in its group
// until the launcher reaps it. Returns 0 or the error number of the failed
// start.
int start_guard(pid_t leader, pid_t* guard, int* guard_pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  const std::string group = std::to_string(leader);
  const std::string grace = std::to_string(kEndGraceMs / 1000) + "." + std::to_string(kEndGraceMs % 1000 / 100);
  std::string argv_text[] = {"sh", "-c", kGuardScript, "kvl-guard", group, grace};
  char* argv[] = {argv_text[0].data(), argv_text[1].data(), argv_text[2].data(), argv_text[3].data(),
                  argv_text[4].data(), argv_text[5].data(), nullptr};
  std::string path_entry = "PATH=/usr/bin:/bin";
  char* envp[] = {path_entry.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int rc = posix_spawn_file_actions_init(&actions);
  if (rc == 0 && (rc = posix_spawnattr_init(&attr)) != 0) posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return rc;
  }
  rc = posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  if (!rc) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!rc) rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!rc) rc = posix_spawn_file_actions_addchdir_np(&actions, "/");
  if (!rc) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (!rc) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  if (!rc) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (!rc) rc = posix_spawnattr_setsigdefault(&attr, &all);
  if (!rc) rc = posix_spawnattr_setpgroup(&attr, leader);
  pid_t pid = 0;
  if (!rc) rc = posix_spawn(&pid, kGuardShell, &actions, &attr, argv, envp);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return rc;
  }
  *guard = pid;
  *guard_pipe = fds[1];
  return 0;
}

}  // namespace

std::vector<std::string> own_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid(other.pid), group(other.group), pipe(other.pipe), guard(other.guard), guard_pipe(other.guard_pipe) {
  other.pid = 0;
  other.group = 0;
  other.pipe = -1;
  other.guard = 0;
  other.guard_pipe = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    close();
    pid = other.pid;
    group = other.group;
    pipe = other.pipe;
    guard = other.guard;
    guard_pipe = other.guard_pipe;
    other.pid = 0;
    other.group = 0;
    other.pipe = -1;
    other.guard = 0;
    other.guard_pipe = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { close(); }

void ChildProcess::close() {
  // The tree goes first, while the unreaped leader still holds its id; the
  // guard goes with its group, and is killed and reaped before its pipe
  // closes, so it never takes the close for the launcher's end.
  end_tree(pid, group);
  if (guard > 0) {
    ::kill(guard, SIGKILL);
    reap(guard);
  }
  if (pid > 0) reap(pid);
  close_fd(guard_pipe);
  close_fd(pipe);
  pid = 0;
  group = 0;
  guard = 0;
}

bool spawn_with_pipe(const ProcessArg& program, const ProcessArgs& args,
                     const std::filesystem::path& working_dir, ChildProcess* child, std::u16string* error,
                     ChildLife life) {
  child->close();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = format(u"cannot create a pipe: %ls", last_error_text());
    return false;
  }
  pid_t pid = 0;
  int rc = spawn_raw(program, args, working_dir, Streams::OutputAndErrorOnPipe, fds[1], &pid);
  // The launcher's copy of the write end goes at once, so the pipe ends
  // when the child's side closes.
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    if (error) *error = start_error(program, rc);
    return false;
  }
  child->pid = pid;
  child->group = pid;
  child->pipe = fds[0];
  if (life == ChildLife::ends_with_launcher) {
    pid_t guard = 0;
    if (int guard_error = start_guard(pid, &guard, &child->guard_pipe)) {
      // Unguarded, it could outlive the launcher: it does not run at all.
      child->close();
      if (error) {
        errno = guard_error;
        *error = format(u"cannot start %ls: %ls could not be started to end it with the launcher: %ls", program.text(),
                        utf8_to_wide(kGuardShell), last_error_text());
      }
      return false;
    }
    child->guard = guard;
  }
  return true;
}

int wait_exit_status(const ChildProcess& child) {
  if (child.pid <= 0) return 1;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOWAIT) == 0) {
      if (info.si_code == CLD_EXITED) return info.si_status;
      if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return -info.si_status;
      return 1;
    }
    if (errno != EINTR) return 1;
  }
}

void kill_group(int group) {
  if (group > 0) ::killpg(group, SIGKILL);
}

void end_child_tree(const ChildProcess& child) { end_tree(child.pid, child.group); }

void read_pipe_lines(int pipe, const LineCallback& on_piece) {
  LineCutter cutter;
  read_into(pipe, cutter, on_piece, nullptr);
  cutter.finish(on_piece);
}

int follow_child(const ChildProcess& child, const LineCallback& on_piece, const std::atomic<bool>& stop,
                 bool* ended) {
  LineCutter cutter;
  bool stopped = !read_into(child.pipe, cutter, on_piece, &stop);
  // The output can end before the child does (it closed it, or a process
  // outside its group holds it); the stop is watched until the child ends.
  if (!stopped) stopped = !ended_by(child.pid, Clock::time_point::max(), &stop);
  if (stopped) {
    end_child_tree(child);
    drain_waiting(child.pipe, cutter, on_piece);
  }
  cutter.finish(on_piece);
  if (ended) *ended = stopped;
  return wait_exit_status(child);
}

bool run_capture(const ProcessArg& program, const ProcessArgs& args, std::string* output,
                 int* exit_code, int time_limit_ms, bool* timed_out, const std::atomic<bool>* stop,
                 std::size_t output_cap, bool* over_cap, std::string* error_output, std::size_t error_cap) {
  if (timed_out) *timed_out = false;
  if (over_cap) *over_cap = false;
  if (error_output) error_output->clear();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  int error_fds[2] = {-1, -1};
  if (error_output && ::pipe2(error_fds, O_CLOEXEC) != 0) {
    const int saved = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    errno = saved;
    return false;
  }
  pid_t pid = 0;
  int rc = spawn_raw(program, args, {}, Streams::OutputOnPipe, fds[1], &pid, error_fds[1]);
  ::close(fds[1]);
  if (error_fds[1] >= 0) ::close(error_fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    if (error_fds[0] >= 0) ::close(error_fds[0]);
    errno = rc;
    return false;
  }
  // The run ends when the program ends, not when its output does: a process
  // it left behind may hold the pipe for as long as it likes. A pidfd wakes
  // the wait at the exit; without one the exit is looked for every few
  // milliseconds.
  const int exit_watch = open_exit_watch(pid);
  constexpr int kStopCheckMs = 20;
  constexpr int kExitCheckMs = 20;
  const bool limited = time_limit_ms > 0;
  const auto deadline = limited ? Clock::now() + std::chrono::milliseconds(time_limit_ms) : Clock::time_point::max();
  std::string bytes;
  std::string errors;
  char buffer[4096];
  bool expired = false;
  bool overflowed = false;
  bool pipe_open = true;
  bool error_open = error_fds[0] >= 0;
  // Standard error past its cap is read all the same, so that the child never
  // stalls on a full pipe, and dropped.
  auto take_errors = [&](size_t n) {
    if (errors.size() < error_cap) errors.append(buffer, std::min(n, error_cap - errors.size()));
  };
  // Keeps what was read, unless it runs past the cap; false once it did.
  auto take = [&](size_t n) {
    if (!output) return true;  // read only so that the child is never blocked
    // A child that floods its output must not take the launcher's memory:
    // past the cap the run ends here.
    if (n > output_cap - bytes.size()) {
      bytes.append(buffer, output_cap - bytes.size());
      overflowed = true;
      return false;
    }
    bytes.append(buffer, n);
    return true;
  };
  for (;;) {
    // The limit covers the whole run: a child that closed its output and runs
    // on is ended at the deadline (or on the stop) too.
    int wait = -1;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        expired = !has_ended(pid);
        break;
      }
      wait = int(left);
    }
    if (stop) {
      if (stop->load()) {
        expired = !has_ended(pid);
        break;
      }
      wait = wait < 0 ? kStopCheckMs : std::min(wait, kStopCheckMs);
    }
    if (exit_watch < 0) wait = wait < 0 ? kExitCheckMs : std::min(wait, kExitCheckMs);
    pollfd watched[3];
    nfds_t count = 0;
    if (pipe_open) watched[count++] = pollfd{fds[0], POLLIN, 0};
    const nfds_t error_slot = count;
    if (error_open) watched[count++] = pollfd{error_fds[0], POLLIN, 0};
    const nfds_t exit_slot = count;
    if (exit_watch >= 0) watched[count++] = pollfd{exit_watch, POLLIN, 0};
    const int ready = ::poll(watched, count, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (pipe_open && ready > 0 && watched[0].revents != 0) {
      ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pipe_open = false;
      } else if (!take(size_t(n))) {
        break;
      }
    }
    if (error_open && ready > 0 && watched[error_slot].revents != 0) {
      ssize_t n = ::read(error_fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_open = false;
      } else {
        take_errors(size_t(n));
      }
    }
    const bool exit_seen = exit_watch < 0 || (ready > 0 && watched[exit_slot].revents != 0);
    if (exit_seen && has_ended(pid)) break;
  }
  if (!expired && !overflowed) {
    // What the program, and whatever it started, wrote before it ended is all
    // of its answer: read what the pipe holds now, and no more, since a
    // process left behind could go on writing.
    int waiting = 0;
    if (pipe_open && ::ioctl(fds[0], FIONREAD, &waiting) == 0) {
      while (waiting > 0) {
        ssize_t n = ::read(fds[0], buffer, std::min(sizeof buffer, size_t(waiting)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !take(size_t(n))) break;
        waiting -= int(n);
      }
    }
    waiting = 0;
    if (error_open && ::ioctl(error_fds[0], FIONREAD, &waiting) == 0) {
      while (waiting > 0) {
        ssize_t n = ::read(error_fds[0], buffer, std::min(sizeof buffer, size_t(waiting)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        take_errors(size_t(n));
        waiting -= int(n);
      }
    }
  }
  // The leader is not reaped yet, so the group's id is still ours. A run cut
  // short gives the leader its grace to end what it started; after a leader
  // that ended, what it left behind ends at once, as a job object's would.
  if (expired || overflowed) {
    end_tree(pid, pid);
  } else {
    kill_group(pid);
  }
  if (exit_watch >= 0) ::close(exit_watch);
  ::close(fds[0]);
  if (error_fds[0] >= 0) ::close(error_fds[0]);
  int code = reap(pid);
  if (expired || overflowed) code = 1;
  if (expired && timed_out) *timed_out = true;
  if (overflowed && over_cap) *over_cap = true;
  if (output) *output = std::move(bytes);
  if (error_output) *error_output = std::move(errors);
  if (exit_code) *exit_code = code;
  return true;
}

bool spawn_detached(const ProcessArg& program, const ProcessArgs& args, std::u16string* error) {
  pid_t pid = 0;
  int rc = spawn_raw(program, args, {}, Streams::AllNull, -1, &pid);
  if (rc != 0) {
    if (error) *error = start_error(program, rc);
    return false;
  }
  // Nobody else waits for it, and SIGCHLD is never ignored, so a small thread
  // reaps it when it ends instead of leaving a zombie behind.
  try {
    std::thread([pid] { reap(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread: the child still runs; it stays a zombie until the launcher ends.
  }
  return true;
}

}  // namespace kvl
