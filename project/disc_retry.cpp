#include "project/disc_retry.h"

#include "core/text.h"

#include <thread>

namespace kvl {

namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = 20;
constexpr std::chrono::milliseconds kPause{200};

const RetryFileOps* g_ops = nullptr;

std::error_code do_rename(const fs::path& from, const fs::path& to) {
  if (g_ops && g_ops->rename) return g_ops->rename(from, to);
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

std::error_code do_remove_all(const fs::path& path) {
  if (g_ops && g_ops->remove_all) return g_ops->remove_all(path);
  std::error_code ec;
  fs::remove_all(path, ec);
  return ec;
}

void pause() {
  if (g_ops && g_ops->sleep)
    g_ops->sleep(kPause);
  else
    std::this_thread::sleep_for(kPause);
}

// The errors that mean another program holds a file for now.
bool worth_retrying(const std::error_code& ec) {
#ifdef _WIN32
  // Access denied, sharing and lock violations (Windows) and EACCES, EBUSY
  // (C library), compared whatever the error's category.
  const int v = ec.value();
  return v == 5 || v == 13 || v == 16 || v == 32 || v == 33;
#else
  // Here the value is an errno, where 5, 32 and 33 are EIO, EPIPE and EDOM:
  // compare with the errno conditions of a held file instead. An open file
  // stops neither a rename nor a removal here, and a permission error stays
  // what it is however long one waits.
  return ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy;
#endif
}


// Gives the owner back what a removal needs: write on every folder (its
// entries are unlinked), read and search to list and enter it, and write on
// every file (Windows will not delete a read-only one). A folder is mended
// before it is entered, so one whose rights were all taken away is walked too.
void grant_owner_rights(const fs::path& path, int depth = 0) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec || fs::is_symlink(st) || depth > 256) return;
  const fs::perms have = st.permissions();
  if (fs::is_directory(st)) {
    const fs::perms need = fs::perms::owner_all;
    if ((have & need) != need) fs::permissions(path, need, fs::perm_options::add, ec);
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      grant_owner_rights(it->path(), depth + 1);
  } else if ((have & fs::perms::owner_write) == fs::perms::none) {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
  }
}

std::u16string message_of(const std::error_code& ec) { return utf8_to_wide(ec.message()); }

}  // namespace

bool is_permission_error(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

void set_retry_file_ops(const RetryFileOps* ops) { g_ops = ops; }

bool rename_with_retry(const fs::path& from, const fs::path& to, std::u16string* error, bool* permission) {
  std::error_code ec;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    ec = do_rename(from, to);
    if (!ec) return true;
    if (attempt == kAttempts || !worth_retrying(ec)) break;
    pause();
  }
  if (error) *error = message_of(ec);
  if (permission) *permission = is_permission_error(ec);
  return false;
}

bool remove_all_with_retry(const fs::path& path, std::u16string* error, bool* permission) {
  std::error_code ec;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    ec = do_remove_all(path);
    if (!ec) return true;
    if (attempt == 1) {
      grant_owner_rights(path);
      // Rights given back are tried at once; another program's hold is waited out.
      if (!worth_retrying(ec)) {
        ec = do_remove_all(path);
        if (!ec) return true;
      }
    }
    if (attempt == kAttempts || !worth_retrying(ec)) break;
    pause();
  }
  if (error) *error = message_of(ec);
  if (permission) *permission = is_permission_error(ec);
  return false;
}

}  // namespace kvl
