#include "ui/activity_log.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace kvl {
namespace {

Color rgb(int value) { return Color::from_rgb(value); }

int line_colour(const std::u16string& line) {
  if (line.starts_with(u"[launcher]")) return 0x98A1B2;
  if (line.starts_with(u"$ ")) return 0xE0A084;
  return 0xC8CEDE;
}

}  // namespace

void ActivityLog::append(std::u16string_view text) {
  const std::size_t size = text.size();
  std::size_t at = 0;
  while (at < size) {
    // One pass finds the line's end and whether it holds a CR to drop.
    std::size_t end = at;
    bool has_cr = false;
    while (end < size && text[end] != u'\n') has_cr |= text[end++] == u'\r';
    const std::u16string_view piece = text.substr(at, end - at);
    const bool ended = end < size;
    at = end + 1;
    // Only what is kept is copied: a line of any length costs at most
    // kMaxLineLength here, and the rest is counted.
    std::u16string line;
    std::size_t cut = 0;
    if (!has_cr) {
      line.assign(piece.substr(0, kMaxLineLength));
      cut = piece.size() - line.size();
    } else {
      line.reserve(std::min(piece.size(), kMaxLineLength));
      for (char16_t c : piece) {
        if (c == u'\r') continue;
        if (line.size() < kMaxLineLength) line.push_back(c);
        else ++cut;
      }
    }
    // A final piece without LF is a line only when something is left of it.
    if (!ended && line.empty()) break;
    if (cut > 0) line += format(u" \u2026 [%zu more characters cut]", cut);
    lines.push_back(std::move(line));
    if (lines.size() > kMaxLines) {
      lines.pop_front();
      ++first_serial_;
    }
  }
}

bool PendingOutput::add(const std::u16string& text) {
  std::lock_guard<std::mutex> hold(mutex_);
  waiting_.push_back(text);
  if (waiting_.size() > ActivityLog::kMaxLines) waiting_.pop_front();
  return !std::exchange(posted_, true);
}

void PendingOutput::move_to(ActivityLog& log) {
  std::deque<std::u16string> lines;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    lines.swap(waiting_);
    posted_ = false;
  }
  for (const std::u16string& line : lines) log.append(line);
}

std::size_t PendingOutput::waiting() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiting_.size();
}

void ActivityLog::reset_progress() {
  step.clear();
  progress = -1;
}

void ActivityLog::start() {
  reset_progress();
  details_shown = true;
  scroll = 0;
}

void ActivityLog::finish() { reset_progress(); }

void ActivityLog::clear() {
  first_serial_ += lines.size();
  lines.clear();
  scroll = 0;
}

void ActivityLog::scroll_by(int steps) {
  const long long next = static_cast<long long>(scroll) + 3LL * steps;
  scroll = static_cast<int>(std::clamp<long long>(next, 0, 0x7FFFFFFF));
}

int ActivityLog::clamp_scroll(int rows) {
  const int count = static_cast<int>(lines.size());
  scroll = std::min(scroll, std::max(0, count - std::max(rows, 1)));
  return scroll;
}

void ActivityLog::advance_spinner() {
  spinner_phase += 0.025f;
  if (spinner_phase > 1.0f) spinner_phase -= 1.0f;
}

std::u16string ActivityLog::text() const {
  std::size_t size = 0;
  for (const std::u16string& line : lines) size += line.size() + 2;
  std::u16string all;
  all.reserve(size);
  for (const std::u16string& line : lines) {
    all += line;
    all += u"\r\n";
  }
  return all;
}

std::u16string ActivityLog::clipboard_text() const {
  std::u16string all = text();
  std::replace(all.begin(), all.end(), u'\0', u'\uFFFD');
  return all;
}

void ActivityLog::begin_frame() {
  log_box = Rect{};
  panel_rect = Rect{};
  progress_rects.clear();
}

