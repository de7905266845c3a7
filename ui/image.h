// PNG and JPEG decoding into 0xAARRGGBB words (box art, the built-in logo).
// Other formats are refused, and so is any image whose side exceeds
// kMaxImageSide, before a single pixel is decoded: box art comes from the
// network and must not be able to exhaust memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kvl {

constexpr int kMaxImageSide = 8192;

// False when the data is not a PNG or JPEG that decodes, or is too large
// (a side above max_side, itself capped at kMaxImageSide); pixels is then
// left as it was. width and height may be null.
bool decode_image(const unsigned char* data, std::size_t length, int* width, int* height,
                  std::vector<std::uint32_t>& pixels, int max_side = kMaxImageSide);

// Reads the whole file and decodes it; false when it cannot be read or is empty.
bool load_image_file(const std::filesystem::path& path, int* width, int* height,
                     std::vector<std::uint32_t>& pixels, int max_side = kMaxImageSide);

}  // namespace kvl
