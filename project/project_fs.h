// File-system questions that never throw: every error answers false, so an
// unreadable path looks like an absent one. Links are followed.
#pragma once

#include <filesystem>
#include <system_error>

namespace kvl {

inline bool is_regular_file_quiet(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

inline bool is_directory_quiet(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// False both for a missing path and for one whose status cannot be read.
inline bool exists_quiet(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace kvl
