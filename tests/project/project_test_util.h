// Small helpers for the project-folder tests: a temporary folder removed at
// the end of the test, and whole-file write and read of raw bytes.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace kvl::test {

using ProjectTempDir = TempDir;

inline void put_file(const std::filesystem::path& path, const std::string& bytes) { write_bytes(path, bytes); }
inline std::string file_bytes(const std::filesystem::path& path) { return read_bytes(path); }

// A package as it ships beside the launcher: dolforge and the tools scripts.
inline void put_package(const std::filesystem::path& folder, bool with_setup_sh = true) {
  put_file(folder / "dolforge" / "CMakeLists.txt", "project(dolforge)\n");
  put_file(folder / "dolforge" / "src" / "runtime.cpp", "int main() {}\n");
  put_file(folder / "tools" / "extract_disc.py", "print('extract')\n");
  if (with_setup_sh) put_file(folder / "tools" / "setup.sh", "#!/bin/sh\n");
}

// Tests run as root, which removes a tree whatever its rights say. A user
// cannot unlink in a folder without write permission, nor list or enter one
// without read and search: true when the tree has such a folder, its top
// included, so a removal seam can refuse as the owner's removal would.
inline bool owner_removal_refused(const std::filesystem::path& top) {
  namespace fs = std::filesystem;
  const auto closed = [](const fs::file_status& st) {
    return fs::is_directory(st) && (st.permissions() & fs::perms::owner_all) != fs::perms::owner_all;
  };
  std::error_code ec;
  if (closed(fs::symlink_status(top, ec))) return true;
  for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
    if (closed(it->symlink_status(ec))) return true;
  }
  return false;
}

}  // namespace kvl::test
