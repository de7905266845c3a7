// A folder of the fuzz process's own for the targets whose reader takes a
// file rather than text: memory-backed where there is one (/dev/shm), since
// the file is rewritten for every input, and removed when the process exits.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/platform.h"

namespace kvl::fuzz {

inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : kvl::temp_dir();
    std::filesystem::path p = base / ("kvl-fuzz-" + std::to_string(kvl::current_pid()));
    std::filesystem::create_directories(p);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_dir(), ignored);
    });
    return p;
  }();
  return dir;
}

// A plain write: the launcher's own writers sync to disk, a hundred times slower.
inline void put_file(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code ec;   // a clash shows as a failed write, which the reader must take
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kvl::fuzz
