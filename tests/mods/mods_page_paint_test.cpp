// The Mods page painted into a canvas inside the App's panel for page 2, at
// both window sizes: its hit regions, the lines under the rows, and BMP
// pictures (mods_page_*.bmp in the working folder) to look at.
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "tests/mods/mods_page_fixture.h"
#include "tests/ui/bmp_writer.h"
#include "ui/canvas.h"
#include "ui/painter.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

class ModsPagePaint : public test::ModsPage {
 protected:
  // The frame of overlay page 2 as the App draws it, then the page.
  Rect paint(float scale, const std::string& picture, bool busy = false) {
    const float W = 1060, H = 820;
    if (!canvas_.has_pixels()) {
      std::u16string error;
      EXPECT_TRUE(canvas_.init(nullptr, &error)) << "install fonts-dejavu-core";
    }
    canvas_.resize(int(W * scale), int(H * scale), scale);
    canvas_.clear(Color::from_rgb(0x12141A));
    painter_.clear_regions();
    canvas_.fill_rect(Box{0, 0, W, H}, Color::from_rgb(0, 0.62f));
    const float w = 720, h = float(page_.list.shown_rows()) * 34 + 250;
    const Rect panel{(W - w) / 2, (H - h) / 2, w, h};
    const Box box{panel.x, panel.y, panel.x + w, panel.y + h};
    canvas_.fill_round_rect(box, 16, Color::from_rgb(0x171A21));
    canvas_.stroke_round_rect(box, 16, Color::from_rgb(0x333A46), 1);
    canvas_.draw_text(fake_.opened_pages.empty() ? u"Mods" : fake_.opened_pages.back().second,
                      Box{panel.x + 26, panel.y + 20, panel.x + w - 26, panel.y + 50}, 3, Color::from_rgb(0xE7E9EF), 0,
                      0, true);
    page_.paint(PaintContext{&canvas_, &painter_, W, H}, panel, busy);
    painter_.draw_button(61, Rect{panel.x + w - 156, panel.y + h - 56, 130, 36}, u"Done", true, true, false, 8);
    test::write_bmp(picture, canvas_.pixels().data(), canvas_.width(), canvas_.height());
    return panel;
  }
  // Each control once: a row registers its check box and then the whole row.
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const HitRegion& r : painter_.regions) {
      if (out.empty() || out.back() != r.id) out.push_back(r.id);
    }
    return out;
  }
  // Pixels of the band (left, top, right, bottom, logical units at scale 1)
  // that differ from the panel's colour.
  int inked(const Rect& panel, float top, float bottom) const {
    int n = 0;
    for (int py = int(panel.y + top); py < int(panel.y + bottom); ++py) {
      for (int px = int(panel.x + 26); px < int(panel.x + panel.w - 26); ++px) {
        if ((canvas_.pixels()[std::size_t(py) * std::size_t(canvas_.width()) + std::size_t(px)] & 0xFFFFFF) !=
            0x171A21)
          ++n;
      }
    }
    return n;
  }
  Canvas canvas_;
  Painter painter_{&canvas_};
};

TEST_F(ModsPagePaint, SampleRowsAtBothSizes) {
  fake_.demo_mode = true;
  page_.open();
  paint(1.0f, "mods_page_demo_1060.bmp");
  EXPECT_EQ(ids(), (std::vector<int>{20, 21, 22, 19, 34, 61}));  // Apply is off: nothing changed
  page_.on_action(22);
  paint(2.0f, "mods_page_demo_2120.bmp");
  EXPECT_EQ(ids(), (std::vector<int>{20, 21, 22, 19, 34, 33, 61}));
  // While a job runs, rows and Apply are off; the links stay.
  paint(1.0f, "mods_page_busy_1060.bmp", true);
  EXPECT_EQ(ids(), (std::vector<int>{19, 34, 61}));
}

TEST_F(ModsPagePaint, ElevenModsShowTenRowsAndScroll) {
  make_disc();
  for (int i = 0; i < 11; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "mod%02d", i);
    mod(id, std::string("name=A mod with a rather long name, number ") + id +
                "\nversion=1.0.0-beta\nauthor=Somebody with a long name\ndisc_id=GKVEQZ\ndescription=Does " + id + "\n");
  }
  dir_.write("root/mods/mod03/gecko.txt", "");
  page_.open();
  const Rect panel = paint(1.0f, "mods_page_eleven_1060.bmp");
  EXPECT_EQ(page_.list.shown_rows(), 10u);
  std::vector<int> expected;
  for (int id = 20; id < 30; ++id) expected.push_back(id);
  expected.insert(expected.end(), {19, 34, 61});
  EXPECT_EQ(ids(), expected);
  page_.on_action(31);
  EXPECT_TRUE(page_.list.selected_ids.empty());

  // The whole row answers a click.
  EXPECT_EQ(painter_.hit_test(panel.x + panel.w - 40, panel.y + 108 + 34 * 2 + 10), 22);

  EXPECT_TRUE(page_.on_wheel(-3));
  EXPECT_EQ(page_.scroll, 1u);
  page_.on_action(29);
  EXPECT_EQ(page_.list.selected_ids, std::vector<std::u16string>{u"mod10"});
  painter_.hover_id = 29;
  paint(2.0f, "mods_page_eleven_2120.bmp");
  EXPECT_TRUE(page_.on_wheel(5));
  EXPECT_EQ(page_.scroll, 0u);
}

