#include "app/render_output.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
namespace {

constexpr std::int64_t kHeaderBytes = 54;

// Far beyond any logical point of a frame, yet exact as an int.
constexpr float kFarthestClick = 1.0e6f;

void put32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool frame_fits_bmp(std::int64_t width, std::int64_t height) {
  constexpr std::int64_t kMaxSide = INT32_MAX;
  constexpr std::int64_t kMaxFile = UINT32_MAX;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  // Both sides are at most 2^31, so the product cannot overflow 64 bits.
  return kHeaderBytes + width * height * 4 <= kMaxFile;
}

bool write_frame_bmp(const std::filesystem::path& file, const std::uint32_t* pixels, int width,
                     int height) {
  if (!pixels || !frame_fits_bmp(width, height)) return false;
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
  if (!out) return false;
  const std::uint32_t row_bytes = static_cast<std::uint32_t>(width) * 4;
  const std::uint32_t data_size = row_bytes * static_cast<std::uint32_t>(height);
  unsigned char header[54] = {'B', 'M'};
  put32(header + 2, 54 + data_size);
  put32(header + 10, 54);
  put32(header + 14, 40);
  put32(header + 18, static_cast<std::uint32_t>(width));
  put32(header + 22, static_cast<std::uint32_t>(height));
  header[26] = 1;
  header[28] = 32;
  put32(header + 34, data_size);
  if (std::fwrite(header, 1, sizeof header, out.get()) != sizeof header) return false;
  // A row at a time through the stream's buffer, not a write per pixel.
  std::vector<unsigned char> row(row_bytes);
  for (int y = height - 1; y >= 0; --y) {
    const std::uint32_t* src = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x) put32(row.data() + 4 * x, src[x]);
    if (std::fwrite(row.data(), 1, row.size(), out.get()) != row.size()) return false;
  }
  return std::fclose(out.release()) == 0;
}

bool parse_click_point(std::string_view piece, int* x, int* y) {
  const std::string text(piece);
  float fx = 0, fy = 0;
  if (std::sscanf(text.c_str(), "%f,%f", &fx, &fy) != 2) return false;
  // A NaN, an infinity or a huge number would not fit the int it becomes.
  if (!std::isfinite(fx) || !std::isfinite(fy)) return false;
  if (std::fabs(fx) > kFarthestClick || std::fabs(fy) > kFarthestClick) return false;
  *x = static_cast<int>(fx);
  *y = static_cast<int>(fy);
  return true;
}

}  // namespace kvl
