// Small RGBA PNG files for the image and cover tests, written with stored
// deflate blocks so that no zlib is needed.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <string>

namespace kvl::test {

inline std::uint32_t png_crc32(const unsigned char* p, std::size_t n) {
  std::uint32_t crc = ~0u;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline void png_put32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

inline void png_chunk(std::string& png, const char* type, const std::string& data) {
  png_put32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  png_put32(png, png_crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// A w x h picture whose pixels come from fill(x, y) -> 0xAARRGGBB.
template <std::invocable<int, int> Fill>
std::string make_png(int w, int h, Fill fill) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = fill(x, y);
      raw.push_back(static_cast<char>(p >> 16));
      raw.push_back(static_cast<char>(p >> 8));
      raw.push_back(static_cast<char>(p));
      raw.push_back(static_cast<char>(p >> 24));
    }
  }
  // An empty picture still needs one (empty, final) block for a valid stream.
  std::string z = "\x78\x01";
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(raw, at, n);
    if (n == 0) break;
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  png_put32(z, b << 16 | a);
  std::string ihdr;
  png_put32(ihdr, static_cast<std::uint32_t>(w));
  png_put32(ihdr, static_cast<std::uint32_t>(h));
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  png_chunk(png, "IHDR", ihdr);
  png_chunk(png, "IDAT", z);
  png_chunk(png, "IEND", "");
  return png;
}

// A w x h picture of one 0xAARRGGBB colour.
inline std::string make_png(int w, int h, std::uint32_t argb) {
  return make_png(w, h, [argb](int, int) { return argb; });
}

}  // namespace kvl::test
