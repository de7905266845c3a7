// flock(2) locks belong to the open file description, so a second open of the
// same file, in this process or another, is refused while the first holds it.
#include "core/file_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "core/file_kind_posix.h"
#include "core/platform.h"

namespace kvl {

namespace {

std::atomic<const LockRefusal*> g_refusal{nullptr};

// O_NONBLOCK: should a named pipe take the file's place between the look
// and the open, the open does not wait for a writer.
int open_for_lock(const std::filesystem::path& file, bool for_writing, bool follow) {
  const int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
  if (for_writing) return ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | flags, 0666);
  // A descriptor that cannot write may go through a link.
  return ::open(file.c_str(), O_RDONLY | flags);
}

bool may_hold(mode_t mode, FileLock::Holds holds) {
  return S_ISREG(mode) || (holds == FileLock::Holds::file_or_folder && S_ISDIR(mode));
}

// What stands at `file` when it may not hold the lock, looked at before
// anything is opened: "is a named pipe", or for a link followed "links to
// <target>, which is a device". Empty when it may, or when nothing (or
// nothing that can be seen) is there: the open then says why.
std::u16string no_file_there(const std::filesystem::path& file, FileLock::Holds holds) {
  struct stat here {};
  if (::lstat(file.c_str(), &here) != 0) return {};
  if (!S_ISLNK(here.st_mode) || holds == FileLock::Holds::plain_file)
    return may_hold(here.st_mode, holds) ? std::u16string() : std::u16string(u"is ") + file_kind_text(here.st_mode);
  struct stat there {};
  if (::stat(file.c_str(), &there) != 0 || may_hold(there.st_mode, holds)) return {};
  std::error_code ec;
  std::filesystem::path target = std::filesystem::read_symlink(file, ec);
  if (ec) return std::u16string(u"is ") + file_kind_text(there.st_mode);
  if (target.is_relative()) target = (file.parent_path() / target).lexically_normal();
  return u"links to " + path_text(target) + u", which is " + file_kind_text(there.st_mode);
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
      held_(std::exchange(other.held_, false)),
      writable_(std::exchange(other.writable_, false)),
      guards_(std::exchange(other.guards_, true)),
      refused_permission_(std::exchange(other.refused_permission_, false)),
      unguarded_reason_(std::move(other.unguarded_reason_)),
      no_file_(std::move(other.no_file_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    held_ = std::exchange(other.held_, false);
    writable_ = std::exchange(other.writable_, false);
    guards_ = std::exchange(other.guards_, true);
    refused_permission_ = std::exchange(other.refused_permission_, false);
    unguarded_reason_ = std::move(other.unguarded_reason_);
    no_file_ = std::move(other.no_file_);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ >= 0) {
    // A child that another thread is starting holds a copy of the descriptor
    // until it reaches its program, and the lock would live on in that copy:
    // unlocked first, it is free at once.
    if (guards_) ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
  held_ = false;
  writable_ = false;
  guards_ = true;
  unguarded_reason_.clear();
  no_file_.clear();
}

FileLock::Result FileLock::try_lock(const std::filesystem::path& file, std::u16string* error, NoLocks no_locks,
                                    Holds holds) {
  release();
  refused_permission_ = false;
  const auto no_file = [&](const std::u16string& what) {
    if (no_locks == NoLocks::take_unguarded) {
      held_ = true;
      guards_ = false;
      no_file_ = path_text(file) + u" " + what + u", not a file";
      unguarded_reason_ = no_file_;
      return Result::Taken;
    }
    if (error) *error = u"cannot lock " + path_text(file) + u": it " + what + u", not a file";
    return Result::Failed;
  };
  if (const std::u16string what = no_file_there(file, holds); !what.empty()) return no_file(what);
  const bool follow = holds == Holds::file_or_folder;
  int fd = open_for_lock(file, true, follow);
  const bool writable = fd >= 0;
  if (fd < 0 && readable_all_the_same(errno)) {
    // flock takes a descriptor opened for reading as well. A folder is so
    // locked as it is, which leaves no file behind in it.
    const int first = errno;
    fd = open_for_lock(file, false, follow);
    if (fd < 0 && errno == ENOENT && first == ELOOP) {
      // A link to nothing, such as a rom folder on a drive that is not
      // mounted: the link's target is what is missing.
      std::error_code ec;
      std::filesystem::path target = std::filesystem::read_symlink(file, ec);
      if (!ec) {
        if (target.is_relative()) target = (file.parent_path() / target).lexically_normal();
        if (error)
          *error = u"cannot lock " + path_text(file) + u": it links to " + path_text(target) + u", which is missing";
        return Result::Failed;
      }
    }
    // Nothing there: what failed is the first open.
    if (fd < 0 && errno == ENOENT) errno = first;
  }
  if (fd < 0) {
    refused_permission_ = errno == EACCES || errno == EPERM;
    if (error) *error = u"cannot lock " + path_text(file) + u": " + last_error_text();
    return Result::Failed;
  }
  // And looked at again once open: it may have been replaced in between.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !may_hold(opened.st_mode, holds)) {
    ::close(fd);
    return no_file(std::u16string(u"is ") + file_kind_text(opened.st_mode));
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
      held_ = true;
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
  held_ = true;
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

bool read_lock_note(const std::filesystem::path& file, std::string* note) {
  note->clear();
  // Looked at before it is opened: opening a device may do things of its own.
  struct stat seen {};
  if (::stat(file.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  // And again once open: it may have been replaced in between.
  struct stat opened {};
  bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  char block[kLongestLockNote];
  while (ok && note->size() < kLongestLockNote) {
    const ssize_t n = ::read(fd, block, kLongestLockNote - note->size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    note->append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) note->clear();
  return ok;
}

bool lock_held_by(const std::filesystem::path& file, std::uint32_t pid) {
  struct stat lock_file {};
  if (pid == 0 || ::stat(file.c_str(), &lock_file) != 0) return false;
  // Each open descriptor of the process that reaches the lock file tells in
  // its fdinfo the locks that it holds itself.
  const std::string base = "/proc/" + std::to_string(pid);
  DIR* fds = ::opendir((base + "/fd").c_str());
  if (!fds) return false;
  bool held = false;
  while (!held) {
    const dirent* entry = ::readdir(fds);
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat reached {};
    if (::stat((base + "/fd/" + name).c_str(), &reached) != 0 || reached.st_dev != lock_file.st_dev ||
        reached.st_ino != lock_file.st_ino)
      continue;
    std::string info;
    if (!read_lock_note(base + "/fdinfo/" + name, &info)) continue;
    for (std::size_t at = info.find("lock:"); at != std::string::npos && !held; at = info.find("lock:", at + 1)) {
      const std::string line = info.substr(at, info.find('\n', at) - at);
      held = line.find(" FLOCK ") != std::string::npos && line.find(" WRITE ") != std::string::npos;
    }
  }
  ::closedir(fds);
  return held;
}

}  // namespace kvl
