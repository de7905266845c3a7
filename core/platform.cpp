// POSIX side of the platform seam. Every descriptor opened here is
// close-on-exec so that no child inherits it.
#include "core/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/file_copy.h"
#include "core/process.h"
#include "core/text.h"

namespace kvl {

namespace {

std::string env_utf8(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

// strerror_r has two shapes (GNU and XSI); these overloads take either.
[[maybe_unused]] const char* pick_error_text(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* pick_error_text(const char* result, const char*) { return result; }

// xdg-open is looked up on the PATH children get, so a stand-in put first wins.
fs::path find_opener() {
  std::string path_list;
  for (const std::string& entry : child_environment()) {
    if (entry.rfind("PATH=", 0) == 0) path_list = entry.substr(5);
  }
  if (path_list.empty()) path_list = "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    std::string dir = path_list.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;  // relative entries would depend on the current folder
    fs::path candidate = fs::path(dir) / "xdg-open";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// `what` goes to the opener as its bytes: a path whose name is not UTF-8
// must reach the file manager as the name on disk. `shown` names it in the
// error.
bool open_with_system(const ProcessArg& what, const std::u16string& shown, std::u16string* error) {
  fs::path opener = find_opener();
  if (!opener.empty() && spawn_detached(opener, {what}, nullptr)) return true;
  if (error) *error = u"The system could not open:\n\n" + shown;
  return false;
}

}  // namespace

char16_t path_list_separator() { return u':'; }

std::u16string exe_suffix() { return {}; }

fs::path to_path(std::u16string_view text) { return fs::path(wide_to_utf8(text)); }

std::u16string path_text(const fs::path& path) { return utf8_to_wide(path.native()); }

fs::path::string_type path_compare_key(const fs::path& path) { return path.native(); }

std::uint64_t file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

fs::path module_path() {
  std::vector<char> buffer(260);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return {};
    if (size_t(n) < buffer.size()) return fs::path(std::string(buffer.data(), size_t(n)));
    buffer.resize(buffer.size() * 2);
  }
}

fs::path launcher_dir() { return module_path().parent_path(); }

fs::path share_dir() {
  const fs::path dir = launcher_dir();
  if (dir.empty()) return {};
  fs::path share = (dir / ".." / "share" / "kazvel-launcher").lexically_normal();
  std::error_code ec;
  return fs::is_directory(share, ec) ? share : fs::path();
}

fs::path temp_dir() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

fs::path private_temp_dir(std::u16string* error) {
  const uid_t uid = ::geteuid();
  fs::path dir = temp_dir() / ("kazvel-launcher-" + std::to_string(uid));
  auto fail = [&](const char16_t* what) {
    if (error) *error = format(u"%ls %ls: %ls", what, path_text(dir), last_error_text());
    return fs::path();
  };
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(u"cannot create");
  // Opened without following a symlink, then judged through the descriptor,
  // so nobody can swap the folder between the check and its use.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(u"cannot open");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return fail(u"cannot read");
  }
  bool ok = S_ISDIR(st.st_mode) && st.st_uid == uid;
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  if (!ok) {
    if (error) *error = format(u"%ls is not a private folder of this user", path_text(dir));
    return {};
  }
  return dir;
}

std::uint32_t current_pid() { return static_cast<std::uint32_t>(::getpid()); }

std::u16string get_env(std::u16string_view name) { return utf8_to_wide(get_env_bytes(wide_to_utf8(name))); }

bool set_env(std::u16string_view name, std::u16string_view value) {
  return set_env_bytes(wide_to_utf8(name), wide_to_utf8(value));
}

std::string get_env_bytes(std::string_view name) {
  const std::string key(name);
  if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos) return {};
  return env_utf8(key.c_str());
}

bool set_env_bytes(std::string_view name, std::string_view value) {
  const std::string key(name);
  if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos) return false;
  const std::string v(value);
  if (v.find('\0') != std::string::npos) return false;
  return ::setenv(key.c_str(), v.c_str(), 1) == 0;
}

fs::path home_dir() {
  std::u16string profile = get_env(u"USERPROFILE");
  if (!profile.empty()) return to_path(profile);
  std::u16string drive = get_env(u"HOMEDRIVE");
  std::u16string home_path = get_env(u"HOMEPATH");
  if (!drive.empty() && !home_path.empty()) return to_path(drive + home_path);
  std::string home = env_utf8("HOME");
  if (!home.empty()) return fs::path(home);
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  return {};
}

std::u16string display_path(const fs::path& path) {
  std::u16string text = path_text(path);
  std::u16string home = path_text(home_dir());
  if (!home.empty() && text.size() > home.size() && text.compare(0, home.size(), home) == 0 &&
      (text[home.size()] == u'/' || text[home.size()] == u'\\')) {
    // Replaced in place: GCC 12 misjudges `literal + temporary` as an
    // overlapping copy (-Wrestrict) in a release build.
    text.replace(0, home.size(), u"~");
    return text;
  }
  return text;
}

fs::path config_dir() {
  fs::path base = to_path(get_env(u"APPDATA"));
  if (base.empty()) base = to_path(get_env(u"XDG_CONFIG_HOME"));
  if (base.empty()) {
    fs::path home = home_dir();
    if (!home.empty()) base = home / ".config";
  }
  return base.empty() ? fs::path("KazvelLauncher") : base / "KazvelLauncher";
}

