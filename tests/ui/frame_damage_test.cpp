// The repaint areas the window gathers between frames: areas that meet merge,
// a full repaint swallows them, too many become a full repaint, and a
// logical box maps to pixels with room for the fringe of what is drawn there.
#include <gtest/gtest.h>

#include "ui/frame_damage.h"
#include "ui/window.h"

namespace kvl {
namespace {

TEST(FrameDamage, MergesAreasThatMeetAndKeepsOthersApart) {
  FrameDamage d;
  EXPECT_TRUE(d.empty());
  d.add(PixelRect{5, 5, 5, 50});  // empty: dropped
  EXPECT_TRUE(d.empty());
  d.add(PixelRect{0, 0, 10, 10});
  d.add(PixelRect{100, 100, 110, 110});
  d.add(PixelRect{10, 0, 20, 10});  // meets the first at its edge
  ASSERT_EQ(d.areas().size(), 2u);
  EXPECT_EQ(d.areas()[0], (PixelRect{100, 100, 110, 110}));
  EXPECT_EQ(d.areas()[1], (PixelRect{0, 0, 20, 10}));
  // One area that bridges both leaves one.
  d.add(PixelRect{15, 5, 105, 105});
  ASSERT_EQ(d.areas().size(), 1u);
  EXPECT_EQ(d.areas()[0], (PixelRect{0, 0, 110, 110}));
  EXPECT_FALSE(d.full());
}

TEST(FrameDamage, FullWinsAndTooManyAreasBecomeFull) {
  FrameDamage d;
  d.add(PixelRect{0, 0, 4, 4});
  d.add_full();
  d.add(PixelRect{50, 50, 60, 60});
  EXPECT_TRUE(d.full());
  EXPECT_TRUE(d.areas().empty());
  d.clear();
  EXPECT_TRUE(d.empty());
  for (int i = 0; i < 8; ++i) d.add(PixelRect{i * 20, 0, i * 20 + 5, 5});
  EXPECT_FALSE(d.full());
  d.add(PixelRect{500, 0, 505, 5});
  EXPECT_TRUE(d.full());
}

TEST(FrameDamage, LogicalBoxesCoverTheirFringeAtEveryScale) {
  EXPECT_EQ(pixel_area(Rect{10, 20, 100, 6}, 1.0f), (PixelRect{4, 14, 116, 32}));
  EXPECT_EQ(pixel_area(Rect{10.5f, 20, 100, 6}, 2.0f), (PixelRect{11, 30, 231, 62}));
  EXPECT_TRUE(pixel_area(Rect{10, 20, 0, 6}, 1.0f).empty());
}

TEST(FrameDamage, TheWindowHandsOverWhatWasAskedOnce) {
  Window w;  // no window opened: the requests alone
  EXPECT_TRUE(w.take_damage().full());  // a new window wants its first frame
  EXPECT_TRUE(w.take_damage().empty());
  w.request_redraw_area(PixelRect{1, 2, 3, 4});
  const FrameDamage part = w.take_damage();
  EXPECT_FALSE(part.full());
  ASSERT_EQ(part.areas().size(), 1u);
  w.request_redraw_area(PixelRect{1, 2, 3, 4});
  EXPECT_TRUE(w.take_redraw());
  EXPECT_FALSE(w.take_redraw());
}

}  // namespace
}  // namespace kvl
