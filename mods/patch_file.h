// Files that the patch code reads by offset (the patch, the disc's loose
// files, patch.manifest): opened for binary reading and never inherited by
// the programs the launcher starts.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace kvl {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

inline std::FILE* open_for_reading(const std::filesystem::path& path) {
#if defined(__GLIBC__)
  return std::fopen(path.c_str(), "rbe");   // "e": close-on-exec
#else
  return std::fopen(path.string().c_str(), "rb");
#endif
}

}  // namespace kvl
