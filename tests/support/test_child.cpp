// Small child program that the process tests drive. One mode per run:
//   echo ARG...         each argument on a line of its own
//   exit K              exit with code K
//   out TEXT            TEXT as given, with \n \r \\ escapes, no line feed added
//   stderr TEXT         TEXT and a line feed on standard error only
//   sleep SECONDS       sleep (fractions allowed), then exit 0
//   grandchild SECONDS  start a grandchild that sleeps, print "grandchild PID",
//                       then sleep as long; "orphan SECONDS" exits at once instead
//   hand-over BYTES SECONDS  a grandchild writes BYTES bytes of 'g' and a line
//                       feed, then sleeps; once it has written, the child prints
//                       "grandchild PID" and exits 0
//   quiet SECONDS       print "pid PID", close standard output and standard
//                       error, then sleep
//   ninja-like SECONDS  as ninja runs a command: a grandchild that sleeps in a
//                       process group of its own ("grandchild PID"); SIGTERM
//                       ends the grandchild's group and then the child
//   stubborn SECONDS    ignore SIGTERM, print "pid PID", then sleep
//   crash               die of SIGSEGV
//   fds                 list the open descriptors, one per line
//   stdin               print "stdin N" with the bytes standard input held
//   env NAME            print the variable's value ("(unset)" when unset)
//   cwd                 print the current folder
//   pgid                print "PID PGID SID"
//   lines BYTES LEN     write BYTES bytes as lines of LEN bytes (line feed included)
//   long N              write N bytes of 'x' without a line feed
#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) std::exit(3);
    p += w;
    n -= size_t(w);
  }
}

void write_all(int fd, const std::string& s) { write_all(fd, s.data(), s.size()); }

std::string unescape(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (*s == '\\' && s[1]) {
      ++s;
      out.push_back(*s == 'n' ? '\n' : *s == 'r' ? '\r' : *s);
    } else {
      out.push_back(*s);
    }
  }
  return out;
}

void sleep_seconds(double seconds) {
  struct timespec ts;
  ts.tv_sec = time_t(seconds);
  ts.tv_nsec = long((seconds - double(ts.tv_sec)) * 1e9);
  while (nanosleep(&ts, &ts) != 0) {
  }
}

int start_grandchild(const char* self, const char* seconds, bool stay) {
  pid_t pid = fork();
  if (pid < 0) return 4;
  if (pid == 0) {
    execl(self, self, "sleep", seconds, static_cast<char*>(nullptr));
    _exit(5);
  }
  write_all(1, "grandchild " + std::to_string(pid) + "\n");
  if (stay) sleep_seconds(std::atof(seconds));
  return 0;
}

// The grandchild's output is written whole before the child's own line and
// the child's exit: a reader that stops at the exit must still find it.
int start_writing_grandchild(const char* bytes, const char* seconds) {
  int written[2];
  if (::pipe(written) != 0) return 4;
  pid_t pid = fork();
  if (pid < 0) return 4;
  if (pid == 0) {
    ::close(written[0]);
    write_all(1, std::string(size_t(std::atol(bytes)), 'g') + "\n");
    write_all(written[1], "w", 1);
    ::close(written[1]);
    sleep_seconds(std::atof(seconds));
    _exit(0);
  }
  ::close(written[1]);
  char word = 0;
  while (::read(written[0], &word, 1) < 0 && errno == EINTR) {
  }
  write_all(1, "grandchild " + std::to_string(pid) + "\n");
  return 0;
}

volatile sig_atomic_t own_group_grandchild = 0;

void end_grandchild_group(int) {
  if (own_group_grandchild > 0) ::kill(-pid_t(own_group_grandchild), SIGTERM);
  _exit(143);
}

int start_ninja_like(const char* self, const char* seconds) {
  struct sigaction action {};
  action.sa_handler = end_grandchild_group;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  pid_t pid = fork();
  if (pid < 0) return 4;
  if (pid == 0) {
    // Both sides set the group, so it is in place whichever runs first.
    setpgid(0, 0);
    execl(self, self, "sleep", seconds, static_cast<char*>(nullptr));
    _exit(5);
  }
  setpgid(pid, pid);
  own_group_grandchild = pid;
  write_all(1, "grandchild " + std::to_string(pid) + "\n");
  sleep_seconds(std::atof(seconds));
  return 0;
}

int usage() {
  write_all(2, "usage: test_child MODE [ARGS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string mode = argv[1];
  const char* a1 = argc > 2 ? argv[2] : "";
  if (mode == "echo") {
    for (int i = 2; i < argc; ++i) write_all(1, std::string(argv[i]) + "\n");
    return 0;
  }
  if (mode == "exit") return std::atoi(a1);
  if (mode == "out") {
    write_all(1, unescape(a1));
    return 0;
  }
  if (mode == "stderr") {
    write_all(2, std::string(a1) + "\n");
    return 0;
  }
  if (mode == "sleep") {
    sleep_seconds(std::atof(a1));
    return 0;
  }
  if (mode == "grandchild" || mode == "orphan") return start_grandchild(argv[0], a1, mode == "grandchild");
  if (mode == "hand-over") return start_writing_grandchild(a1, argc > 3 ? argv[3] : "0");
  if (mode == "quiet") {
    write_all(1, "pid " + std::to_string(getpid()) + "\n");
    ::close(1);
    ::close(2);
    sleep_seconds(std::atof(a1));
    return 0;
  }
  if (mode == "ninja-like") return start_ninja_like(argv[0], a1);
  if (mode == "stubborn") {
    signal(SIGTERM, SIG_IGN);
    write_all(1, "pid " + std::to_string(getpid()) + "\n");
    sleep_seconds(std::atof(a1));
    return 0;
  }
  if (mode == "crash") {
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    return 6;
  }
  if (mode == "fds") {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 7;
    std::vector<int> fds;
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      int fd = std::atoi(e->d_name);
      if (fd != dirfd(dir)) fds.push_back(fd);
    }
    closedir(dir);
    for (int fd : fds) write_all(1, std::to_string(fd) + "\n");
    return 0;
  }
  if (mode == "stdin") {
    char buffer[4096];
    long total = 0;
    ssize_t n;
    while ((n = ::read(0, buffer, sizeof buffer)) > 0) total += n;
    write_all(1, "stdin " + std::to_string(n < 0 ? -1 : total) + "\n");
    return 0;
  }
  if (mode == "env") {
    const char* v = std::getenv(a1);
    write_all(1, std::string(v ? v : "(unset)") + "\n");
    return 0;
  }
  if (mode == "cwd") {
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) return 8;
    write_all(1, std::string(buffer) + "\n");
    return 0;
  }
  if (mode == "pgid") {
    write_all(1, std::to_string(getpid()) + " " + std::to_string(getpgid(0)) + " " + std::to_string(getsid(0)) + "\n");
    return 0;
  }
  if (mode == "lines") {
    long long total = std::atoll(a1);
    size_t len = argc > 3 ? size_t(std::atol(argv[3])) : 100;
    if (len < 1) len = 1;
    std::string line(len - 1, 'k');
    line.push_back('\n');
    std::string block;
    while (block.size() < (1u << 16)) block += line;
    while (total > 0) {
      size_t n = total < (long long)block.size() ? size_t(total) : block.size();
      write_all(1, block.data(), n);
      total -= (long long)n;
    }
    return 0;
  }
  if (mode == "long") {
    write_all(1, std::string(size_t(std::atol(a1)), 'x'));
    return 0;
  }
  return usage();
}
