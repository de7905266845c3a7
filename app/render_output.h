// The render check's two small formats: the BMP frame file it writes, and
// the points of a click list ("x,y;x,y").
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kvl {

// Whether a frame of width x height pixels can be written as the BMP below:
// width and height are signed 32-bit fields, the file size and the pixel
// data size unsigned ones, and none of them may wrap.
bool frame_fits_bmp(std::int64_t width, std::int64_t height);

// A 32-bit BMP of the frame: the 54-byte header, then the rows from the
// bottom one up, each pixel's 0xAARRGGBB word little-endian. False when the
// size does not fit (nothing is written), the file cannot be opened or a
// write falls short (a partial file may stay).
bool write_frame_bmp(const std::filesystem::path& file, const std::uint32_t* pixels, int width,
                     int height);

// One piece of a click list: two numbers separated by a comma, each read as
// a float and truncated towards zero. False when either is missing, not
// finite or farther from 0 than any point of a frame could be.
bool parse_click_point(std::string_view piece, int* x, int* y);

}  // namespace kvl