void ActivityLog::paint_progress(const PaintContext& ctx, const Rect& rect) {
  const bool known = std::any_of(progress_rects.begin(), progress_rects.end(), [&](const Rect& r) {
    return r.x == rect.x && r.y == rect.y && r.w == rect.w && r.h == rect.h;
  });
  if (!known) progress_rects.push_back(rect);
  Canvas& canvas = *ctx.canvas;
  const float x = rect.x, w = rect.w, top = rect.y, bottom = rect.y + rect.h;
  canvas.fill_round_rect(Box{x, top, x + w, bottom}, 3, rgb(0x242932));
  if (progress < 0) {
    const float segment = 0.28f * w;
    const float start = (w + segment) * spinner_phase + (x - segment);
    const float left = std::max(start, x), right = std::min(start + segment, x + w);
    if (right > left) canvas.fill_round_rect(Box{left, top, right, bottom}, 3, rgb(0xE2693A));
  } else {
    const float right = x + std::min(progress / 100.0f, 1.0f) * w;
    canvas.fill_round_rect(Box{x, top, right, bottom}, 3, rgb(0xE2693A));
  }
}

void ActivityLog::paint(const PaintContext& ctx, float top, bool busy, bool running) {
  Canvas& canvas = *ctx.canvas;
  Painter& painter = *ctx.painter;
  const Rect panel{24, top, ctx.width - 48, std::max(140.0f, ctx.height - top - 24)};
  const float x = panel.x, y = panel.y, w = panel.w, h = panel.h;
  panel_rect = panel;
  painter.draw_panel(panel);
  canvas.draw_text(u"Activity", Box{x + 20, y + 16, x + 200, y + 40}, 3, rgb(0xE7E9EF), 0, 0, true);

  // Header links from the right edge leftwards, each as wide as its label.
  float right = x + w - 20;
  const auto link = [&](int id, std::u16string_view label) {
    const float lw = painter.measure_text(label, 6);
    painter.draw_link(id, Rect{right - lw, y + 18, lw, 18}, label, true);
    right -= lw + 16;
  };
  link(3, details_shown ? u"Hide" : u"Show");
  link(4, u"Copy");
  link(5, u"Clear");

  log_box = Rect{};
  float bottom = y + h - 14;
  if (busy && details_shown) bottom -= 34;
  if (details_shown) {
    const float q = x + 20, i = y + 44;
    log_box = Rect{q, i, w - 40, std::max(40.0f, bottom - i)};
    const Box box = Box::of(log_box);
    canvas.fill_round_rect(box, 10, rgb(0x0D0F13));
    canvas.stroke_round_rect(box, 10, rgb(0x242932), 1);
    if (lines.empty()) {
      canvas.draw_text(u"Setup and build output appears here.", Box{q + 12, i + 8, box.right - 12, i + 28}, 7,
                       rgb(0x646D7D), 0, 0, true);
    } else {
      paint_lines(ctx, box);
    }
  }
  if (!busy) return;

  const float k = y + h - 14;
  canvas.draw_text(step.empty() ? std::u16string_view(u"Working\u2026") : std::u16string_view(step),
                   Box{x + 20, k - 30, x + w - 160, k - 10}, 6, rgb(0x98A1B2), 0, 0, true);
  if (running) {
    const Rect cancel{x + w - 106, k - 32, 86, 24};
    canvas.draw_text(u"Cancel", Box::of(cancel), 6, rgb(0x8FB4FF), 1, 1, false);
    painter.add_region(2, cancel);
  }
  paint_progress(ctx, Rect{x + 20, k - 8, w - 40, 6});
}