bool read_file_bytes(const fs::path& path, std::string* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(size_t(st.st_size));
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    data.append(buffer, size_t(n));
  }
  ::close(fd);
  if (ok && bytes) *bytes = std::move(data);
  return ok;
}

std::u16string read_file(const fs::path& path) {
  std::string bytes;
  if (!read_file_bytes(path, &bytes)) return {};
  return utf8_to_wide(bytes);
}

bool write_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool process_exists(std::uint32_t pid) {
  if (pid == 0 || pid > 0x7FFFFFFFu) return false;
  // EPERM: a process of another user has the id.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::uint32_t pid_in_name(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return 0;
  const std::string_view rest = name.substr(prefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || dash + 1 == rest.size()) return 0;
  const auto digits = [](std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return 0;
  const unsigned long long pid = std::strtoull(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
  return pid <= 0x7FFFFFFFu ? static_cast<std::uint32_t>(pid) : 0;
}

namespace {

// A kill during a write leaves its temporary for good: those of processes
// that are gone go when the file is written again. Only regular files of the
// exact form are touched; a live process's temporary, ours included, stays.
void remove_stale_write_temporaries(const fs::path& path) {
  const std::string prefix = path.filename().string() + ".tmp-";
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::uint32_t pid = pid_in_name(name, prefix);
    if (pid == 0 || pid == current_pid() || process_exists(pid)) continue;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    ::unlink(it->path().c_str());
  }
}

}  // namespace

namespace {

// Writes beside `path` and renames over it; the new file takes `keep`'s
// permission bits and, where the system lets us, its owner.
bool write_atomic(const fs::path& path, std::string_view bytes, const struct stat* keep) {
  remove_stale_write_temporaries(path);
  static std::atomic<unsigned> counter{0};
  fs::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep ? 0600 : 0666);
  if (fd < 0) return false;
  bool ok = true;
  if (keep) {
    // The owner first: a change of owner may clear the set-id bits that the
    // mode then puts back. Only root may give a file away, and some file
    // systems keep no owner or mode at all: there the file is written as it
    // comes (EPERM), as anyone's own file is.
    auto refused = [] { return errno == EPERM || errno == ENOTSUP; };
    ok = ::fchown(fd, keep->st_uid, keep->st_gid) == 0 || refused();
    ok = ok && (::fchmod(fd, keep->st_mode & 07777) == 0 || refused());
  }
  // fsync before the rename: otherwise a crash can leave the new name on an
  // empty file, which is the cut file this function exists to prevent.
  ok = ok && write_all(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  int saved = errno;
  ::unlink(temp.c_str());
  errno = saved;
  return false;
}

// Follows the symbolic links that `path` names, one after another, to the
// file at the end; a link whose target does not exist yet ends there too.
// False (errno set) for a link that cannot be read or a loop.
bool follow_links(fs::path* path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    std::error_code ec;
    const fs::path target = fs::read_symlink(*path, ec);
    if (ec) {
      errno = ec.value();
      return false;
    }
    *path = target.is_absolute() ? target : path->parent_path() / target;
  }
  errno = ELOOP;
  return false;
}

}  // namespace

bool write_file_atomic(const fs::path& path, std::string_view bytes) { return write_atomic(path, bytes, nullptr); }

bool rewrite_file_atomic(const fs::path& path, std::string_view bytes, std::u16string* error) {
  fs::path target = path;
  const auto cannot_write = [&] {
    if (error) *error = format(u"cannot write %ls: %ls", path_text(target), last_error_text());
    return false;
  };
  if (!follow_links(&target)) return cannot_write();
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return write_atomic(target, bytes, nullptr) || cannot_write();
  if (!S_ISREG(st.st_mode)) {
    // No errno names a pipe or a device; the text does.
    std::u16string what;
    is_regular_file_path(target, &what);
    if (error) *error = format(u"%ls is %ls, not a regular file", path_text(target), what);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  return write_atomic(target, bytes, &st) || cannot_write();
}

std::u16string last_error_text() {
  const int code = errno;
  char buffer[256] = {};
  const char* text = pick_error_text(::strerror_r(code, buffer, sizeof buffer), buffer);
  std::u16string out;
  if (text && *text && std::strncmp(text, "Unknown error", 13) != 0) {
    out = utf8_to_wide(text);
  } else {
    out = format(u"error %lu", static_cast<unsigned long>(code));
  }
  out = trim(std::move(out));
  while (!out.empty() && (out.back() == u'.' || out.back() == u'\r' || out.back() == u'\n')) out.pop_back();
  errno = code;
  return out;
}

bool open_path(const fs::path& path, std::u16string* error) {
  // A name that starts with '-' would read as an option of the opener.
  const fs::path handed = path.native().starts_with('-') ? fs::path("./" + path.native()) : path;
  return open_with_system(handed, path_text(handed), error);
}

bool open_url(std::u16string_view url, std::u16string* error) {
  std::u16string lower = to_lower(std::u16string(url.substr(0, 8)));
  if (lower.rfind(u"http://", 0) != 0 && lower.rfind(u"https://", 0) != 0) {
    if (error) *error = u"The system could not open:\n\n" + std::u16string(url);
    return false;
  }
  return open_with_system(url, std::u16string(url), error);
}

}  // namespace kvl
