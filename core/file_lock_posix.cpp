// flock(2) locks belong to the open file description, so a second open of the
// same file, in this process or another, is refused while the first holds it.
#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "core/platform.h"

namespace kvl {

namespace {

std::atomic<const LockRefusal*> g_refusal{nullptr};

int open_for_lock(const std::filesystem::path& file, bool for_writing) {
  if (for_writing) return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  // A descriptor that cannot write may go through a link; it never waits on
  // a named pipe.
  return ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

int lock_now(const std::filesystem::path& file, int fd) {
  const LockRefusal* refusal = g_refusal.load();
  if (refusal && *refusal) {
    if (const int refused = (*refusal)(file)) {
      errno = refused;
      return -1;
    }
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// What a file system without a lock service answers (NFS without lockd,
// some FUSE and SMB mounts).
bool no_lock_service(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS
#if ENOTSUP != EOPNOTSUPP
         || error == ENOTSUP
#endif
      ;
}

// Errors of the open for writing after which the file may still be opened
// for reading: a folder, a symbolic link, a file this user may not write.
bool readable_all_the_same(int error) {
  return error == EISDIR || error == ELOOP || error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace

void set_lock_refusal(const LockRefusal* refusal) { g_refusal.store(refusal); }

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      writable_(std::exchange(other.writable_, false)),
      guards_(std::exchange(other.guards_, true)),
      unguarded_reason_(std::move(other.unguarded_reason_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    writable_ = std::exchange(other.writable_, false);
    guards_ = std::exchange(other.guards_, true);
    unguarded_reason_ = std::move(other.unguarded_reason_);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  // A child that another thread is starting holds a copy of the descriptor
  // until it reaches its program, and the lock would live on in that copy:
  // unlocked first, it is free at once.
  if (guards_) ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  writable_ = false;
  guards_ = true;
  unguarded_reason_.clear();
}

FileLock::Result FileLock::try_lock(const std::filesystem::path& file, std::u16string* error, NoLocks no_locks) {
  release();
  int fd = open_for_lock(file, true);
  const bool writable = fd >= 0;
  if (fd < 0 && readable_all_the_same(errno)) {
    // flock takes a descriptor opened for reading as well. A folder is so
    // locked as it is, which leaves no file behind in it.
    const int first = errno;
    fd = open_for_lock(file, false);
    // Nothing there (or a link to nothing): what failed is the first open.
    if (fd < 0 && errno == ENOENT) errno = first;
  }
  if (fd < 0) {
    if (error) *error = u"cannot lock " + path_text(file) + u": " + last_error_text();
    return Result::Failed;
  }
  if (lock_now(file, fd) != 0) {
    const int reason = errno;
    if (reason == EWOULDBLOCK) {
      ::close(fd);
      return Result::Busy;
    }
    errno = reason;
    if (no_locks == NoLocks::take_unguarded && no_lock_service(reason)) {
      fd_ = fd;
      writable_ = writable;
      guards_ = false;
      unguarded_reason_ = last_error_text();
      return Result::Taken;
    }
    if (error) *error = u"cannot lock " + path_text(file) + u": " + last_error_text();
    ::close(fd);
    return Result::Failed;
  }
  fd_ = fd;
  writable_ = writable;
  return Result::Taken;
}

bool FileLock::write_note(std::string_view text) {
  if (fd_ < 0 || !writable_) return false;
  // Written through the locked descriptor itself: a rename over the file
  // would leave the lock on a file nobody else opens. The new note goes over
  // the old one before the rest is cut off, so a reader finds one note or
  // the other, never an empty file.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return ::ftruncate(fd_, static_cast<off_t>(text.size())) == 0;
}

}  // namespace kvl
