// The Activity model (lines, cap, scrolling, spinner, copying) and its
// painting: the line box it records, the status row, the progress bar.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/bmp_writer.h"
#include "tests/ui/widget_canvas.h"
#include "core/text.h"
#include "ui/activity_log.h"

namespace kvl {
namespace {

std::vector<std::u16string> lines_of(const ActivityLog& log) { return {log.lines.begin(), log.lines.end()}; }

TEST(ActivityModel, AppendCutsLinesAtLineFeeds) {
  struct Case {
    std::vector<std::u16string> appends;
    std::vector<std::u16string> lines;
  };
  const Case cases[] = {
      {{u"a\r\nb"}, {u"a", u"b"}},
      {{u"\n"}, {u""}},
      {{u""}, {}},
      {{u"x", u"y\n"}, {u"x", u"y"}},  // a piece without LF is never continued
      {{u"a\n\nb\n"}, {u"a", u"", u"b"}},
      {{u"a\rb\r"}, {u"ab"}},
      {{u"\r"}, {}},
  };
  for (const Case& c : cases) {
    ActivityLog log;
    for (const auto& text : c.appends) log.append(text);
    EXPECT_EQ(lines_of(log), c.lines);
  }
}

TEST(ActivityModel, KeepsTheNewest4000Lines) {
  ActivityLog log;
  for (int i = 1; i <= 4001; ++i) log.append(u"line " + std::u16string(1, u'0' + i % 10) + u"\n");
  EXPECT_EQ(log.lines.size(), 4000u);
  EXPECT_EQ(log.lines.front(), u"line 2");
  std::u16string many;
  for (int i = 0; i < 5000; ++i) many += u"z\n";
  log.append(many);
  EXPECT_EQ(log.lines.size(), 4000u);
}

TEST(ActivityModel, AVeryLongLineKeepsItsStartAndAMark) {
  constexpr std::size_t kKept = ActivityLog::kMaxLineLength;
  ActivityLog log;
  log.append(std::u16string(kKept, u'a') + u"\n" + std::u16string(kKept + 10, u'b') + u"\nend\n");
  log.append(std::u16string(kKept + 2, u'c') + u"\r\r\n");
  EXPECT_EQ(lines_of(log), (std::vector<std::u16string>{std::u16string(kKept, u'a'),
                                                         std::u16string(kKept, u'b') + u" \u2026 [10 more characters cut]",
                                                         u"end",
                                                         std::u16string(kKept, u'c') + u" \u2026 [2 more characters cut]"}));
}

// Lines a worker hands over wait in a bounded list, one hand-over posted at a
// time; the log they reach ends as if each had been appended on its own.
TEST(ActivityModel, PendingOutputIsBoundedAndEndsTheLogTheSame) {
  PendingOutput pending;
  ActivityLog direct;
  int posts = 0;
  std::size_t most_waiting = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::u16string line = u"line " + std::u16string(1, u'0' + i % 10) + std::u16string(i / 10 % 7, u'x') + u"\n";
    direct.append(line);
    posts += pending.add(line) ? 1 : 0;
    most_waiting = std::max(most_waiting, pending.waiting());
  }
  EXPECT_EQ(posts, 1);
  // What waits is bounded, not only what the log ends with.
  EXPECT_EQ(most_waiting, ActivityLog::kMaxLines);
  ActivityLog log;
  log.append(u"before\n");
  pending.move_to(log);
  EXPECT_EQ(pending.waiting(), 0u);
  EXPECT_EQ(lines_of(log), lines_of(direct));
  // Taken: the next line posts again.
  EXPECT_TRUE(pending.add(u"more\n"));
  EXPECT_FALSE(pending.add(u"and more\n"));
  pending.move_to(log);
  EXPECT_EQ(log.lines.back(), u"and more");
}

TEST(ActivityModel, ScrollSpinnerTextAndJobState) {
  ActivityLog log;
  log.scroll = 6;
  log.scroll_by(-5);
  EXPECT_EQ(log.scroll, 0);
  log.scroll_by(2);
  EXPECT_EQ(log.scroll, 6);
  for (int i = 0; i < 10; ++i) log.append(u"l\n");
  log.scroll = 100;
  EXPECT_EQ(log.clamp_scroll(4), 6);
  EXPECT_EQ(log.clamp_scroll(0), 6);  // rows below 1 count as 1; 6 stays within 9
  log.scroll = 100;
  EXPECT_EQ(log.clamp_scroll(-3), 9);

  for (int i = 0; i < 40; ++i) log.advance_spinner();
  EXPECT_NEAR(log.spinner_phase, 1.0f, 1e-4);
  log.advance_spinner();
  EXPECT_GE(log.spinner_phase, 0.0f);
  EXPECT_LT(log.spinner_phase, 0.05f);

  ActivityLog two;
  EXPECT_EQ(two.text(), u"");
  two.append(u"a\nb\n");
  EXPECT_EQ(two.text(), u"a\r\nb\r\n");

  two.step = u"Compiling";
  two.progress = 40;
  two.scroll = 3;
  two.start();
  EXPECT_TRUE(two.details_shown);
  EXPECT_EQ(two.scroll, 0);
  EXPECT_EQ(two.step, u"");
  EXPECT_EQ(two.progress, -1);
  two.step = u"Linking";
  two.progress = 90;
  two.finish();
  EXPECT_EQ(two.step, u"");
  EXPECT_EQ(two.progress, -1);
  EXPECT_TRUE(two.details_shown);
  two.scroll = 1;
  two.clear();
  EXPECT_TRUE(two.lines.empty());
  EXPECT_EQ(two.scroll, 0);
}

class ActivityPaint : public test::WidgetCanvas {};

TEST_F(ActivityPaint, LineBoxShowsTheRowsThatFit) {
  ActivityLog log;
  for (int i = 0; i < 10; ++i) log.append(u"line\n");
  log.details_shown = true;
  log.scroll = 100;
  // Busy with the details shown, a panel of height h gives a line box of
  // h - 92 and (h - 108) / lh rows: 4.5 rows' worth.
  const float lh = canvas.line_height(7);
  const float h = 108 + 4.5f * lh;
  ASSERT_GE(h, 140);
  const float top = height - 24 - h;
  log.paint(context(), top, true, false);
  EXPECT_EQ(log.scroll, 6);  // lines 0 to 3 shown
  EXPECT_FLOAT_EQ(log.log_box.x, 44);
  EXPECT_FLOAT_EQ(log.log_box.y, top + 44);
  EXPECT_FLOAT_EQ(log.log_box.h, h - 92);
  EXPECT_FLOAT_EQ(log.panel_rect.y, top);
  EXPECT_FLOAT_EQ(log.panel_rect.w, width - 48);
  EXPECT_FLOAT_EQ(log.panel_rect.h, h);
  std::vector<int> ids;
  for (const HitRegion& r : painter.regions) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<int>{3, 4, 5}));
  // The links sit right to left, 16 apart, the toggle ending 20 from the edge.
  EXPECT_FLOAT_EQ(painter.regions[0].rect.x + painter.regions[0].rect.w, 24 + width - 48 - 20);
  EXPECT_FLOAT_EQ(painter.regions[1].rect.x + painter.regions[1].rect.w, painter.regions[0].rect.x - 16);
}

