// Runs a piece of a test in a forked child that has given up every
// capability, so that file permissions apply to it as they do to a player:
// the tests run as root, whom a read-only file or folder does not stop. The
// child stays user 0, so it still owns what the test made. For code that
// starts no threads; the child reports through a text and its exit code.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace kvl::test {

// `body`'s exit code, or -1 when the child could not drop its capabilities
// or ended otherwise; *report holds what the body wrote to its text.
inline int run_without_privileges(const std::function<int(std::string& report)>& body, std::string* report) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::close(pipe_fds[0]);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2] = {};
    if (::syscall(SYS_capset, &header, none) != 0) ::_exit(255);
    std::string text;
    const int code = body(text);
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(pipe_fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(code);
  }
  ::close(pipe_fds[1]);
  report->clear();
  char block[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], block, sizeof block)) > 0;) report->append(block, std::size_t(n));
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

}  // namespace kvl::test
