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
    if (lines.size() > kMaxLines) lines.pop_front();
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
      const float lh = canvas.line_height(7);
      const int rows = std::max(1, static_cast<int>((log_box.h - 16) / lh));
      const int count = static_cast<int>(lines.size());
      clamp_scroll(rows);
      const int first = std::max(0, count - scroll - rows);
      for (int index = first, r = 0; index < count - scroll; ++index, ++r) {
        const float row_top = i + 8 + r * lh;
        const std::u16string& line = lines[index];
        canvas.draw_text_middle(line, Box{q + 12, row_top, box.right - 12, row_top + lh + 2}, 7,
                                rgb(line_colour(line)), 0);
      }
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

}  // namespace kvl