TEST_F(ActivityPaint, BusyStatusRowAndCancelOnlyWhileRunning) {
  ActivityLog log;
  log.append(u"$ cmake --build .\n");
  log.details_shown = false;
  log.paint(context(), 300, true, true);
  EXPECT_FLOAT_EQ(log.log_box.w, 0);
  EXPECT_FLOAT_EQ(log.log_box.h, 0);
  ASSERT_EQ(painter.regions.size(), 4u);
  EXPECT_EQ(painter.regions.back().id, 2);
  const float k = 300 + (height - 300 - 24) - 14;
  EXPECT_FLOAT_EQ(painter.regions.back().rect.y, k - 32);

  painter.clear_regions();
  log.details_shown = true;
  log.paint(context(), 300, true, false);
  EXPECT_EQ(painter.hit_test(painter.regions.back().rect.x, painter.regions.back().rect.y), 5);
  for (const HitRegion& r : painter.regions) EXPECT_NE(r.id, 2);
  EXPECT_FLOAT_EQ(log.log_box.h, (k - 34) - (300 + 44));

  painter.clear_regions();
  log.paint(context(), 300, false, false);
  EXPECT_FLOAT_EQ(log.log_box.h, k - (300 + 44));
}

TEST_F(ActivityPaint, ProgressBarFillAndSpinner) {
  ActivityLog log;
  const Rect bar{100, 100, 400, 20};
  struct Case {
    int progress;
    float phase;
    float x;
    int colour;
  };
  const Case cases[] = {
      {150, 0, 495, 0xE2693A},   // above 100 draws as full
      {50, 0, 290, 0xE2693A},    {50, 0, 310, 0x242932},
      {-1, 0, 103, 0x242932},    // phase 0: the segment lies left of the track
      {-1, 0, 300, 0x242932},    {-1, 0.5f, 300, 0xE2693A},  // centred on the track
      {-1, 0.5f, 250, 0xE2693A}, {-1, 0.5f, 240, 0x242932},  // 28 % wide: 244 to 356
  };
  for (const Case& c : cases) {
    canvas.clear(Color::from_rgb(0x12141A));
    log.progress = c.progress;
    log.spinner_phase = c.phase;
    log.paint_progress(context(), bar);
    EXPECT_EQ(rgb_at(c.x, 110), c.colour) << c.progress << " at phase " << c.phase << ", x " << c.x;
  }
}

