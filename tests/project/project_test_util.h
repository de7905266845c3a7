// Small helpers for the project-folder tests: a temporary folder removed at
// the end of the test, and whole-file write and read of raw bytes.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace kvl::test {

class ProjectTempDir {
 public:
  ProjectTempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kvl-proj-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ProjectTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ProjectTempDir(const ProjectTempDir&) = delete;
  ProjectTempDir& operator=(const ProjectTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A package as it ships beside the launcher: dolforge and the tools scripts.
inline void put_package(const std::filesystem::path& folder, bool with_setup_sh = true) {
  put_file(folder / "dolforge" / "CMakeLists.txt", "project(dolforge)\n");
  put_file(folder / "dolforge" / "src" / "runtime.cpp", "int main() {}\n");
  put_file(folder / "tools" / "extract_disc.py", "print('extract')\n");
  if (with_setup_sh) put_file(folder / "tools" / "setup.sh", "#!/bin/sh\n");
}

}  // namespace kvl::test
