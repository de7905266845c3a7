// Painting of the Settings page and its scale list, inside the panel the App
// has drawn.
#include "settings/settings_screen.h"
#include "ui/painter_palette.h"

namespace kvl {
namespace {

constexpr int kAccent = palette::kAccent;
constexpr int kMuted = palette::kMuted;
constexpr int kGood = palette::kGood;
constexpr int kWarn = palette::kWarning;
constexpr int kRule = palette::kPanelBorder;

Color rgb(int c) { return Color::from_rgb(c); }

// The good colour when up to date, the accent when a release is available, the warning colour on
// failure, and muted while idle or checking.
int status_colour(UpdateState state) {
  switch (state) {
    case UpdateState::up_to_date: return kGood;
    case UpdateState::available: return kAccent;
    case UpdateState::failed: return kWarn;
    default: return kMuted;
  }
}

// The update line's width: it ends 14 before the buttons beside it.
float update_text_width(const UpdateScreen& update, float panel_width) {
  // 52 covers the 26-unit margins on both sides. With "Install update" at w-262 the text ends at
  // x+w-276, and with only "Check now" at w-126 it ends at x+w-140; each is 14 short of its
  // leftmost button.
  return panel_width - 52 - (update.state == UpdateState::available ? 250 : 114);
}

int update_text_rows(Canvas& canvas, const UpdateScreen& update, float panel_width) {
  return canvas.count_wrapped_lines(update.status_text(), 5, update_text_width(update, panel_width));
}

// An empty note still counts one row, so it adds nothing to extra_height.
int note_rows(Canvas& canvas, const std::u16string& note, float panel_width) {
  return note.empty() ? 1 : canvas.count_wrapped_lines(note, 6, panel_width - 52);
}

}  // namespace

// Rows past the first times the line height of each text size; an update line that wraps to 3 rows
// adds 2 × line_height(5). paint uses the same row counts, so the panel and its contents agree.
float SettingsScreen::extra_height(Canvas& canvas, const UpdateScreen& update, float panel_width) const {
  return static_cast<float>(update_text_rows(canvas, update, panel_width) - 1) * canvas.line_height(5) +
         static_cast<float>(note_rows(canvas, note, panel_width) - 1) * canvas.line_height(6);
}

void SettingsScreen::paint(const PaintContext& ctx, const Rect& panel, const UpdateScreen& update, bool busy) {
  Canvas& c = *ctx.canvas;
  Painter& p = *ctx.painter;
  const Settings& settings = state_->settings;
  const float x = panel.x, y = panel.y, w = panel.w;
  // u and v are the inner left and right edges, 26 inside the panel.
  const float u = x + 26, v = x + w - 26;
  auto heading = [&](const char16_t* text, float top, float bottom) {
    c.draw_text(text, Box{u, top, v, bottom}, 6, rgb(kAccent), 0, 0, true);
  };

  heading(u"CONTROLLERS", y + 56, y + 74);
  // Elided 130 short of v, leaving room for the 110-wide Players button that starts 136 from the
  // panel's right edge.
  c.draw_text(p.elide(u"Which controller plays as which player.", 5, w - 52 - 130), Box{u, y + 81, v - 130, y + 103},
              5, rgb(kMuted), 0, 0, true);
  p.draw_button(17, Rect{x + w - 136, y + 74, 110, 32}, u"Players…", false, !busy, false, 8);
  c.draw_line(u, y + 110, v, y + 110, rgb(kRule), 1);

  heading(u"RESOLUTION", y + 120, y + 138);
  c.draw_text(u"Window scale", Box{u, y + 146, u + 96, y + 166}, 5, rgb(kMuted), 0, 0, true);
  // Stored on every paint so that paint_scale_list, drawn later over the page, opens its list
  // under the drop-down as it now stands.
  scale_anchor = Rect{u + 96, y + 138, 180, 32};
  p.draw_dropdown(12, scale_anchor, scale_label(settings.scale), !busy, false);
  c.draw_line(u, y + 174, v, y + 174, rgb(kRule), 1);

  heading(u"UPDATES", y + 184, y + 202);
  // The whole line, wrapped: a failed check's reason is what the player
  // needs to read. The rows below it move down by what it adds.
  const float line_h = c.line_height(5);
  // The same extra moves the check box and the note down below the wrapped line.
  const float extra = static_cast<float>(update_text_rows(c, update, w) - 1) * line_h;
  const Box line{u, y + 209, u + update_text_width(update, w), y + 209 + line_h + extra + 4};
  c.draw_text(update.status_text(), line, 5, rgb(status_colour(update.state)), 0, 0, true);
  p.draw_button(9, Rect{x + w - 126, y + 202, 100, 32}, u"Check now", false,
                !busy && update.state != UpdateState::checking, false, 8);
  if (update.state == UpdateState::available) {
    p.draw_button(10, Rect{x + w - 262, y + 202, 128, 32}, u"Install update", true, !busy, false, 8);
  }
  p.draw_checkbox(8, u, y + 242 + extra, u"Check when the launcher starts", settings.check_updates, !busy);
  if (!note.empty()) {
    // Wrapped, never cut: a save that failed says why. The panel is taller
    // by the rows past the first (extra_height).
    const float rows_h = static_cast<float>(note_rows(c, note, w)) * c.line_height(6);
    // The warning colour while the note is the one a failed save left, the good colour otherwise.
    c.draw_text(note, Box{u, y + 262 + extra, v, y + 262 + extra + rows_h + 4}, 6,
                rgb(note == unsaved_note_ ? kWarn : kGood), 0, 0, true);
  }
}

void SettingsScreen::paint_scale_list(const PaintContext& ctx) {
  Canvas& c = *ctx.canvas;
  Painter& p = *ctx.painter;
  const Rect a = scale_anchor;
  // 6 below the drop-down and 136 tall: four 32-unit entries plus 4 of padding above and below.
  const float top = a.y + a.h + 6;
  const Box list{a.x, top, a.x + a.w, top + 136};
  c.fill_round_rect(list, 10, rgb(0x1B1E25));
  c.stroke_round_rect(list, 10, rgb(0x333A46), 1);
  for (int i = 0; i < 4; ++i) {
    const Rect entry{a.x + 4, top + 4 + 32.0f * i, a.w - 8, 32};
    if (p.hover_id == 13 + i) c.fill_round_rect(Box::of(entry), 6, rgb(0x2B3340));
    // The scale now in use is drawn in the accent colour.
    const int colour = state_->settings.scale == i + 1 ? kAccent : 0xE7E9EF;
    c.draw_text(scale_label(i + 1), Box{a.x + 14, entry.y, a.x + a.w - 14, entry.y + 32}, 5, rgb(colour), 0, 1,
                false);
    // Regions 13 to 16 are the ids on_action maps to scales 1 to 4.
    p.add_region(13 + i, entry);
  }
}

}  // namespace kvl
