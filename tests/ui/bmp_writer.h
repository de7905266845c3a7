// Writes a 0xAARRGGBB frame as a 32-bit BMP file (rows bottom-up), so a
// person can look at a test's or a benchmark's frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kvl::test {

inline bool write_bmp(const std::string& path, const std::uint32_t* pixels, int width, int height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::uint32_t data_size = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 4;
  unsigned char header[54] = {'B', 'M'};
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(2, 54 + data_size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  header[26] = 1;
  header[28] = 32;
  put32(34, data_size);
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  // Rows bottom-up; 0xAARRGGBB little-endian is the B, G, R, A byte order BMP wants.
  for (int y = height - 1; ok && y >= 0; --y) {
    const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * width;
    for (int x = 0; ok && x < width; ++x) {
      const unsigned char px[4] = {static_cast<unsigned char>(row[x]), static_cast<unsigned char>(row[x] >> 8),
                                   static_cast<unsigned char>(row[x] >> 16), static_cast<unsigned char>(row[x] >> 24)};
      ok = std::fwrite(px, 1, 4, f) == 4;
    }
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace kvl::test
