// Whether a downloaded tar archive is whole. A server that closes early
// without a Content-Length can cut an uncompressed tar between two members,
// and the unpackers take what is there without a word; the blocks of zeros
// that end every tar are what tells a whole one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace kvl {

// False, with *why, when the file is a tar (its first header is one) whose
// members run past its end, whose member size no tar reader takes (negative
// or past 63 bits), or that lacks the end-of-archive block. Members are
// walked as bsdtar walks them: a pax header's "size" record gives the next
// member's size, and an old GNU sparse member's extension blocks come before
// its data. Other formats
// (zip, compressed tars) are left to their unpackers, which find a cut
// themselves: true. The walk reads at most one header per 512 bytes of the
// file, and asks `cancelled` (when given) before each: once it says true the
// result is false with "cancelled".
bool tar_is_whole(const std::filesystem::path& archive, std::u16string* why,
                  const std::function<bool()>& cancelled = {});

}  // namespace kvl