// The rows a line wraps into: each no wider than the box, cut at spaces
// where there are any (the spaces there dropped), within a word where a
// word is wider than the box, never between the halves of a surrogate pair.
TEST_F(ActivityPaint, LongLinesWrapIntoRowsThatFit) {
  const std::u16string notice =
      u"[launcher] /home/player/Kazvel Launcher/kazvel cannot be locked on this file system (No locks available), "
      u"so jobs there run without the lock: another launcher working in the same game folder is not kept out.";
  const std::u16string path = u"$ /" + std::u16string(300, u'x') + u"/cmake";
  const std::u16string pairs = u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600";
  const struct {
    std::u16string line;
    float width;
  } cases[] = {{notice, 400}, {path, 300}, {u"   indented " + notice, 250}, {pairs, 1}, {u"short", 400}, {u"", 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_utf8(c.line.substr(0, 40)));
    const std::vector<ActivityLog::RowSpan> rows = wrap_activity_line(canvas, c.line, 7, c.width);
    ASSERT_FALSE(rows.empty());
    std::u16string words, joined;
    for (char16_t ch : c.line) words += ch == u' ' ? std::u16string() : std::u16string(1, ch);
    std::uint32_t at = 0;
    for (const ActivityLog::RowSpan& row : rows) {
      ASSERT_LE(row.end, c.line.size());
      ASSERT_GE(row.start, at);
      // Only spaces are left out between rows.
      for (std::uint32_t i = at; i < row.start; ++i) EXPECT_EQ(c.line[i], u' ');
      const std::u16string_view text = std::u16string_view(c.line).substr(row.start, row.end - row.start);
      if (c.line.empty()) break;
      EXPECT_FALSE(text.empty());
      EXPECT_TRUE(canvas.text_width(text, 7) <= c.width || text.size() <= 2) << wide_to_utf8(std::u16string(text));
      EXPECT_FALSE(text[0] >= 0xDC00 && text[0] <= 0xDFFF) << "a row starts with the half of a pair";
      for (char16_t ch : text) joined += ch == u' ' ? std::u16string() : std::u16string(1, ch);
      at = row.end;
    }
    EXPECT_EQ(joined, words);
  }
  // Rows end at spaces where the line has them: no word of the notice is cut.
  for (const ActivityLog::RowSpan& row : wrap_activity_line(canvas, notice, 7, 400)) {
    EXPECT_TRUE(row.end == notice.size() || notice[row.end] == u' ') << row.end;
  }
  EXPECT_GT(wrap_activity_line(canvas, notice, 7, 400).size(), 1u);
  EXPECT_EQ(wrap_activity_line(canvas, u"short", 7, 400).size(), 1u);
}

