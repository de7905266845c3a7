#include "ui/file_bytes.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kvl {

bool read_file_bytes(const std::filesystem::path& path, std::vector<unsigned char>& bytes) {
  bytes.clear();
  try {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kvl
