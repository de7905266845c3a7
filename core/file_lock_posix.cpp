// flock(2) locks belong to the open file description, so a second open of the
// same file, in this process or another, is refused while the first holds it.
#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/platform.h"

namespace kvl {

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the last descriptor of the description drops the lock
  fd_ = -1;
}

FileLock::Result FileLock::try_lock(const std::filesystem::path& file, std::u16string* error) {
  release();
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  // A folder is locked as it is, which leaves no file behind in it.
  if (fd < 0 && errno == EISDIR) fd = ::open(file.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (error) *error = u"cannot lock " + path_text(file) + u": " + last_error_text();
    return Result::Failed;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool busy = errno == EWOULDBLOCK;
    if (!busy && error) *error = u"cannot lock " + path_text(file) + u": " + last_error_text();
    ::close(fd);
    return busy ? Result::Busy : Result::Failed;
  }
  fd_ = fd;
  return Result::Taken;
}

bool FileLock::write_note(std::string_view text) {
  if (fd_ < 0) return false;
  // Written through the locked descriptor itself: a rename over the file
  // would leave the lock on a file nobody else opens.
  if (::ftruncate(fd_, 0) != 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kvl
