// POSIX side of the large-copy files. Descriptors are close-on-exec, as
// everywhere in the platform seam.
#include "core/file_copy.h"
#include "core/file_kind_posix.h"

#include "core/platform.h"
#include "core/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace kvl {

namespace {

// Bytes that copy_from may still hand to copy_file_range; a negative value means no limit. Once it
// reaches zero, copy_from moves nothing more, and the caller carries the rest with read_at and
// write.
std::atomic<std::int64_t> g_allowance{-1};
// Bytes that write and copy_from together may still put out; negative means no cap. When it is
// spent, write fails with ENOSPC, as a full disk would.
std::atomic<std::int64_t> g_write_allowance{-1};

// What the write allowance lets through of `want` bytes.
std::uint64_t allowed(std::uint64_t want) {
  const std::int64_t left = g_write_allowance.load();
  // For example, with 100 left and 4096 wanted this gives 100; with -1 left it gives all 4096.
  return left < 0 ? want : std::min(want, static_cast<std::uint64_t>(left));
}

void spend(std::uint64_t bytes) {
  // Only counted down while a cap is set, so -1 stays unlimited.
  if (g_write_allowance.load() >= 0) g_write_allowance.fetch_sub(static_cast<std::int64_t>(bytes));
}

// One call moves at most this much, far below what the kernel would refuse.
constexpr std::uint64_t kMaxKernelCopy = std::uint64_t{1} << 30;

// The result of close is ignored. Setting -1 makes a second call, such as the destructor after
// open failed, do nothing.
void close_quietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// The moved-from reader keeps -1, so its destructor closes nothing.
FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    // The descriptor held now is closed before the other's is taken over, or it would stay open.
    close_quietly(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileReader::~FileReader() { close_quietly(fd_); }

// S_ISLNK only matches a mode from lstat, since stat and fstat follow links.
const char16_t* file_kind_text(mode_t mode) {
  if (S_ISDIR(mode)) return u"a folder";
  if (S_ISLNK(mode)) return u"a link";
  if (S_ISFIFO(mode)) return u"a named pipe (FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return u"a device";
  if (S_ISSOCK(mode)) return u"a socket";
  return u"something else";
}

// Follows links. *missing is true only for ENOENT. *what gets the system's message, or the kind of
// thing found.
bool is_regular_file_path(const std::filesystem::path& path, std::u16string* what, bool* missing) {
  struct stat st {};
  if (missing) *missing = false;
  if (::stat(path.c_str(), &st) != 0) {
    if (missing) *missing = errno == ENOENT;
    if (what) *what = last_error_text();
    return false;
  }
  if (S_ISREG(st.st_mode)) return true;
  if (what) *what = file_kind_text(st.st_mode);
  return false;
}

// stat comes before open, so a folder or device at the path is refused without ever being opened.
bool FileReader::open(const std::filesystem::path& path, std::u16string* error) {
  close_quietly(fd_);
  path_ = path;
  const auto not_a_file = [&](mode_t mode) {
    if (error) *error = format(u"%ls is %ls, not a regular file", path_text(path), file_kind_text(mode));
    return false;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (error) *error = format(u"cannot open %ls: %ls", path_text(path), last_error_text());
    return false;
  }
  if (!S_ISREG(st.st_mode)) return not_a_file(st.st_mode);
  // Non-blocking, should a named pipe have taken the file's place since; the
  // descriptor's own kind is checked again.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) {
    if (error) *error = format(u"cannot open %ls: %ls", path_text(path), last_error_text());
    return false;
  }
  if (::fstat(fd_, &st) != 0) {
    if (error) *error = format(u"cannot open %ls: %ls", path_text(path), last_error_text());
    close_quietly(fd_);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    close_quietly(fd_);
    return not_a_file(st.st_mode);
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  // A larger read-ahead for the one front-to-back sweep; a mere hint.
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

// Answers from the open descriptor, not the path. False when nothing is open.
bool FileReader::size(std::uint64_t* size) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Loops on pread until out is full, retrying EINTR. A short *got with true means end of file: 10
// bytes left from offset into a 64 KiB span gives 10. *got is also set on failure.
bool FileReader::read_at(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got,
                         std::u16string* error) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *got = done;
      if (error) *error = format(u"cannot read %ls: %ls", path_text(path_), last_error_text());
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return true;
}

FileWriter::~FileWriter() { close_quietly(fd_); }

// Keeps the code and answers false, so callers can write `ok || failed(errno)`.
bool FileWriter::failed(int code) {
  error_ = code;
  return false;
}

// A fresh file tries the kernel copy again, even if the last file gave it up.
bool FileWriter::create(const std::filesystem::path& path) {
  close_quietly(fd_);
  kernel_copy_ = true;
  error_ = 0;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0 || failed(errno);
}

bool FileWriter::write(std::span<const std::uint8_t> bytes) {
  // After a failed create, the create's error stays rather than becoming EBADF.
  if (fd_ < 0) return error_ != 0 ? false : failed(EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // With a cap of 100 and 4096 bytes, 100 are written and spent. The next ask is then 0, which
    // fails with ENOSPC.
    const std::size_t ask = static_cast<std::size_t>(allowed(bytes.size() - done));
    if (ask == 0) return failed(ENOSPC);
    const ssize_t n = ::write(fd_, bytes.data() + done, ask);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing without an error gives no reason of its
    // own; a full disk is what makes it so.
    if (n <= 0) return failed(n < 0 ? errno : ENOSPC);
    spend(static_cast<std::uint64_t>(n));
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Answers the bytes the kernel moved, possibly fewer than length. The output offset is null, so
// they land at the descriptor's position, where a following write continues.
std::uint64_t FileWriter::copy_from(const FileReader& in, std::uint64_t offset,
                                    std::uint64_t length) {
  std::uint64_t done = 0;
  while (kernel_copy_ && fd_ >= 0 && in.fd_ >= 0 && done < length) {
    // Each call is bounded by kMaxKernelCopy and by both allowances.
    std::uint64_t ask = std::min(length - done, kMaxKernelCopy);
    const std::int64_t allowance = g_allowance.load();
    if (allowance >= 0) ask = std::min(ask, static_cast<std::uint64_t>(allowance));
    ask = allowed(ask);
    if (ask == 0) break;
    auto in_offset = static_cast<off_t>(offset + done);
    const ssize_t n = ::copy_file_range(in.fd_, &in_offset, fd_, nullptr, ask, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // EXDEV, ENOSYS, EINVAL, EOPNOTSUPP: these two files cannot be copied
      // between by the kernel; anything else the plain write meets again.
      kernel_copy_ = false;
      break;
    }
    if (n == 0) break;   // the input ends here
    done += static_cast<std::uint64_t>(n);
    // Only counted down when an allowance was set at the load above.
    if (allowance >= 0) g_allowance.fetch_sub(n);
    spend(static_cast<std::uint64_t>(n));
  }
  return done;
}

bool FileWriter::close() {
  // fd_ becomes -1 before close, so a second call reports EBADF or the earlier error instead of
  // closing again.
  if (fd_ < 0) return error_ != 0 ? false : failed(EBADF);
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0 || failed(errno);
}

// Puts the stored code into errno so last_error_text words it. Empty when nothing failed.
std::u16string FileWriter::error_text() const {
  if (error_ == 0) return {};
  errno = error_;
  return last_error_text();
}

// A negative value lifts the limit.
void set_kernel_copy_allowance(std::int64_t bytes) { g_allowance.store(bytes); }

void set_write_allowance(std::int64_t bytes) { g_write_allowance.store(bytes); }

}  // namespace kvl
