// The BMP frame file byte by byte, and the click-list points with the
// numbers a click list must refuse.
#include <gtest/gtest.h>

#include <cstring>

#include "app/render_output.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

std::uint32_t le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(FrameBmp, HeaderAndBottomUpRows) {
  test::TempDir dir;
  const std::uint32_t pixels[] = {0xFF112233, 0xFF445566, 0xFF778899,   // top row
                                  0xFFAABBCC, 0xFFDDEEFF, 0xFF010203};  // bottom row
  ASSERT_TRUE(write_frame_bmp(dir / "f.bmp", pixels, 3, 2));
  const std::string bmp = test::read_bytes(dir / "f.bmp");
  ASSERT_EQ(bmp.size(), 54u + 3 * 2 * 4);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  const struct {
    std::size_t at;
    std::uint32_t value;
  } fields[] = {{2, 78}, {6, 0}, {10, 54}, {14, 40}, {18, 3}, {22, 2}, {26, 1 | 32 << 16},
                {30, 0}, {34, 24}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
  for (const auto& f : fields) EXPECT_EQ(le32(bmp, f.at), f.value) << "offset " << f.at;
  EXPECT_EQ(le32(bmp, 54), 0xFFAABBCCu);      // the bottom row comes first
  EXPECT_EQ(le32(bmp, 54 + 20), 0xFF778899u);  // the top row's last pixel ends the file
  EXPECT_EQ(static_cast<unsigned char>(bmp[54]), 0xCC);  // blue byte first

  EXPECT_FALSE(write_frame_bmp(dir / "missing" / "f.bmp", pixels, 3, 2));
}

// The file size field is unsigned 32-bit: 54 + w * h * 4 must stay below
// 2^32, and each side must fit its signed field.
TEST(FrameBmp, SizesWhoseFieldsWouldWrapAreRefused) {
  const struct {
    std::int64_t width, height;
    bool fits;
  } rows[] = {{1060, 820, true},        {1, 1, true},          {1073741810, 1, true},
              {1073741811, 1, false},   {32768, 32768, false}, {65536, 16384, false},
              {33000, 33000, false},    {0, 10, false},        {10, -1, false},
              {std::int64_t{1} << 31, 1, false}};
  for (const auto& row : rows) {
    EXPECT_EQ(frame_fits_bmp(row.width, row.height), row.fits) << row.width << "x" << row.height;
  }
}

TEST(ClickPoint, ReadsTwoNumbersAndRefusesTheRest) {
  const struct {
    const char* piece;
    bool ok;
    int x, y;
  } rows[] = {
      {"10,20", true, 10, 20},       {" 10.9, 20.2", true, 10, 20}, {"-3.7,4", true, -3, 4},
      {"5,6junk", true, 5, 6},       {"1e3,2", true, 1000, 2},      {"", false, 0, 0},
      {"10", false, 0, 0},           {"10;20", false, 0, 0},        {"a,b", false, 0, 0},
      {"nan,1", false, 0, 0},        {"1,inf", false, 0, 0},        {"1e30,1", false, 0, 0},
      {"1,-3e9", false, 0, 0},       {"1000000,-1000000", true, 1000000, -1000000},
  };
  for (const auto& row : rows) {
    int x = -99, y = -99;
    EXPECT_EQ(parse_click_point(row.piece, &x, &y), row.ok) << row.piece;
    if (row.ok) {
      EXPECT_EQ(x, row.x) << row.piece;
      EXPECT_EQ(y, row.y) << row.piece;
    }
  }
}

}  // namespace
}  // namespace kvl
