// Image decoding (PNG and JPEG only, size limit before decoding), file
// loading, the built-in logo, and drawing with cover fit and rounded corners.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "ui/canvas.h"
#include "ui/file_bytes.h"
#include "ui/image.h"
#include "ui/logo.h"

#include "support/png_writer.h"

namespace kvl {
namespace {

using test::make_png;
using test::png_chunk;
using test::png_put32;

// Adapts a std::string of raw bytes to the pointer-and-length form decode_image takes, passing the
// width and height pointers through unchanged, null included.
bool decode(const std::string& bytes, int* w, int* h, std::vector<std::uint32_t>& px) {
  return decode_image(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), w, h, px);
}

TEST(Image, DecodesPngIntoArgbWords) {
  // Each pixel is an ARGB word with alpha 0x80, red x, green y and blue 0x7F. Index 5 in a 3-wide
  // image is x 2, y 1, giving 0x8002017F: rows come out in order, and the colour channels are not
  // scaled by the half alpha.
  const std::string png = make_png(3, 2, [](int x, int y) { return 0x80000000u | x << 16 | y << 8 | 0x7F; });
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  ASSERT_TRUE(decode(png, &w, &h, px));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  ASSERT_EQ(px.size(), 6u);
  EXPECT_EQ(px[0], 0x8000007Fu);
  EXPECT_EQ(px[5], 0x8002017Fu);
  EXPECT_TRUE(decode(png, nullptr, nullptr, px));  // out sizes are optional
}

TEST(Image, DecodesBaselineJpeg) {
  // The smallest baseline JPEG: one 8 x 8 grey block whose only coefficient is
  // a DC of 0 (mid grey), with one-code Huffman tables.
  std::string jpeg("\xFF\xD8\xFF\xDB\x00\x43\x00", 7);
  jpeg += std::string(64, '\x01');
  jpeg += std::string("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
  for (char table : {'\x00', '\x10'}) {
    jpeg += std::string("\xFF\xC4\x00\x14", 4) + table + '\x01' + std::string(15, '\0') + '\0';
  }
  jpeg += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x3F\xFF\xD9", 14);
  std::vector<std::uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(decode(jpeg, &w, &h, px));
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(px, std::vector<std::uint32_t>(64, 0xFF808080u));
  // The same stream claiming 9001 columns is refused from its header.
  std::string wide = jpeg;
  // The offset skips the seven opening bytes and the 64 table bytes into the segment appended
  // next; these two writes change only the width that segment claims, so the rest of the stream
  // stays decodable.
  wide[7 + 64 + 7] = '\x23';
  wide[7 + 64 + 8] = '\x29';
  EXPECT_FALSE(decode(wide, &w, &h, px));
}

TEST(Image, RefusesOtherFormatsAndGarbageKeepingTheOutput) {
  // A 1 x 1 GIF and a 1 x 1 24-bit BMP, both well-formed.
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 35);
  std::string bmp("BM\x3a\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x04\x00\x00\x00", 38);
  bmp += std::string(16, '\0') + std::string("\x00\x00\xff\x00", 4);
  // The outputs start as 42 and 7 so that each refused input can be shown to leave them untouched.
  std::vector<std::uint32_t> px = {42};
  int w = 7, h = 7;
  for (const std::string& bytes : {gif, bmp, std::string("not an image"), std::string()}) {
    EXPECT_FALSE(decode(bytes, &w, &h, px));
    EXPECT_EQ(px, std::vector<std::uint32_t>{42});
    EXPECT_EQ(w, 7);
  }
  std::string cut = make_png(20, 20, [](int, int) { return 0xFF000000u; });
  // Half a valid PNG keeps its signature and header but loses the rest, so the refusal must come
  // from the missing data, and the output must still be left alone.
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(decode(cut, &w, &h, px));
  EXPECT_EQ(px, std::vector<std::uint32_t>{42});
}

TEST(Image, RefusesSidesAbove8192) {
  std::vector<std::uint32_t> px;
  int w = 0, h = 0;
  EXPECT_TRUE(decode(make_png(8192, 1, [](int, int) { return 0xFF000000u; }), &w, &h, px));
  EXPECT_EQ(w, 8192);
  // Cleared so the later check shows that the refused decodes wrote nothing, not even a partial
  // image.
  px.clear();
  EXPECT_FALSE(decode(make_png(8193, 1, [](int, int) { return 0xFF000000u; }), &w, &h, px));
  EXPECT_FALSE(decode(make_png(1, 8193, [](int, int) { return 0xFF000000u; }), &w, &h, px));
  EXPECT_TRUE(px.empty());
  // A header that claims 60000 x 60000 and no data is refused from the header alone.
  std::string png = "\x89PNG\r\n\x1a\n", ihdr;
  png_put32(ihdr, 60000);
  png_put32(ihdr, 60000);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  png_chunk(png, "IHDR", ihdr);
  EXPECT_FALSE(decode(png, &w, &h, px));
}

TEST(Image, LoadsFilesAndRefusesMissingOrEmptyOnes) {
  // The process id in the folder name keeps test processes running at the same time from sharing
  // files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kvl_image_test_" + std::to_string(current_pid()));
  std::filesystem::create_directories(dir);
  const std::string png = make_png(2, 2, [](int x, int y) { return 0xFF000000u | (x + 2 * y); });
  // Each temporary stream writes and closes within its statement; the next line's stream writes
  // nothing and so leaves an empty file.
  std::ofstream(dir / "a.png", std::ios::binary) << png;
  std::ofstream(dir / "empty.png", std::ios::binary);
  std::vector<std::uint32_t> px;
  int w = 0, h = 0;
  EXPECT_TRUE(load_image_file(dir / "a.png", &w, &h, px));
  // x + 2y numbers the four pixels 0 to 3 in row order.
  EXPECT_EQ(px, (std::vector<std::uint32_t>{0xFF000000u, 0xFF000001u, 0xFF000002u, 0xFF000003u}));
  EXPECT_FALSE(load_image_file(dir / "empty.png", &w, &h, px));
  EXPECT_FALSE(load_image_file(dir / "missing.png", &w, &h, px));
  EXPECT_FALSE(load_image_file(dir, &w, &h, px));  // a folder

  // Whole files come back byte for byte, every byte value and past any buffer size.
  std::string big;
  // Adding i / 256 shifts the pattern once per 256 bytes, and since 7 is odd, i * 7 alone already
  // reaches every byte value; 300000 bytes goes past the size of a single read.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>((i * 7 + i / 256) & 0xFF);
  std::ofstream(dir / "big.bin", std::ios::binary) << big;
  // Starting with three bytes shows the read replaces the vector's contents instead of appending
  // to them.
  std::vector<unsigned char> bytes{1, 2, 3};
  ASSERT_TRUE(read_file_bytes(dir / "big.bin", bytes));
  EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == big);
  // An empty file is a successful read that leaves the vector empty, clearing the large contents
  // from the last read.
  EXPECT_TRUE(read_file_bytes(dir / "empty.png", bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(read_file_bytes(dir, bytes));
  std::filesystem::remove_all(dir);
}

TEST(Image, BuiltInLogoIsA256SquareRgbaPng) {
  const LogoBytes logo = logo_png();
  ASSERT_GT(logo.size, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(logo.data), 8), "\x89PNG\r\n\x1a\n");
  // Byte 25 is the colour-type field: 8 signature bytes, then 4 of chunk length and 4 of chunk
  // type, then width and height at 4 bytes each and one byte of bit depth.
  EXPECT_EQ(logo.data[25], 6);  // colour type: RGBA
  Canvas canvas;
  std::u16string error;
  canvas.init(nullptr, &error);
  EXPECT_EQ(canvas.logo_width(), 256);
  EXPECT_EQ(canvas.logo_height(), 256);
  ASSERT_EQ(canvas.logo_pixels().size(), 256u * 256u);
  // The top byte of each ARGB word is alpha.
  EXPECT_EQ(canvas.logo_pixels()[0] >> 24, 0u);            // transparent corner
  // Row 128, column 40.
  EXPECT_EQ(canvas.logo_pixels()[128 * 256 + 40] >> 24, 0xFFu);  // opaque body
}

class CanvasImage : public ::testing::Test {
 protected:
  // Pixels are stored row by row, so the row stride is the canvas width.
  std::uint32_t at(int x, int y) const { return canvas.pixels()[y * canvas.width() + x]; }
  Canvas canvas;
};

TEST_F(CanvasImage, CoverFitShowsTheMiddle) {
  // 200 x 100: columns 0-49 red, 50-149 green, 150-199 blue. Into a 100 x 100
  // box only the green middle shows.
  std::vector<std::uint32_t> img(200 * 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) img[y * 200 + x] = x < 50 ? 0xFFFF0000u : x < 150 ? 0xFF00FF00u : 0xFF0000FFu;
  canvas.resize(120, 120, 1.0f);
  // Radius 0 and opacity 1. The scale is max(100/200, 100/100) = 1, so 100 source columns show,
  // starting at (200 - 100) / 2 = 50: exactly columns 50 to 149.
  canvas.draw_image(Box{10, 10, 110, 110}, img.data(), 200, 100, 0, 1);
  for (int y = 10; y < 110; ++y) {
    for (int x = 10; x < 110; ++x) ASSERT_EQ(at(x, y), 0xFF00FF00u) << x << "," << y;
  }
  // Pixels just outside the box keep the opaque black the resized canvas starts with.
  EXPECT_EQ(at(9, 50), 0xFF000000u);
  EXPECT_EQ(at(110, 50), 0xFF000000u);
  EXPECT_EQ(at(50, 9), 0xFF000000u);
}

TEST_F(CanvasImage, RadiusMakesADiscAndOpacityBlends) {
  std::vector<std::uint32_t> img(64 * 64, 0xFFFFFFFFu);
  canvas.resize(120, 120, 1.0f);
  // A radius of 50 is half of the 100-pixel side, so the rounded box becomes a disc centred at
  // (60, 60).
  canvas.draw_image(Box{10, 10, 110, 110}, img.data(), 64, 64, 50, 1);
  EXPECT_EQ(at(60, 60), 0xFFFFFFFFu);
  // The centre of pixel 11 is 48.5 from the disc's centre, inside the radius of 50.
  EXPECT_EQ(at(11, 60), 0xFFFFFFFFu);  // the disc reaches the box's sides
  EXPECT_EQ(at(9, 60), 0xFF000000u);
  // (12.5, 12.5) is about 67 from the centre, well outside the disc.
  EXPECT_EQ(at(12, 12), 0xFF000000u);  // corners stay outside
  EXPECT_EQ(at(107, 107), 0xFF000000u);
  canvas.clear(Color::from_rgb(0));
  canvas.draw_image(Box{0, 0, 120, 120}, img.data(), 64, 64, 0, 0.5f);
  // White at half opacity over black gives 0x80 in each channel.
  EXPECT_EQ(at(60, 60), 0xFF808080u);
  std::vector<std::uint32_t> clear(16, 0x00FFFFFFu);  // fully transparent source: skipped
  canvas.draw_image(Box{0, 0, 120, 120}, clear.data(), 4, 4, 0, 1);
  EXPECT_EQ(at(60, 60), 0xFF808080u);
  // Zero image width, no pixels, zero opacity and a box with equal left and right each draw
  // nothing, so the grey from before stays.
  canvas.draw_image(Box{0, 0, 120, 120}, img.data(), 0, 64, 0, 1);
  canvas.draw_image(Box{0, 0, 120, 120}, nullptr, 64, 64, 0, 1);
  canvas.draw_image(Box{0, 0, 120, 120}, img.data(), 64, 64, 0, 0);
  canvas.draw_image(Box{50, 50, 50, 90}, img.data(), 64, 64, 0, 1);
  EXPECT_EQ(at(60, 60), 0xFF808080u);
}

// The per-pixel rule in float: rounded-box mask, cover-fit source position,
// straight bilinear mix, blend.
void reference_image(std::vector<std::uint32_t>& px, int w, int h, float s, Box box,
                     const std::vector<std::uint32_t>& img, int iw, int ih, float radius, float opacity) {
  // The box sides are converted from logical units to pixels by the scale.
  const float l = box.left * s, t = box.top * s, r = box.right * s, b = box.bottom * s;
  // Cover fit: the larger ratio scales the image so that it fills both sides of the box, and
  // whatever overhangs is cropped.
  const float bw = r - l, bh = b - t, k = std::max(bh / ih, bw / iw);
  // vw and vh are how much of the source shows, and ox and oy centre that window. A 200 x 100
  // image in a 100 x 100 box gives k 1, vw 100 and ox 50.
  const float vw = bw / k, vh = bh / k, ox = (iw - vw) * 0.5f, oy = (ih - vh) * 0.5f;
  const float hw = bw / 2, hh = bh / 2, cx = l + hw, cy = t + hh;
  // The radius is capped at half the shorter side, so at most the box becomes a disc or a rounded
  // bar.
  const float rr = std::clamp(radius * s, 0.0f, std::min(hw, hh));
  // The scan runs one pixel past the rounded-out box on each side, clamped to the buffer; pixels
  // outside this range must stay unchanged.
  for (int y = std::max(0, int(std::floor(t)) - 1); y < std::min(h, int(std::ceil(b)) + 1); ++y) {
    for (int x = std::max(0, int(std::floor(l)) - 1); x < std::min(w, int(std::ceil(r)) + 1); ++x) {
      const float x5 = x + 0.5f, y5 = y + 0.5f;
      const float qx = std::fabs(x5 - cx) - (hw - rr), qy = std::fabs(y5 - cy) - (hh - rr);
      // d is the signed distance to the rounded box: negative inside, zero on its edge, positive
      // outside.
      const float d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - rr;
      // Coverage falls from 1 at d = -0.5 to 0 at d = 0.5, a one-pixel soft edge, then is scaled
      // by opacity without a second cap.
      const float o = std::clamp(0.5f - d, 0.0f, 1.0f) * opacity;
      if (o <= 0) continue;
      // The position is clamped to the box, mapped into the visible window, and shifted by half a
      // texel so that source pixel centres fall on whole numbers.
      const float sx = std::clamp((x5 - l) / bw, 0.0f, 1.0f) * vw + ox - 0.5f;
      const float sy = std::clamp((y5 - t) / bh, 0.0f, 1.0f) * vh + oy - 0.5f;
      // Neighbours are clamped to the image, so the last column and row repeat and a 1-pixel-wide
      // image reads the same column twice.
      const int c0 = std::clamp(int(std::floor(sx)), 0, iw - 1), c1 = std::min(iw - 1, c0 + 1);
      const int r0 = std::clamp(int(std::floor(sy)), 0, ih - 1), r1 = std::min(ih - 1, r0 + 1);
      const float fx = std::clamp(sx - c0, 0.0f, 1.0f), fy = std::clamp(sy - r0, 0.0f, 1.0f);
      auto mix = [&](int shift) {
        auto ch = [&](int cc, int rw) { return ((img[rw * iw + cc] >> shift) & 0xFF) / 255.0f; };
        // The four bilinear weights sum to 1, so each channel stays between 0 and 1.
        return (1 - fx) * (1 - fy) * ch(c0, r0) + fx * (1 - fy) * ch(c1, r0) + (1 - fx) * fy * ch(c0, r1) +
               fx * fy * ch(c1, r1);
      };
      const float a = mix(24);
      // A fully transparent sample changes nothing, just as the canvas skips a transparent source.
      if (a <= 0) continue;
      px[y * w + x] = blend(px[y * w + x], Color{mix(16), mix(8), mix(0), a}, o);
    }
  }
}

TEST_F(CanvasImage, FollowsTheFloatRuleClosely) {
  // Images mix and blend in 1/256 steps: every channel stays within 2 of the
  // float rule, and the frame outside the image's scan area is untouched.
  // Cases: cover fit either way, fractional boxes and scales, rounded and cut
  // by the buffer, an opacity above 1 (capped with the alpha, not alone),
  // images one pixel wide or tall, and boxes that reach the last source
  // column and row.
  struct Case {
    Box box;
    float radius, scale, opacity;
    int iw, ih;
  };
  const Case cases[] = {{{10, 10, 150, 90}, 0, 1.0f, 1.0f, 37, 23},
                        {{5.3f, 7.7f, 97.1f, 140.2f}, 18, 1.25f, 1.0f, 37, 23},
                        {{-20, 30, 60, 80}, 40, 1.0f, 0.65f, 37, 23},
                        {{20, 20, 44, 31}, 3, 2.0f, 0.3f, 37, 23},
                        {{10, 10, 150, 90}, 6, 1.0f, 1.6f, 37, 23},
                        {{12, 14, 80, 150}, 5, 1.0f, 1.0f, 1, 9},
                        {{12, 14, 150, 50}, 0, 1.5f, 0.8f, 9, 1},
                        {{3, 4, 40, 41}, 0, 1.0f, 1.0f, 1, 1},
                        {{0.4f, 0.6f, 199.6f, 199.2f}, 2, 1.0f, 1.0f, 5, 4}};
  for (const Case& c : cases) {
    std::vector<std::uint32_t> img(static_cast<std::size_t>(c.iw) * c.ih);
    std::uint32_t seed = 12345;
    for (std::uint32_t& p : img) {
      // A fixed-seed linear congruential sequence gives the same random ARGB words on every run,
      // varied alpha included.
      seed = seed * 1664525u + 1013904223u;
      p = seed;
    }
    const int w = 200, h = 200;
    canvas.resize(w, h, c.scale);
    canvas.clear(Color::from_rgb(0x203040));
    // The expected frame is copied from the cleared canvas before drawing, so both start from the
    // same background.
    std::vector<std::uint32_t> want(canvas.pixels());
    canvas.draw_image(c.box, img.data(), c.iw, c.ih, c.radius, c.opacity);
    reference_image(want, w, h, c.scale, c.box, img, c.iw, c.ih, c.radius, c.opacity);
    int worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      // Only the three colour channels are compared with a tolerance; alpha must stay exactly
      // opaque.
      for (int shift : {0, 8, 16}) {
        worst = std::max(worst, std::abs(int((canvas.pixels()[i] >> shift) & 0xFF) - int((want[i] >> shift) & 0xFF)));
      }
      ASSERT_EQ(canvas.pixels()[i] >> 24, 0xFFu);
    }
    EXPECT_LE(worst, 2) << c.box.left << " " << c.radius << " opacity " << c.opacity << " image " << c.iw << "x"
                        << c.ih;
  }
}

}  // namespace
}  // namespace kvl
