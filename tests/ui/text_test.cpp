// The text engine on the system fonts: measuring, wrapping, alignment and the
// clip, the glyph cache, synthetic bold, broken font files and the error when
// no regular font is usable.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "tests/ui/frame_dump.h"
#include "ui/canvas.h"
#include "ui/fonts.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Points the font search at a folder for the life of the object.
class FontDir {
 public:
  explicit FontDir(const std::string& tag)
      : dir_(fs::temp_directory_path() / ("kvl_fonts_" + tag + "_" + std::to_string(current_pid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    set_env(kFontDirVariable, path_text(dir_));
  }
  ~FontDir() {
    set_env(kFontDirVariable, u"");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    set_env(kFontDirVariable, u"");
    std::u16string error;
    ASSERT_TRUE(canvas.init(nullptr, &error)) << "install fonts-dejavu-core";
    canvas.resize(300, 120, 1.0f);
  }
  Fonts& fonts() { return canvas.fonts(); }
  // Columns and rows of pixels that differ from the background.
  struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  };
  Ink ink() const {
    Ink k;
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x)
        if (canvas.pixels()[y * canvas.width() + x] != 0xFF000000u) {
          k.left = std::min(k.left, x), k.right = std::max(k.right, x);
          k.top = std::min(k.top, y), k.bottom = std::max(k.bottom, y);
        }
    return k;
  }
  Canvas canvas;
};

TEST_F(Text, Measure) {
  EXPECT_EQ(fonts().measure(u"", 5), 0.0f);
  const float hello = fonts().measure(u"Hello", 5);
  EXPECT_GT(hello, 20.0f);
  EXPECT_LT(hello, 50.0f);
  // A code point the font lacks is measured as '?'.
  EXPECT_EQ(fonts().measure(u"a\u4E00b", 5), fonts().measure(u"a?b", 5));
  // Kerning pulls A and V together.
  EXPECT_LT(fonts().measure(u"AV", 4), fonts().measure(u"A", 4) + fonts().measure(u"V", 4));
  // Style 2 and any unknown style are the regular 15.
  EXPECT_EQ(fonts().measure(u"Kazvel", 2), fonts().measure(u"Kazvel", 42));
  EXPECT_EQ(fonts().line_height(2), fonts().line_height(-3));
  EXPECT_GT(fonts().measure(u"Kazvel", 0), fonts().measure(u"Kazvel", 2));  // bold 30
  // Widths are logical: the same at scale 2, up to float error.
  const float at1 = fonts().measure(u"Hello world", 5);
  canvas.resize(300, 120, 2.0f);
  EXPECT_NEAR(fonts().measure(u"Hello world", 5), at1, 0.01f);
  EXPECT_NEAR(fonts().line_height(5), canvas.line_height(5), 0.0f);
  EXPECT_EQ(canvas.text_width(u"Hello", 5), fonts().measure(u"Hello", 5));
}

TEST_F(Text, Wrap) {
  using Lines = std::vector<std::u16string>;
  const float wide = 1000.0f;
  EXPECT_EQ(fonts().wrap(u"", 5, wide, true), Lines{});
  EXPECT_EQ(fonts().wrap(u"a\n", 5, wide, true), (Lines{u"a", u""}));
  EXPECT_EQ(fonts().wrap(u"\n", 5, wide, true), (Lines{u"", u""}));
  EXPECT_EQ(fonts().wrap(u"  a   b  ", 5, wide, true), Lines{u"a b"});
  EXPECT_EQ(fonts().wrap(u"  a   b  ", 5, wide, false), Lines{u"  a   b  "});
  EXPECT_EQ(fonts().wrap(u"  a   b  ", 5, 0.0f, true), Lines{u"  a   b  "});  // no width: no wrap
  EXPECT_EQ(fonts().wrap(u"x\r\ny", 5, wide, false), (Lines{u"x\r", u"y"}));
  EXPECT_EQ(fonts().wrap(u"   ", 5, wide, true), Lines{u""});

  const float exact = fonts().measure(u"aa bb", 5);
  EXPECT_EQ(fonts().wrap(u"aa bb", 5, exact, true), Lines{u"aa bb"});  // equal width fits
  EXPECT_EQ(fonts().wrap(u"aa bb", 5, exact - 0.01f, true), (Lines{u"aa", u"bb"}));
  // A word wider than the width overflows on its own line.
  EXPECT_EQ(fonts().wrap(u"a extraordinarily b", 5, 30.0f, true), (Lines{u"a", u"extraordinarily", u"b"}));
}

