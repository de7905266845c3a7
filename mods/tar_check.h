// Whether a downloaded tar archive is whole. A server that closes early
// without a Content-Length can cut an uncompressed tar between two members,
// and the unpackers take what is there without a word; the blocks of zeros
// that end every tar are what tells a whole one.
#pragma once

#include <filesystem>
#include <string>

namespace kvl {

// False, with *why, when the file is a tar (its first header is one) whose
// members run past its end or that lacks the end-of-archive block. Other
// formats (zip, compressed tars) are left to their unpackers, which find a
// cut themselves: true.
bool tar_is_whole(const std::filesystem::path& archive, std::u16string* why);

}  // namespace kvl
