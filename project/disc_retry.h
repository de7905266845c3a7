// Renaming and removing the disc folders while another program (a virus
// scanner, a folder window, the game) may briefly hold a file in them: the
// call is retried up to 20 times, 200 ms apart, while the error says so. A
// permission error is no held file: it is not waited out, and the caller is
// told, so that the player reads what is wrong.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace kvl {

// Renames a file or a whole folder; false with *error holding the system's
// message after the last attempt, and *permission (when not null) whether
// that was a permission error.
bool rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::u16string* error, bool* permission = nullptr);

// Whether an error means this user may not change the path (refused, or a
// read-only file system), which waiting will not mend.
bool is_permission_error(const std::error_code& ec);

// Removes a file or a folder tree; true when the path is gone, also when it
// never existed. After a first failure the owner is given back the rights on
// the folder and every folder below (write, and read and search to go in) and
// write on every file, however they were taken away, and the removal is tried
// again at once; what fails then is reported as rename_with_retry does.
bool remove_all_with_retry(const std::filesystem::path& path, std::u16string* error = nullptr,
                           bool* permission = nullptr);

// The file system calls and the pause behind the two functions above. Tests
// run as root, where no permission error can be made, so they swap these in
// to make files "held" by another program; a null pointer restores the real
// calls. Not for use while an extraction runs on another thread.
struct RetryFileOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename;
  std::function<std::error_code(const std::filesystem::path& path)> remove_all;
  std::function<void(std::chrono::milliseconds)> sleep;
};
void set_retry_file_ops(const RetryFileOps* ops);

}  // namespace kvl