// "… and N more" tells of the rows below the last one shown: at the end of
// the list there are none, whatever lies above.
TEST_F(ModsPagePaint, TheMoreLineCountsOnlyRowsBelow) {
  make_disc();
  for (int i = 0; i < 12; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "mod%02d", i);
    mod(id, std::string("name=Mod ") + id + "\ndisc_id=GKVEQZ\n");
  }
  page_.open();
  const float E = 108 + 34 * 10;
  Rect panel = paint(1.0f, "mods_page_more_top_1060.bmp");
  EXPECT_GT(inked(panel, E + 30, E + 48), 0);
  page_.on_wheel(-1);
  panel = paint(1.0f, "mods_page_more_middle_1060.bmp");
  EXPECT_GT(inked(panel, E + 30, E + 48), 0);
  page_.on_wheel(-5);
  ASSERT_EQ(page_.scroll, 2u);
  panel = paint(1.0f, "mods_page_more_end_1060.bmp");
  EXPECT_EQ(inked(panel, E + 30, E + 48), 0);
}

// While the page's download runs, the summary says so and the Apply button
// is its Cancel, the one control that answers then besides the links.
TEST_F(ModsPagePaint, ADownloadShowsItsCancel) {
  make_disc();
  catalog(R"({"mods":[{"id":"remix","name":"Skarn: Remix","version":"1.0","kind":"patch","disc_id":"GKVEQZ",)"
          R"("url":"https://example.invalid/remix.zip"}]})");
  page_.open();
  page_.on_action(20);
  page_.on_action(33);
  ASSERT_EQ(fake_.jobs.size(), 1u);
  const Rect panel = paint(1.0f, "mods_page_download_1060.bmp", true);
  EXPECT_EQ(ids(), (std::vector<int>{19, 34, 33, 61}));
  paint(2.0f, "mods_page_download_2120.bmp", true);
  EXPECT_EQ(page_.status, u"Downloading Skarn: Remix. Cancel stops the download and changes nothing.");
  const float E = 108 + 34;
  EXPECT_GT(inked(panel, E + 8, E + 30), 0);
  page_.on_action(33);
  EXPECT_EQ(fake_.job_cancels, 1);
  EXPECT_TRUE(fake_.jobs.size() == 1u);  // a Cancel starts nothing
}

// A line break in a catalog's name or description draws as a blank, on the
// one line the row and the summary have.
TEST_F(ModsPagePaint, LineBreaksInCatalogTextDrawAsBlanks) {
  make_disc();
  page_.patch_status = u"A patch line under the rows.";
  auto picture = [this](const std::string& name, const std::string& description, const std::string& bmp) {
    catalog(R"({"mods":[{"id":"m","name":")" + name + R"(","description":")" + description +
            R"(","version":"1.0","disc_id":"GKVEQZ","url":"https://example.com/m.zip"}]})");
    page_.open();
    painter_.hover_id = 20;
    paint(1.0f, bmp);
    return canvas_.pixels();
  };
  const auto broken = picture("Two\\nlines", "First line\\r\\nsecond line", "mods_page_line_breaks_1060.bmp");
  const auto blanks = picture("Two lines", "First line second line", "mods_page_line_blanks_1060.bmp");
  EXPECT_TRUE(broken == blanks);
}

// With no mods the page says how to make one: the whole instruction, wrapped
// over the room the rows would take, at both sizes.
TEST_F(ModsPagePaint, TheNoModsInstructionIsShownWhole) {
  make_disc();
  page_.open();
  ASSERT_TRUE(page_.list.entries.empty());
  ASSERT_NE(page_.status.find(u"disc/ tree of the files it replaces."), std::u16string::npos);
  paint(2.0f, "mods_page_no_mods_2120.bmp");
  const Rect panel = paint(1.0f, "mods_page_no_mods_1060.bmp");
  const float lh = canvas_.line_height(5);
  const int lines = canvas_.count_wrapped_lines(page_.status, 5, panel.w - 52);
  ASSERT_GE(lines, 2);
  // Every line is drawn, and all of them above the links.
  for (int line = 0; line < lines; ++line) {
    const float top = 108 + 8 + lh * float(line);
    EXPECT_GT(inked(panel, top, top + lh), 0) << "line " << line + 1 << " of " << lines;
  }
  EXPECT_LE(108 + 8 + lh * float(lines), panel.h - 84);
}

// A choice that could not be saved: the line under the rows keeps the
// reason, at its end, in sight at both sizes; two reasons never look alike.
TEST_F(ModsPagePaint, AnUnsavedChoiceShowsItsReason) {
  fake_.demo_mode = true;
  page_.open();
  const std::u16string file = u"/home/a-player/.config/KazvelLauncher/settings.ini";
  for (float scale : {1.0f, 2.0f}) {
    std::vector<std::vector<std::uint32_t>> seen;
    for (const char16_t* reason : {u"No space left on device", u"Read-only file system"}) {
      page_.status = unsaved_choice_text(u"cannot write " + file + u": " + reason);
      paint(scale, scale == 1.0f ? "mods_page_unsaved_1060.bmp" : "mods_page_unsaved_2120.bmp");
      seen.push_back(canvas_.pixels());
    }
    EXPECT_NE(seen[0], seen[1]) << scale;
  }
}

}  // namespace
}  // namespace kvl