TEST_F(Text, CountWrappedLinesCountsEverySpace) {
  EXPECT_EQ(canvas.count_wrapped_lines(u"", 5, 100.0f), 1);
  EXPECT_EQ(canvas.count_wrapped_lines(u"a\n", 5, 100.0f), 2);
  EXPECT_EQ(canvas.count_wrapped_lines(u"a extraordinarily b", 5, 30.0f), 3);
  const float exact = canvas.text_width(u"aa bb", 5);
  EXPECT_EQ(canvas.count_wrapped_lines(u"aa bb", 5, exact), 1);
  EXPECT_EQ(canvas.count_wrapped_lines(u"aa bb", 5, exact - 0.01f), 2);
}

TEST_F(Text, ScaleChangesBelowTheToleranceKeepTheCache) {
  canvas.draw_text(u"cache me", Box{0, 0, 300, 40}, 5, Color::from_rgb(0xFFFFFF), 0, 0, false);
  const std::size_t cached = fonts().cached_glyphs();
  EXPECT_GT(cached, 0u);
  canvas.draw_text(u"cache me", Box{0, 0, 300, 40}, 5, Color::from_rgb(0xFFFFFF), 0, 0, false);
  EXPECT_EQ(fonts().cached_glyphs(), cached);  // warm: nothing rendered again
  fonts().set_scale(1.0005f);
  EXPECT_EQ(fonts().scale(), 1.0f);
  EXPECT_EQ(fonts().cached_glyphs(), cached);
  fonts().set_scale(1.25f);
  EXPECT_EQ(fonts().scale(), 1.25f);
  EXPECT_EQ(fonts().cached_glyphs(), 0u);
}

TEST_F(Text, GlyphPhasesAreQuarterPixels) {
  const Glyph& zero = fonts().glyph(5, 'a', 0.0f, 0.0f);
  EXPECT_EQ(&fonts().glyph(5, 'a', 0.1f, 0.0f), &zero);
  EXPECT_EQ(&fonts().glyph(5, 'a', 0.9f, 0.0f), &zero);  // 0.875 and above wraps to 0
  EXPECT_NE(&fonts().glyph(5, 'a', 0.25f, 0.0f), &zero);
  EXPECT_NE(&fonts().glyph(5, 'a', 0.0f, 0.5f), &zero);
  EXPECT_EQ(fonts().glyph(5, ' ', 0.0f, 0.0f).width, 0);
  // A pen fraction of 0.9 draws phase 0 at the floor pixel: the same pixels as x = 10.
  Canvas other;
  std::u16string error;
  ASSERT_TRUE(other.init(nullptr, &error));
  other.resize(300, 120, 1.0f);
  canvas.draw_text(u"l", Box{10.9f, 10, 200, 60}, 4, Color::from_rgb(0xFFFFFF), 0, 0, false);
  other.draw_text(u"l", Box{10.0f, 10, 200, 60}, 4, Color::from_rgb(0xFFFFFF), 0, 0, false);
  test::expect_same_frame(canvas.pixels(), other.pixels(), 300, 120, "text_phase");
}