// The newest line shows whole at the bottom of the box, however many rows
// it takes; scrolled back as far as it goes, the oldest line starts at the
// top; a wrapped line moves every row under it down.
TEST_F(ActivityPaint, WrappedLinesFillTheBoxFromTheNewest) {
  const std::u16string long_line =
      u"[launcher] a notice long enough to take several rows of the Activity box at its width, because it names "
      u"a folder and says what could not be done there and what the launcher does instead, word after word.";
  ActivityLog log;
  log.details_shown = true;
  log.append(long_line + u"\n");
  for (int i = 0; i < 3; ++i) log.append(u"line\n");
  log.append(long_line + u"\n");
  const float lh = canvas.line_height(7);
  const float h = 108 + 4.5f * lh;  // four rows, busy
  ASSERT_GE(h, 140);
  const float top = height - 24 - h;
  // Ink in each row band of the line box, from the top.
  auto inked_rows = [&] {
    std::vector<bool> rows;
    const Rect box = log.log_box;
    for (int r = 0; r < 4; ++r) {
      bool ink = false;
      const float y0 = box.y + 8 + r * lh;
      for (float y = y0 + 2; y < y0 + lh - 2 && !ink; ++y) {
        for (float x = box.x + 12; x < box.x + box.w - 12 && !ink; ++x) ink = rgb_at(x, y) != 0x0D0F13;
      }
      rows.push_back(ink);
    }
    return rows;
  };
  log.paint(context(), top, true, false);
  const int rows = static_cast<int>(wrap_activity_line(canvas, long_line, 7, log.log_box.w - 24).size());
  ASSERT_GE(rows, 2);
  ASSERT_LE(rows, 4);
  EXPECT_EQ(log.scroll, 0);
  EXPECT_EQ(inked_rows(), std::vector<bool>(4, true));

  // Scrolled back past the oldest: the first line starts at the top, and the
  // scroll stops at the newest line that the box then still holds whole.
  log.scroll = 100;
  canvas.clear(Color::from_rgb(0x12141A));
  log.paint(context(), top, true, false);
  EXPECT_EQ(log.scroll, 5 - 1 - (4 - rows));
  const std::vector<ActivityLog::RowSpan> first = wrap_activity_line(canvas, long_line, 7, log.log_box.w - 24);
  // The first row of the oldest line is at the top: painting only it into a
  // clean canvas gives the same ink there.
  Canvas alone;
  ASSERT_TRUE(alone.init(nullptr));
  alone.resize(width, height, 1.0f);
  alone.clear(Color::from_rgb(0x0D0F13));
  const Rect box = log.log_box;
  alone.draw_text_middle(std::u16string_view(long_line).substr(first[0].start, first[0].end - first[0].start),
                         Box{box.x + 12, box.y + 8, box.x + box.w - 12, box.y + 8 + lh + 2}, 7,
                         Color::from_rgb(0x98A1B2), 0);
  for (float x = box.x + 12; x < box.x + box.w - 12; x += 1) {
    const float y = box.y + 8 + lh / 2;
    ASSERT_EQ(rgb_at(x, y), static_cast<int>(alone.pixels()[int(y) * width + int(x)] & 0xFFFFFF)) << x;
  }
}

TEST_F(ActivityPaint, SnapshotsForAPerson) {
  ActivityLog log;
  log.start();
  log.append(u"[launcher] setting up Kazvel: Skarnfall\n");
  log.append(u"$ \"/usr/bin/cmake\" -G Ninja -S . -B build\n");
  log.append(u"[launcher] /home/player/Kazvel Launcher/kazvel cannot be locked on this file system (No locks "
             u"available), so jobs there run without the lock: another launcher working in the same game folder "
             u"is not kept out.\n");
  for (int i = 1; i <= 9; ++i) log.append(u"[" + std::u16string(1, u'0' + i) + u"/9] Building CXX object main.cpp.o\n");
  log.step = u"Compiling the game";
  log.spinner_phase = 0.4f;
  log.paint(context(), 200, true, true);
  test::write_bmp("activity_running.bmp", canvas.pixels().data(), width, height);

  canvas.clear(Color::from_rgb(0x12141A));
  painter.clear_regions();
  ActivityLog empty;
  empty.details_shown = true;
  empty.paint(context(), 380, false, false);
  test::write_bmp("activity_empty.bmp", canvas.pixels().data(), width, height);
  EXPECT_GT(empty.log_box.h, 0);
}

}  // namespace
}  // namespace kvl
