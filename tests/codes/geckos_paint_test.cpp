// The Codes page painted inside the App's page-3 panel: which controls are
// live in which state, the foot line's order of priority, the paste box
// showing the end of its text, and pictures at the design size and twice it
// (written as BMP files into $KVL_PICTURE_DIR when that is set).
#include <cmath>
#include <cstdlib>

#include "geckos_page_fixture.h"
#include "tests/ui/bmp_writer.h"
#include "ui/canvas.h"
#include "ui/painter.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

class GeckosPaint : public test::GeckosPage {
 protected:
  void SetUp() override {
    GeckosPage::SetUp();
    std::u16string error;
    ASSERT_TRUE(canvas.init(nullptr, &error)) << "install fonts-dejavu-core";
  }

  // What the App does for page 3 on a window of w x h logical units drawn at
  // `scale`: dim the main page, the panel, its title, the page, "Done".
  Rect paint_frame(int w, int h, float scale, bool busy = false) {
    canvas.resize(int(w * scale), int(h * scale), scale);
    canvas.clear(Color::from_rgb(0x12141A));
    painter.clear_regions();
    canvas.fill_rect(Box{0, 0, float(w), float(h)}, Color::from_rgb(0x000000, 0.62f));
    page.visible_rows = std::clamp(int(std::trunc((h - 338) / 22.0)), 3, 12);
    const float ph = 22.0f * float(clamp_to_code_count(page.codes, page.visible_rows)) + 308;
    const Rect panel{(w - 760) / 2.0f, (h - ph) / 2.0f, 760, ph};
    canvas.fill_round_rect(Box::of(panel), 16, Color::from_rgb(0x171A21));
    canvas.stroke_round_rect(Box::of(panel), 16, Color::from_rgb(0x333A46), 1);
    canvas.draw_text(fake.opened_pages.empty() ? u"Geckos" : fake.opened_pages.back().second,
                     Box{panel.x + 26, panel.y + 20, panel.x + panel.w - 26, panel.y + 50}, 3,
                     Color::from_rgb(0xE7E9EF), 0, 0, true);
    page.paint(PaintContext{&canvas, &painter, float(w), float(h)}, panel, busy);
    painter.draw_button(61, Rect{panel.x + panel.w - 156, panel.y + panel.h - 56, 130, 36}, u"Done", true, true,
                        false, 8);
    return panel;
  }
  void save(const std::string& name) {
    const char* folder = std::getenv("KVL_PICTURE_DIR");
    if (folder && *folder)
      test::write_bmp((fs::path(folder) / (name + ".bmp")).string(), canvas.pixels().data(), canvas.width(),
                      canvas.height());
  }
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const HitRegion& r : painter.regions) out.push_back(r.id);
    return out;
  }
  int rgb_at(float x, float y) const {
    const float s = canvas.scale();
    return int(canvas.pixels()[std::size_t(int(y * s)) * canvas.width() + std::size_t(int(x * s))] & 0xFFFFFF);
  }
  void many_codes(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "$Code number " + std::to_string(i + 1) + "\n04001000 00000001\n";
    write_user(text);
  }

  Canvas canvas;
  Painter painter{&canvas};
};

TEST_F(GeckosPaint, RenderCheckPageAtBothSizes) {
  fake.demo_mode = true;
  page.open();
  for (float scale : {1.0f, 2.0f}) {
    const Rect panel = paint_frame(1060, 820, scale);
    EXPECT_EQ(panel.h, 418);
    // Four runnable rows (box and row each), the box, the link and "Done";
    // "Apply" stays off with nothing to apply.
    EXPECT_EQ(ids(), (std::vector<int>{107, 107, 108, 108, 109, 109, 110, 110, 73, 72, 61}));
    // The first row is ticked: the accent fills its box.
    EXPECT_EQ(rgb_at(panel.x + 26 + 12, panel.y + 120 + 3 + 14), 0xE2693A);
    save(scale == 1.0f ? "geckos-1060x820" : "geckos-2120x1640");
  }
  page.on_action(108);
  paint_frame(1060, 820, 1.0f);
  EXPECT_EQ(ids()[ids().size() - 2], 71);  // a change to apply
  save("geckos-changed");
}