TEST_F(Text, AlignmentInTheBox) {
  const Color white = Color::from_rgb(0xFFFFFF);
  const Box box{20, 10, 280, 110};
  const float w = fonts().measure(u"Middle", 4);
  canvas.draw_text(u"Middle", box, 4, white, 1, 1, false);
  Ink k = ink();
  EXPECT_NEAR((k.left + k.right + 1) / 2.0f, 150.0f, 2.0f);
  EXPECT_NEAR((k.top + k.bottom + 1) / 2.0f, 60.0f, 4.0f);
  EXPECT_NEAR(static_cast<float>(k.right + 1 - k.left), w, 3.0f);

  canvas.clear(Color::from_rgb(0));
  canvas.draw_text(u"Right", box, 4, white, 2, 2, false);
  k = ink();
  EXPECT_NEAR(static_cast<float>(k.right + 1), 280.0f, 2.0f);
  EXPECT_LE(k.bottom, 110);
  EXPECT_GT(k.bottom, 100);

  canvas.clear(Color::from_rgb(0));
  canvas.draw_text(u"Left", box, 4, white, 0, 0, false);
  k = ink();
  EXPECT_NEAR(static_cast<float>(k.left), 20.0f, 2.0f);
  EXPECT_GE(k.top, 10);
  EXPECT_LT(k.top, 20);
}

TEST_F(Text, TextTallerThanItsBoxIsCutOnePixelOutside) {
  const Color white = Color::from_rgb(0xFFFFFF);
  const float lh = fonts().line_height(4);
  // Three lines bottom-aligned in a box one line high: they start two line
  // heights above the box, and only the box (plus one pixel) is painted.
  const Box box{30, 50, 120, 50 + lh};
  canvas.draw_text(u"Top line\nMiddle line\nWgjy third", box, 4, white, 0, 2, false);
  Ink k = ink();
  EXPECT_GE(k.top, 49);
  EXPECT_LE(k.bottom, static_cast<int>(50 + lh));
  EXPECT_GE(k.left, 29);
  EXPECT_LE(k.right, 120);
  EXPECT_GE(k.right, k.left);  // the last line shows
}

TEST_F(Text, LongLinePaintsLikeItsVisiblePart) {
  // Output lines can be 64 KiB long; what lies past the box must not change a
  // pixel, in every style and with kerning pairs at the cut.
  const Color white = Color::from_rgb(0xFFFFFF);
  std::u16string longer;
  while (longer.size() < 20000) longer += u"AVAWAY To jjy Wa. ";
  for (int style : {0, 4, 7, 9}) {
    const Box box{10, 10, 200, 60};
    canvas.clear(Color::from_rgb(0));
    canvas.draw_text(longer.substr(0, 120), box, style, white, 0, 1, false);
    const std::vector<std::uint32_t> prefix(canvas.pixels().begin(), canvas.pixels().end());
    canvas.clear(Color::from_rgb(0));
    canvas.draw_text(longer, box, style, white, 0, 1, false);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), canvas.pixels().begin())) << "style " << style;
  }
}

TEST_F(Text, FarOutsideTheFrameOrNotANumberDrawsNothing) {
  // Boxes from a layout gone wrong: nothing lands in the frame and no pixel
  // position overflows on the way.
  const Color white = Color::from_rgb(0xFFFFFF);
  const float nan = std::nanf("");
  struct Case {
    Box box;
    int halign, valign;
  };
  const Case cases[] = {{{-3e9f, 0, 100, 40}, 0, 0},  {{3e9f, 0, 3e9f + 100, 40}, 2, 0},
                        {{0, -3e9f, 100, 40}, 0, 0},  {{0, 0, 100, 3e9f}, 0, 2},
                        {{nan, 0, 100, 40}, 1, 1},    {{0, 0, 100, nan}, 1, 1}};
  for (const Case& c : cases) {
    canvas.draw_text(u"jjy Wa\nsecond line", c.box, 5, white, c.halign, c.valign, true);
  }
  fonts().draw(canvas.pixel_data(), canvas.width(), canvas.height(), Box{0, 0, 300, 120}, -1e30f, 20, u"jjj", 5,
               white);
  fonts().draw(canvas.pixel_data(), canvas.width(), canvas.height(), Box{0, 0, 300, 120}, 10, nan, u"jjj", 5, white);
  for (std::uint32_t p : canvas.pixels()) ASSERT_EQ(p, 0xFF000000u);
}

