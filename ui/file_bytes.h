// Whole files as bytes, for the decoders (fonts, images) that need them in memory.
#pragma once

#include <filesystem>
#include <vector>

namespace kvl {

// False when the path is no regular file or cannot be read; bytes may then be empty.
bool read_file_bytes(const std::filesystem::path& path, std::vector<unsigned char>& bytes);

}  // namespace kvl
