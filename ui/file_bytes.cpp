#include "ui/file_bytes.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace kvl {

bool read_file_bytes(const std::filesystem::path& path, std::vector<unsigned char>& bytes) {
  bytes.clear();
  try {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // One read of the size the file has now (a byte-at-a-time copy through
    // stream iterators cost a third of decoding a cover), then whatever it
    // has grown by since.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > 0 && size < static_cast<std::uintmax_t>(std::numeric_limits<std::streamsize>::max())) {
      bytes.resize(static_cast<std::size_t>(size));
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      if (in.bad()) return false;
    }
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kvl