TEST(TextFonts, SyntheticBoldWithoutABoldFont) {
  FontDir dir("regular_only");
  fs::copy_file(kDejaVu, dir.path() / "DejaVuSans.ttf");
  Fonts fonts;
  std::u16string error;
  ASSERT_TRUE(fonts.load(&error));
  EXPECT_FALSE(fonts.has_bold());
  std::vector<std::uint32_t> drawn(200 * 60, 0xFF000000u), want = drawn;
  const Box clip{0, 0, 200, 60};
  const Color white = Color::from_rgb(0xFFFFFF);
  fonts.draw(drawn.data(), 200, 60, clip, 20, 45, u"H", 0, white);
  // By hand: the regular glyph at full strength, then 1 pixel right at 75 %.
  const Glyph& g = fonts.glyph(0, 'H', 0.0f, 0.0f);
  ASSERT_GT(g.width, 0);
  blit_glyph(want.data(), 200, 60, clip, 20 + g.x_offset, 45 + g.y_offset, g.width, g.height, g.bytes.data(), white, 1.0f);
  blit_glyph(want.data(), 200, 60, clip, 21 + g.x_offset, 45 + g.y_offset, g.width, g.height, g.bytes.data(), white, 0.75f);
  test::expect_same_frame(drawn, want, 200, 60, "synthetic_bold");
  // The mono style falls back to the regular font at its own size.
  EXPECT_GT(fonts.measure(u"iii", 7), 0.0f);
}

TEST(TextFonts, RealBoldIsNotDoubled) {
  set_env(kFontDirVariable, u"");
  Fonts fonts;
  ASSERT_TRUE(fonts.load());
  EXPECT_TRUE(fonts.has_bold());
  EXPECT_NE(fonts.measure(u"Kazvel", 8), fonts.measure(u"Kazvel", 2));  // another face, same size
}

TEST(TextFonts, NoUsableRegularFontIsAClearError) {
  FontDir dir("none");
  std::ofstream(dir.path() / "DejaVuSans-Bold.ttf") << "not a font";
  Canvas canvas;
  std::u16string error;
  EXPECT_FALSE(canvas.init(nullptr, &error));
  EXPECT_EQ(error,
            u"No usable system font was found. The launcher needs one; on Linux install fonts-dejavu or "
            u"fonts-liberation.");
  canvas.resize(50, 50, 1.0f);
  EXPECT_EQ(canvas.text_width(u"abc", 5), 0.0f);
  EXPECT_EQ(canvas.line_height(5), 0.0f);
  canvas.draw_text(u"abc", Box{0, 0, 50, 50}, 5, Color::from_rgb(0xFFFFFF), 0, 0, true);
  for (std::uint32_t p : canvas.pixels()) ASSERT_EQ(p, 0xFF000000u);
}

TEST(TextFonts, BrokenFontFilesAreSkipped) {
  FontDir dir("broken");
  std::ofstream(dir.path() / "segoeui.ttf") << "garbage, not a font at all";
  // The start of a real font: its table directory points past the end.
  {
    std::ifstream in(kDejaVu, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(dir.path() / "arial.ttf", std::ios::binary) << head;
  }
  fs::create_directory(dir.path() / "tahoma.ttf");  // a folder where a file is expected
  EXPECT_EQ(load_font_file(dir.path() / "segoeui.ttf"), nullptr);
  EXPECT_EQ(load_font_file(dir.path() / "arial.ttf"), nullptr);
  EXPECT_EQ(load_font_file(dir.path() / "tahoma.ttf"), nullptr);
  fs::copy_file(kDejaVu, dir.path() / "DejaVuSans.ttf");
  const std::vector<fs::path> names = font_candidates(FontRole::Regular);
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(names[0], dir.path() / "segoeui.ttf");
  EXPECT_EQ(std::set<fs::path>(names.begin(), names.end()).size(), names.size());
  Fonts fonts;
  EXPECT_TRUE(fonts.load());
}

TEST(TextFonts, SearchOrderOnThisSystem) {
  set_env(kFontDirVariable, u"");
  const std::vector<fs::path> regular = font_candidates(FontRole::Regular);
  ASSERT_FALSE(regular.empty());
  EXPECT_EQ(regular.front(), kDejaVu);
  EXPECT_EQ(font_candidates(FontRole::Bold).front(), "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  EXPECT_EQ(font_candidates(FontRole::Mono).front(), "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
}

}  // namespace
}  // namespace kvl
