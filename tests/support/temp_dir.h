// A fresh temporary folder for one test, removed with everything in it, and
// whole files written and read back as raw bytes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace kvl::test {

// Writes the bytes to the file, creating its folder first.
inline std::filesystem::path write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
  return file;
}

// The whole file, or nothing when it cannot be read.
inline std::string read_bytes(const std::filesystem::path& file) {
  // Whole blocks: a byte at a time is slow enough in sanitizer builds to put
  // the tests that compare large files near their time limit on a busy machine.
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) bytes.append(block, std::size_t(in.gcount()));
  return bytes;
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp gives a new, unique folder even when test programs run in parallel.
    std::string pattern = (std::filesystem::temp_directory_path() / "kvl-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }
  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    return write_bytes(path_ / name, bytes);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kvl::test
