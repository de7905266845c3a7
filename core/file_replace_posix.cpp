// POSIX side of placing new files and folders: link(2) takes a name only when
// it is free (renameat2's no-replace, or an exclusive create, where the file
// system has no hard links), renameat2's exchange swaps two folders at once.
#include "core/file_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "core/file_copy.h"
#include "core/platform.h"
#include "core/text.h"

namespace kvl {
namespace fs = std::filesystem;

namespace {

std::u16string errno_text(int code) {
  errno = code;
  return last_error_text();
}

// The process id at the end of a temporary's name, or 0 when the name is
// not one of ours.
long temporary_owner(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const std::size_t dash = name.rfind('-');
  if (dash == std::string::npos || dash + 1 >= name.size()) return 0;
  const std::size_t marker = name.rfind(".kvl-", dash);
  if (marker == std::string::npos || marker == 0) return 0;
  const std::string kind = name.substr(marker + 5, dash - marker - 5);
  if (kind != "part" && kind != "new" && kind != "old") return 0;
  long pid = 0;
  for (std::size_t i = dash + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

bool links_refused = false;
bool no_replace_refused = false;

// What link(2) gives on a file system without hard links.
bool no_hard_links(int code) { return code == EPERM || code == EOPNOTSUPP || code == ENOSYS; }

// Gives `temp` the name `dest` only when nothing has it; 0, or the error
// number why not (EEXIST: the name is taken).
int claim_name(const fs::path& temp, const fs::path& dest) {
  int code = links_refused ? EPERM : ::link(temp.c_str(), dest.c_str()) == 0 ? 0 : errno;
  if (code == 0) {
    ::unlink(temp.c_str());
    return 0;
  }
  if (!no_hard_links(code)) return code;
#ifdef RENAME_NOREPLACE
  code = no_replace_refused ? EINVAL
         : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                               : errno;
  if (code == 0 || (code != EINVAL && code != ENOSYS && code != EOPNOTSUPP)) return code;
#endif
  // exFAT through FUSE has neither: the name is claimed by creating it,
  // which fails when it is taken, and the whole copy renamed over the claim.
  const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  struct stat claim {};
  const bool known = ::fstat(fd, &claim) == 0;
  ::close(fd);
  if (::rename(temp.c_str(), dest.c_str()) == 0) return 0;
  code = errno;
  // Only the claim itself is taken back.
  struct stat now {};
  if (known && ::lstat(dest.c_str(), &now) == 0 && now.st_dev == claim.st_dev && now.st_ino == claim.st_ino &&
      now.st_size == 0) {
    ::unlink(dest.c_str());
  }
  return code;
}

bool flush_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

fs::path temporary_beside(const fs::path& final_path, std::string_view kind) {
  fs::path name = "." + final_path.filename().native() + ".kvl-" + std::string(kind) + "-" +
                  std::to_string(static_cast<unsigned long>(::getpid()));
  return final_path.parent_path() / name;
}

void remove_stale_temporaries(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const long pid = temporary_owner(it->path().filename().native());
    if (pid > 0 && !process_exists(static_cast<std::uint32_t>(pid))) stale.push_back(it->path());
  }
  for (const fs::path& path : stale) {
    // An "old" one whose final name is free is what a swap cut short moved
    // aside: it goes back, which undoes the swap.
    const std::string name = path.filename().native();
    const std::size_t marker = name.rfind(".kvl-old-");
    if (marker != std::string::npos && marker > 1) {
      const fs::path final_path = folder / name.substr(1, marker - 1);
      std::error_code status_ec;
      if (fs::symlink_status(final_path, status_ec).type() == fs::file_type::not_found &&
          ::rename(path.c_str(), final_path.c_str()) == 0) {
        continue;
      }
    }
    fs::remove_all(path, ec);
  }
}

bool copy_file_bytes(const fs::path& src, const fs::path& dest, std::u16string* error) {
  FileReader in;
  std::u16string open_error;
  if (!in.open(src, &open_error)) {
    if (error) *error = last_error_text();
    return false;
  }
  std::uint64_t size = 0;
  if (!in.size(&size)) {
    if (error) *error = u"not a regular file";
    return false;
  }
  FileWriter out;
  if (!out.create(dest)) {
    if (error) *error = out.error_text();
    return false;
  }
  std::uint64_t done = out.copy_from(in, 0, size);
  std::vector<std::uint8_t> buffer(1 << 16);
  while (done < size) {
    std::size_t got = 0;
    if (!in.read_at(done, buffer, &got, error)) return false;
    if (got == 0) break;
    if (!out.write(std::span<const std::uint8_t>(buffer.data(), got))) {
      if (error) *error = out.error_text();
      return false;
    }
    done += got;
  }
  if (!out.close()) {
    if (error) *error = out.error_text();
    return false;
  }
  return true;
}

bool place_new_file(const fs::path& src, const fs::path& dest, bool replace_empty, std::u16string* error,
                    bool* taken) {
  if (taken) *taken = false;
  remove_stale_temporaries(dest.parent_path());
  const fs::path temp = temporary_beside(dest, "part");
  std::error_code ec;
  fs::remove(temp, ec);
  std::u16string reason;
  bool ok = copy_file_bytes(src, temp, &reason);
  if (ok && !flush_file(temp)) {
    ok = false;
    reason = last_error_text();
  }
  if (ok) {
    const int code = claim_name(temp, dest);
    if (code == 0) return true;
    struct stat st {};
    if (code == EEXIST && replace_empty && ::lstat(dest.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == 0 && ::rename(temp.c_str(), dest.c_str()) == 0) {
      return true;
    }
    ok = false;
    if (code == EEXIST) {
      if (taken) *taken = true;
      reason = u"a file of that name is already there";
    } else {
      reason = errno_text(code);
    }
  }
  ::unlink(temp.c_str());
  if (error) *error = path_text(dest) + u": " + reason;
  return false;
}

void set_name_claims_refused(bool links, bool no_replace_too) {
  links_refused = links;
  no_replace_refused = no_replace_too;
}

bool exchange_paths(const fs::path& a, const fs::path& b, std::u16string* error) {
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    if (error) *error = last_error_text();
    return false;
  }
#endif
  // Without an exchange: b steps aside, a takes its name, b takes a's. A
  // kill between the first two steps leaves b's name free and b aside,
  // which remove_stale_temporaries puts back.
  const fs::path aside = temporary_beside(b, "old");
  if (::rename(b.c_str(), aside.c_str()) != 0) {
    if (error) *error = last_error_text();
    return false;
  }
  if (::rename(a.c_str(), b.c_str()) != 0) {
    const std::u16string reason = last_error_text();
    ::rename(aside.c_str(), b.c_str());
    if (error) *error = reason;
    return false;
  }
  if (::rename(aside.c_str(), a.c_str()) != 0 && error) *error = last_error_text();
  return true;
}

}  // namespace kvl
