// Hit regions (newest wins, edges count, disabled controls add none), the
// two ways of shortening text on measured widths, and the state colours of
// buttons and checkboxes.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/widget_canvas.h"
#include "ui/painter.h"

namespace kvl {
namespace {

using test::WidgetCanvas;

TEST(PainterHitTest, NewestRegionWinsAndEdgesCount) {
  Painter painter;
  // With no regions, every point hits id 0.
  EXPECT_EQ(painter.hit_test(5, 5), 0);
  painter.add_region(3, Rect{0, 0, 100, 100});
  // Rect is x, y, width, height, so region 7 spans 50 to 150 on each axis and, being added last,
  // wins where the two overlap.
  painter.add_region(7, Rect{50, 50, 100, 100});
  EXPECT_EQ(painter.hit_test(60, 60), 7);
  EXPECT_EQ(painter.hit_test(10, 10), 3);
  // Bounds are inclusive: x 100 is region 3's right edge.
  EXPECT_EQ(painter.hit_test(100, 20), 3);   // right edge
  EXPECT_EQ(painter.hit_test(150, 150), 7);  // bottom-right corner
  EXPECT_EQ(painter.hit_test(150.01f, 150), 0);
  EXPECT_EQ(painter.hit_test(-0.01f, 10), 0);
  ASSERT_TRUE(painter.find_region(3).has_value());
  EXPECT_EQ(painter.find_region(3)->w, 100);
  EXPECT_FALSE(painter.find_region(9).has_value());
  painter.clear_regions();
  EXPECT_EQ(painter.hit_test(60, 60), 0);
}

TEST_F(WidgetCanvas, DisabledControlsAddNoRegion) {
  painter.add_region(1, Rect{0, 0, 400, 400});
  // The second flag is the enabled flag, matching the calls below that do add regions; it is false
  // here.
  painter.draw_button(10, Rect{10, 10, 80, 30}, u"Go", true, false, false, 8);
  painter.draw_link(11, Rect{10, 50, 80, 18}, u"Link", false);
  painter.draw_checkbox(12, 10, 80, u"Box", true, false);
  painter.draw_dropdown(13, Rect{10, 110, 120, 30}, u"Pick", false, false);
  EXPECT_EQ(painter.regions.size(), 1u);
  EXPECT_EQ(painter.hit_test(20, 20), 1);  // what lies below

  painter.draw_button(10, Rect{10, 10, 80, 30}, u"Go", true, true, false, 8);
  painter.draw_link(11, Rect{10, 50, 80, 18}, u"Link", true);
  painter.draw_dropdown(13, Rect{10, 110, 120, 30}, u"Pick", true, false);
  // The status dot and the panel add no region, so the four are the first region plus the button,
  // the link and the dropdown.
  painter.draw_status_dot(Rect{10, 150, 120, 20}, u"Ready", 1);
  painter.draw_panel(Rect{200, 200, 100, 100});
  EXPECT_EQ(painter.regions.size(), 4u);
  EXPECT_EQ(painter.hit_test(20, 20), 10);
  EXPECT_EQ(painter.hit_test(20, 60), 11);
  EXPECT_EQ(painter.hit_test(20, 120), 13);
}

TEST_F(WidgetCanvas, CheckboxRegionCoversBoxAndLabel) {
  const std::u16string label = u"Mute the music";
  const float lw = painter.measure_text(label, 5);
  // The last flag enables the checkbox. Its region starts 4 above the given y and is 28 wider than
  // the label measured in style 5.
  painter.draw_checkbox(12, 10, 20, label, false, true);
  ASSERT_EQ(painter.regions.size(), 1u);
  const Rect r = painter.regions[0].rect;
  EXPECT_FLOAT_EQ(r.x, 10);
  EXPECT_FLOAT_EQ(r.y, 16);
  EXPECT_FLOAT_EQ(r.w, lw + 28);
  EXPECT_FLOAT_EQ(r.h, 25);
}

TEST_F(WidgetCanvas, ButtonFillFollowsHoverAndPress) {
  struct Case {
    bool primary, danger;
    int hover, pressed, fill;
  };
  const Case cases[] = {
      {false, false, 0, 0, 0x242932},  {false, false, 5, 0, 0x2C333E}, {false, false, 5, 5, 0x20252D},
      {false, false, 0, 5, 0x242932},  {true, false, 0, 0, 0xE2693A},  {true, false, 5, 5, 0xEE7A4B},
      {true, false, 0, 5, 0xE2693A},   {true, true, 0, 0, 0xA8402C},   {true, true, 5, 0, 0xBB4B35},
  };
  for (const Case& c : cases) {
    painter.hover_id = c.hover;
    painter.pressed_id = c.pressed;
    painter.draw_button(5, Rect{100, 100, 120, 40}, u"", c.primary, true, c.danger, 8);
    // The point (160, 120) is the middle of the 120 x 40 button. Pressed changes the fill only
    // while also hovered, and a pressed button that is not hovered looks plain.
    EXPECT_EQ(rgb_at(160, 120), c.fill) << "primary " << c.primary << " hover " << c.hover << " pressed " << c.pressed;
  }
  // Disabled danger primary has a fill of its own, not tied to hover.
  painter.draw_button(5, Rect{100, 100, 120, 40}, u"", true, false, true, 8);
  EXPECT_EQ(rgb_at(160, 120), 0x513427);
}

TEST_F(WidgetCanvas, ButtonContentReplacesTheLabel) {
  Rect seen;
  Color colour;
  painter.draw_button(5, Rect{10, 10, 90, 30}, u"Label", true, true, false, 8, [&](const Rect& r, Color c) {
    seen = r;
    colour = c;
  });
  // The callback receives the button's whole width and is given the colour for text on the accent
  // fill.
  EXPECT_FLOAT_EQ(seen.w, 90);
  EXPECT_FLOAT_EQ(colour.r, 1.0f);  // text on accent
}

TEST_F(WidgetCanvas, ElideCutsAtTheEnd) {
  const std::u16string text = u"Kazvel: Brask Dravmora! 4";
  const float full = painter.measure_text(text, 5);
  EXPECT_EQ(painter.elide(text, 5, 0), u"");
  EXPECT_EQ(painter.elide(text, 5, full), text);
  // A width too narrow even for the ellipsis still gets the ellipsis alone, as plain_elide does
  // when its search keeps no units.
  EXPECT_EQ(painter.elide(text, 5, 1), u"\u2026");
  const std::u16string cut = painter.elide(text, 5, full * 0.5f);
  ASSERT_TRUE(cut.ends_with(u"\u2026"));
  EXPECT_LE(painter.measure_text(cut, 5), full * 0.5f);
  const std::u16string head = cut.substr(0, cut.size() - 1);
  EXPECT_TRUE(text.starts_with(head));
  // One unit more would not fit: the longest prefix was kept.
  EXPECT_GT(painter.measure_text(text.substr(0, head.size() + 1) + u"\u2026", 5), full * 0.5f);
}

TEST_F(WidgetCanvas, ElideMiddleKeepsTwiceAsMuchHeadAsTail) {
  // Monospace style 7: every unit, the ellipsis too, is one cell wide, so a
  // width of n cells admits exactly the candidates of n units.
  const float cell = painter.measure_text(u"a", 7);
  ASSERT_FLOAT_EQ(painter.measure_text(u"\u2026", 7), cell);
  const std::u16string text = u"abcdefghijkl";  // 12 units
  struct Case {
    float cells;
    std::u16string expected;
  };
  const Case cases[] = {
      {12, text},               // fits
      {10, u"abcdef\u2026jkl"},  // keep 6, tail 3
      {9, u"abcde\u2026kl"},     // keep 5, tail 2
      {7, u"abcd\u2026kl"},      // keep 4, tail 2
      {5, u"abc\u2026l"},        // keep 3, tail 1
      {3, u"a\u2026l"},          // keep 1, tail 1
      {2, u"\u2026jkl"},         // nothing fits
  };
  for (const Case& c : cases) {
    // The 0.01 keeps an exact fit from failing on float rounding. For 9 cells: keep 6 with tail 3
    // needs 10 units, so keep 5 with tail 2, 8 units, is the first that fits.
    EXPECT_EQ(painter.elide_middle(text, 7, c.cells * cell + 0.01f), c.expected) << c.cells << " cells";
  }
  EXPECT_EQ(painter.elide_middle(text, 7, 0), u"");
  // Nothing fits, so the fallback is the ellipsis and the last min(3, 2) = 2 units.
  EXPECT_EQ(painter.elide_middle(u"ab", 7, 0.5f * cell), u"\u2026ab");
}

// The searches as written out plainly, measuring every candidate whole.
std::u16string plain_elide(Painter& p, const std::u16string& text, int style, float max) {
  if (max <= 0) return {};
  if (p.measure_text(text, style) <= max) return text;
  std::size_t lo = 0, hi = text.size();
  while (lo < hi) {
    // Rounding mid up makes lo = mid always advance, so the loop ends with lo as the longest
    // prefix whose ellipsised form fits.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (p.measure_text(text.substr(0, mid) + u"\u2026", style) > max) hi = mid - 1; else lo = mid;
  }
  return text.substr(0, lo) + u"\u2026";
}
std::u16string plain_elide_middle(Painter& p, const std::u16string& text, int style, float max) {
  if (max <= 0) return {};
  if (p.measure_text(text, style) <= max) return text;
  const std::size_t n = text.size();
  // Keep starts at half the text and tail is half of keep, at least 1; the loop stops when keep
  // reaches 0.
  for (std::size_t keep = n / 2; keep >= 1; --keep) {
    const std::size_t tail = std::max<std::size_t>(keep / 2, 1);
    const std::u16string candidate = text.substr(0, keep) + u"\u2026" + text.substr(n - tail);
    if (p.measure_text(candidate, style) <= max) return candidate;
  }
  // When no candidate fits, the ellipsis and up to the last three units are returned even if they
  // overflow.
  return u"\u2026" + text.substr(n - std::min<std::size_t>(3, n));
}

// Eliding measures a long text once, not once per step of its search; the
// answers stay those of the plain searches, kerning and pairs of UTF-16
// units included.
TEST_F(WidgetCanvas, ElidingGivesThePlainSearchesAnswers) {
  const std::u16string texts[] = {
      u"AVAWAY To Ta Yo LT \u201cWAVE\u201d",
      u"/home/player/Games/Kazvel (USA)/kazvel/build/kazvel",
      u"a\U0001F600b\U0001F600\U0001F600c\U0001F600d",
      std::u16string(u"x\xD83Dy\xDE00z\xD83D"),  // lone halves
      u"W",
  };
  for (const std::u16string& text : texts) {
    for (int style : {5, 6, 7}) {
      const float full = painter.measure_text(text, style);
      for (int step = 0; step <= 40; ++step) {
        // Widths step through 40ths of the full width, and the added fractions differ with step %
        // 3 so the limits are not exact multiples of it.
        const float max = full * float(step) / 40.0f + 0.0071f + float(step % 3) * 0.013f;
        SCOPED_TRACE(testing::Message() << "style " << style << " width " << max);
        EXPECT_EQ(painter.elide(text, style, max), plain_elide(painter, text, style, max));
        EXPECT_EQ(painter.elide_middle(text, style, max), plain_elide_middle(painter, text, style, max));
      }
    }
  }
}

TEST_F(WidgetCanvas, ElidingAVeryLongText) {
  // A pasted path of two million units: each answer fits, and one unit more would not.
  std::u16string text;
  // Each round adds "/Folder " and one letter, 9 units, until there are at least two million.
  for (int i = 0; text.size() < 2000000; ++i) text += u"/Folder " + std::u16string(1, char16_t(u'A' + i % 26));
  const float max = 500;
  const std::u16string end = painter.elide(text, 5, max);
  ASSERT_TRUE(end.ends_with(u"\u2026"));
  EXPECT_LE(painter.measure_text(end, 5), max);
  // end holds the kept prefix plus the ellipsis, so a prefix of end.size() units is one unit
  // longer than the one kept.
  EXPECT_GT(painter.measure_text(text.substr(0, end.size()) + u"\u2026", 5), max);

  const std::u16string middle = painter.elide_middle(text, 5, max);
  EXPECT_LE(painter.measure_text(middle, 5), max);
  // The ellipsis's position equals the number of head units kept.
  const std::size_t keep = middle.find(u'\u2026');
  ASSERT_NE(keep, std::u16string::npos);
  EXPECT_EQ(middle.substr(0, keep), text.substr(0, keep));
  EXPECT_TRUE(text.ends_with(middle.substr(keep + 1)));

  const std::u16string start = painter.elide_start(text, 5, max);
  ASSERT_TRUE(start.starts_with(u"\u2026"));
  EXPECT_LE(painter.measure_text(start, 5), max);
  EXPECT_TRUE(text.ends_with(start.substr(1)));
  // start holds the ellipsis plus the kept tail, so taking start.size() units from the end adds
  // one unit to that tail.
  EXPECT_GT(painter.measure_text(u"\u2026" + text.substr(text.size() - start.size()), 5), max);
}

}  // namespace
}  // namespace kvl