TEST_F(GeckosPaint, LiveControlsFollowTheState) {
  write_user("$Alpha" + std::string(40, '-') + " a name far too long for its row, cut with an ellipsis before From\n04001000 00000001\n$Hook\nC2001000 00000001\n60000000 00000000\n");
  page.open();
  paint_frame(1060, 820, 1.0f, /*busy=*/true);
  EXPECT_EQ(ids(), (std::vector<int>{72, 61}));  // a job runs: only the link stays
  page.fetching = true;
  paint_frame(1060, 820, 1.0f);
  EXPECT_EQ(ids(), (std::vector<int>{107, 107, 73, 61}));  // the unrunnable row has no control
  save("geckos-fetching");

  state.project.reset();
  page.open();
  page.fetching = false;
  page.paste_text = u"04001000 00000001";
  page.on_action(73);
  paint_frame(1060, 820, 1.0f);
  EXPECT_EQ(ids(), (std::vector<int>{73, 61}));  // no project: no link, no Apply
  save("geckos-no-project");
}

TEST_F(GeckosPaint, FootLineOrderOfPriority) {
  std::string text = "$Code number 1\n04001000 00000001\n$Hook\nC2001000 00000001\n60000000 00000000\n$Bare\nJust words\n";
  for (int i = 2; i <= 14; ++i) text += "$Code number " + std::to_string(i) + "\n04001000 00000001\n";
  write_user(text);
  state.settings.codes[u"kazvel"] = {u"Code number 1", u"Code number 2"};
  page.open();
  ASSERT_EQ(page.codes.size(), 16u);
  ASSERT_FALSE(page.codes[2].runnable);
  page.codes[2].problem.clear();
  paint_frame(1060, 820, 1.0f);
  ASSERT_EQ(page.visible_rows, 12);
  EXPECT_EQ(page.foot_text(0), u"16 codes; scroll for the rest. 2 on for this game.");
  page.on_action(107);  // a pending change does not hide the count of applied codes
  EXPECT_EQ(page.foot_text(0), u"16 codes; scroll for the rest. 2 on for this game.");
  EXPECT_EQ(page.foot_text(71), u"Apply to write these changes to the game.");
  EXPECT_EQ(page.foot_text(107), u"1 operation(s) run once a frame.");
  EXPECT_NE(page.foot_text(108).find(u"PowerPC"), std::u16string::npos);
  EXPECT_EQ(page.foot_text(109), u"This code does nothing this game can run.");
  page.on_action(107);  // on again, but now after the other name
  EXPECT_EQ(page.foot_text(72), u"Apply to write these changes to the game.");
  page.status = u"A status wins.";
  EXPECT_EQ(page.foot_text(107), u"A status wins.");
  page.status.clear();

  write_user("$Code number 1\n04001000 00000001\n$B\n04001004 00000001\n");
  page.load_codes();
  EXPECT_EQ(page.foot_text(0), u"1 code(s) on for this game.");

  // Scrolled to the end, then the list shrinks: the next paint pulls the offset back.
  many_codes(30);
  page.load_codes();
  page.scroll_offset = 18;
  page.paste_text = u"$One\n1\n2\n3\n\n\n4\n5\n6\n7\n8\n$Last line shown" + std::u16string(40, u'A') +
                    u" 04001000 00000001 04001000 00000001 04001000 00000001 04001000 00000001 04001000 00000001\n";
  page.on_action(73);
  paint_frame(1060, 820, 1.0f);
  save("geckos-scrolled-paste");
  many_codes(14);
  page.load_codes();
  paint_frame(1060, 820, 1.0f);
  EXPECT_EQ(page.scroll_offset, 2u);
}

TEST_F(GeckosPaint, SmallestWindowShowsThreeRows) {
  many_codes(8);
  page.open();
  const Rect panel = paint_frame(940, 700, 1.0f);
  EXPECT_EQ(page.visible_rows, 12);
  EXPECT_EQ(panel.h, 22 * 8 + 308);
  paint_frame(940, 400, 1.0f);
  EXPECT_EQ(page.visible_rows, 3);
  page.scroll(-100);
  EXPECT_EQ(page.scroll_offset, 5u);
  save("geckos-940x400");
}

// A choice that could not be saved: the foot line keeps the reason, at its
// end, in sight at both sizes; two reasons never look alike.
TEST_F(GeckosPaint, AnUnsavedChoiceShowsItsReason) {
  fake.demo_mode = true;
  page.open();
  const std::u16string file = u"/home/a-player/.config/KazvelLauncher/settings.ini";
  for (float scale : {1.0f, 2.0f}) {
    std::vector<std::vector<std::uint32_t>> seen;
    for (const char16_t* reason : {u"No space left on device", u"Read-only file system"}) {
      page.status = unsaved_choice_text(u"cannot write " + file + u": " + reason);
      paint_frame(1060, 820, scale);
      seen.push_back(canvas.pixels());
    }
    EXPECT_NE(seen[0], seen[1]) << scale;
    save(scale == 1.0f ? "geckos-unsaved-1060x820" : "geckos-unsaved-2120x1640");
  }
}

}  // namespace
}  // namespace kvl