std::vector<ActivityLog::RowSpan> wrap_activity_line(Canvas& canvas, std::u16string_view line, int style,
                                                     float width) {
  std::vector<ActivityLog::RowSpan> rows;
  const std::size_t size = line.size();
  std::size_t start = 0;
  std::vector<float> heads;
  do {
    const std::u16string_view rest = line.substr(start);
    // Widths of the rest's starts, up to the first wider than the row: what
    // it costs is the row's length, not the line's.
    canvas.fonts().measure_cuts(rest, style, width, &heads, nullptr);
    std::size_t fit = 0;
    while (fit + 1 < heads.size() && heads[fit + 1] <= width) ++fit;
    fit = std::min(fit, rest.size());
    std::size_t end = fit, next = fit;
    if (fit < rest.size()) {
      // The last space at or before the cut ends the row; without one the
      // word is cut, never between the halves of a surrogate pair.
      std::size_t space = fit;
      while (space > 0 && rest[space] != u' ') --space;
      std::size_t words_end = space;
      while (words_end > 0 && rest[words_end - 1] == u' ') --words_end;
      if (words_end > 0) {
        end = words_end;
        next = space;
      } else {
        if (end > 1 && rest[end - 1] >= 0xD800 && rest[end - 1] <= 0xDBFF) --end;
        if (end == 0) end = rest[0] >= 0xD800 && rest[0] <= 0xDBFF && rest.size() > 1 ? 2 : 1;
        next = end;
      }
      while (next < rest.size() && rest[next] == u' ') ++next;
    }
    rows.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(start + end)});
    start += next;
  } while (start < size);
  return rows;
}

const std::vector<ActivityLog::RowSpan>& ActivityLog::rows_of(Canvas& canvas, std::size_t index, float width) {
  const std::uint64_t serial = first_serial_ + index;
  if (auto kept = wrapped_next_.find(serial); kept != wrapped_next_.end()) return kept->second;
  std::vector<RowSpan> rows;
  if (auto last = wrapped_.find(serial); last != wrapped_.end()) {
    rows = std::move(last->second);
  } else {
    rows = wrap_activity_line(canvas, lines[index], 7, width);
  }
  return wrapped_next_.emplace(serial, std::move(rows)).first->second;
}

void ActivityLog::paint_lines(const PaintContext& ctx, const Box& box) {
  Canvas& canvas = *ctx.canvas;
  const float left = box.left + 12, right = box.right - 12, top = box.top + 8;
  const float width = right - left;
  // A new width or scale wraps every line anew.
  if (width != wrap_width_ || canvas.scale() != wrap_scale_) {
    wrapped_.clear();
    wrap_width_ = width;
    wrap_scale_ = canvas.scale();
  }
  wrapped_next_.clear();
  const float lh = canvas.line_height(7);
  const int rows = std::max(1, static_cast<int>((box.bottom - box.top - 16) / lh));
  const int count = static_cast<int>(lines.size());
  auto height = [&](int index) { return static_cast<int>(rows_of(canvas, index, width).size()); };

  // Scrolled back as far as it goes, the oldest lines fill the box from its
  // top: the scroll stops at the newest line that the oldest rows still
  // hold. Each line takes a row at least, so below count - rows it stops
  // nowhere.
  if (scroll > count - rows) {
    int used = 0, newest = 0;
    for (int index = 0; index < count; ++index) {
      used += height(index);
      if (used > rows) break;
      newest = index;
    }
    scroll = std::clamp(scroll, 0, count - 1 - newest);
  }
  // From the line the scroll ends at upwards until the box is full; when the
  // oldest line comes first, from it downwards instead.
  const int last = count - 1 - scroll;
  int first = last, used = 0;
  while (first >= 0 && used < rows) used += height(first--);
  ++first;
  int skip = used > rows ? used - rows : 0;  // rows of the first line above the box
  int end = last + 1;
  if (used < rows) {
    while (end < count && used < rows) used += height(end++);
  }
  float y = top;
  int drawn = 0;
  for (int index = first; index < end && drawn < rows; ++index) {
    const std::u16string& line = lines[index];
    const Color colour = rgb(line_colour(line));
    for (const RowSpan& span : rows_of(canvas, index, width)) {
      if (skip > 0) {
        --skip;
        continue;
      }
      if (drawn == rows) break;
      canvas.draw_text_middle(std::u16string_view(line).substr(span.start, span.end - span.start),
                              Box{left, y, right, y + lh + 2}, 7, colour, 0);
      y += lh;
      ++drawn;
    }
  }
  wrapped_.swap(wrapped_next_);
}

}  // namespace kvl
