// Renaming and removing the disc folders while another program (a virus
// scanner, a folder window, the game) may briefly hold a file in them: the
// call is retried up to 20 times, 200 ms apart, while the error says so.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace kvl {

// Renames a file or a whole folder; false with *error holding the system's
// message after the last attempt.
bool rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::u16string* error);

// Removes a file or a folder tree; true when the path is gone, also when it
// never existed. After a first failure every entry below is given the owner's
// write permission (a read-only file must not stop the removal).
bool remove_all_with_retry(const std::filesystem::path& path, std::u16string* error = nullptr);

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
