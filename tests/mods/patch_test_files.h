// Files for the disc-patch tests: the shared temporary folder, and whole
// binary files written and read back under the names these tests use.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace kvl::test {

using TempFolder = TempDir;

inline void spill(const std::filesystem::path& path, const std::string& bytes) { write_bytes(path, bytes); }
inline std::string slurp(const std::filesystem::path& path) { return read_bytes(path); }

}  // namespace kvl::test
