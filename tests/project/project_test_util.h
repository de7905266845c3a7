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

}  // namespace kvl::test
