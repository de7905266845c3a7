// The Activity panel at the bottom of the main page: the output lines of
// jobs, the game and the launcher (the newest 4000), the running step's title,
// the progress bar (a sliding segment while indeterminate), the details
// toggle and the scroll position, and its painting. The App owns the one log;
// workers reach it through the main-thread queue. UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.h"
#include "ui/painter.h"

namespace kvl {

class ActivityLog {
 public:
  static constexpr std::size_t kMaxLines = 4000;
  // A line's kept length in UTF-16 units; what goes past it is cut, with a mark.
  static constexpr std::size_t kMaxLineLength = 4096;

  // CR dropped, each LF ends a line (empty ones kept), a trailing piece
  // without LF becomes a line of its own; the oldest lines go beyond 4000.
  // A line longer than kMaxLineLength keeps its start and " … [N more
  // characters cut]", so the log's memory is bounded whatever it is given.
  void append(std::u16string_view text);
  void reset_progress();
  void start();   // a job starts: details shown, newest line in view
  void finish();  // a job ended
  void clear();
  // Positive steps move back to older lines, three per step.
  void scroll_by(int steps);
  // Keeps the scroll within what `rows` visible rows can show when each line
  // takes one row; returns it. Painting clamps it for the wrapped lines.
  int clamp_scroll(int rows);
  void advance_spinner();
  // Every line followed by CR LF.
  std::u16string text() const;
  // text() as the Copy link hands it over: the clipboard takes a C string,
  // which would end at a NUL a tool printed, so each NUL becomes U+FFFD.
  std::u16string clipboard_text() const;

  // A frame starts: the places of the last one are forgotten, so that only
  // what this frame paints is recorded.
  void begin_frame();
  // Records the bar's place in progress_rects.
  void paint_progress(const PaintContext& ctx, const Rect& rect);
  // busy: the App has a job in hand; running: its worker still runs (Cancel offered).
  // A line wider than the line box wraps: at its last space that fits, or
  // within a word longer than the box.
  void paint(const PaintContext& ctx, float top, bool busy, bool running);

  std::deque<std::u16string> lines;  // oldest first, no CR or LF inside
  std::u16string step;               // the running step's title
  int progress = -1;                 // -1 indeterminate, else a percentage
  bool details_shown = false;
  int scroll = 0;                    // lines back from the newest
  float spinner_phase = 0;           // 0..1
  Rect log_box;                      // the line box as last painted; zero when not drawn
  Rect panel_rect;                   // the whole panel as last painted; zero when not drawn
  // Every progress bar the last frame drew (the status row's and the
  // panel's): all that a spinner step or a new percentage changes.
  std::vector<Rect> progress_rects;
  bool hover = false;                // the pointer is over the shown panel (set by the App)

  // One row of a wrapped line: units [start, end) of it.
  struct RowSpan {
    std::uint32_t start = 0, end = 0;
  };

 private:
  // The rows of lines[index], wrapped at the line box's width. Wrapping is
  // kept for the lines the last frame showed, so a frame that shows the same
  // lines at the same width measures nothing again.
  const std::vector<RowSpan>& rows_of(Canvas& canvas, std::size_t index, float width);
  void paint_lines(const PaintContext& ctx, const Box& box);

  std::uint64_t first_serial_ = 0;  // of lines.front(); counts every line the log ever held
  float wrap_width_ = -1.0f;
  float wrap_scale_ = 0.0f;
  std::unordered_map<std::uint64_t, std::vector<RowSpan>> wrapped_;       // by serial, the last frame's
  std::unordered_map<std::uint64_t, std::vector<RowSpan>> wrapped_next_;  // this frame's
};

// Cuts a line into rows no wider than width in the style: at the last space
// that fits (the spaces there are dropped), else within the word. Every row
// holds at least one character, so a line of n units gives at most n rows;
// an empty line gives one empty row.
std::vector<ActivityLog::RowSpan> wrap_activity_line(Canvas& canvas, std::u16string_view line, int style,
                                                     float width);

// Output lines on their way from a worker to the log. A tool can print faster
// than the UI thread takes its lines: one hand-over at a time is posted, and
// no more lines wait than the log would keep (the oldest go first, as they
// would from the log), so what waits is bounded too and the log ends the
// same as if every line had been appended.
class PendingOutput {
 public:
  // Any thread. True when the caller is to post a move_to: nothing was
  // waiting, and no hand-over is on its way.
  bool add(const std::u16string& text);
  // UI thread: appends what waits to the log, oldest first.
  void move_to(ActivityLog& log);
  // Any thread: how many pieces wait; never more than the log keeps.
  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::u16string> waiting_;
  bool posted_ = false;
};

}  // namespace kvl
