/*
 * Decodes an in-memory PNG or JPEG with stb_image into 0xAARRGGBB words, and loads a whole file
 * into that decoder. decode_image checks the header's size against the cap before anything is
 * decoded, then repacks the RGBA bytes and frees stb's buffer on every path out.
 */
#include "ui/image.h"

#include <climits>
#include <exception>

#include <stb_image.h>

#include "ui/file_bytes.h"

namespace kvl {

bool decode_image(const unsigned char* data, std::size_t length, int* width, int* height,
                  std::vector<std::uint32_t>& pixels, int max_side) {
  if (max_side > kMaxImageSide) max_side = kMaxImageSide;
  // stb takes the length as an int, so a longer buffer is refused rather than cut short.
  if (!data || length == 0 || length > static_cast<std::size_t>(INT_MAX)) return false;
  const int len = static_cast<int>(length);
  int w = 0, h = 0, channels = 0;
  // The header tells the size before anything is allocated.
  if (!stbi_info_from_memory(data, len, &w, &h, &channels)) return false;
  if (w <= 0 || h <= 0 || w > max_side || h > max_side) return false;
  unsigned char* rgba = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
  if (!rgba) return false;
  // The decoded size is checked again, since it is what sizes the copy below.
  if (w <= 0 || h <= 0 || w > max_side || h > max_side) {
    stbi_image_free(rgba);
    return false;
  }
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // If the allocation fails, the function returns false with stb's buffer freed and pixels as it
  // was.
  try {
    pixels.resize(count);
  } catch (const std::exception&) {
    stbi_image_free(rgba);
    return false;
  }
  const unsigned char* s = rgba;
  for (std::size_t i = 0; i < count; ++i, s += 4) {
    // stb gives R, G, B, A bytes; 10, 20, 30, 255 becomes 0xFF0A141E.
    pixels[i] = static_cast<std::uint32_t>(s[3]) << 24 | static_cast<std::uint32_t>(s[0]) << 16 |
                static_cast<std::uint32_t>(s[1]) << 8 | s[2];
  }
  stbi_image_free(rgba);
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

bool load_image_file(const std::filesystem::path& path, int* width, int* height,
                     std::vector<std::uint32_t>& pixels, int max_side) {
  std::vector<unsigned char> bytes;
  if (!read_file_bytes(path, bytes)) return false;
  if (bytes.empty()) return false;
  return decode_image(bytes.data(), bytes.size(), width, height, pixels, max_side);
}

}  // namespace kvl
