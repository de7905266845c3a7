// Painting the Mods page inside the panel the App drew: the hint, the column
// heads, up to ten rows with their switches, the summary and patch lines, the
// two links and Apply.
#include <algorithm>

#include "core/settings.h"
#include "core/text.h"
#include "mods/mods_screen.h"
#include "ui/painter_palette.h"

namespace kvl {
namespace {

constexpr int kTextColour = palette::kMuted;

void text(const PaintContext& ctx, const std::u16string& s, float left, float top, float right, float bottom,
          int style, int align = 0) {
  ctx.canvas->draw_text(s, Box{left, top, right, bottom}, style, Color::from_rgb(kTextColour, 1.0f), align, 0, true);
}

// Names and descriptions from a catalog may hold line breaks, and every text
// of the page has one line: each break (CR LF counting as one) draws as a blank.
std::u16string one_line(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') continue;
    out.push_back(s[i] == u'\r' || s[i] == u'\n' ? u' ' : s[i]);
  }
  return out;
}

}  // namespace

void ModsScreen::paint(const PaintContext& ctx, const Rect& page, bool busy) {
  Painter& painter = *ctx.painter;
  const float x = page.x, y = page.y, w = page.w, h = page.h;
  const float L = x + 26, R = x + w - 26, A = R - 150, V = A - 90;

  text(ctx, u"Only mods this disc can play are listed. A disc patch replaces the whole disc. Apply writes the checks.",
       L, y + 60, R, y + 80, 6);
  const float t = y + 86;
  text(ctx, u"On", L, t, L + 24, t + 16, 6);
  text(ctx, u"Mod", L + 30, t, V - 6, t + 16, 6);
  text(ctx, u"Version", V, t, A - 6, t + 16, 6, 2);
  text(ctx, u"Author", A, t, R, t + 16, 6, 2);

  const std::size_t rows = list.shown_rows();
  std::size_t drawn = 0;
  for (std::size_t i = 0; i < rows && scroll + i < list.entries.size(); ++i, ++drawn) {
    const ModEntry& e = list.entries[scroll + i];
    const float r = y + 108 + 34.0f * float(i);
    std::u16string label = one_line(e.name);
    if (e.is_patch) {
      label += u" · disc patch";
    } else if (!e.info.gecko.empty()) {
      label += u" · codes";
    }
    if (!e.local) label += u" · download";
    const bool enabled = !busy && list.can_enable(e);
    const int id = 20 + int(i);
    painter.draw_checkbox(id, L, r + 6, painter.elide(label, 5, V - L - 30), list.is_on(e), enabled);
    text(ctx, painter.elide(one_line(e.version), 6, 84), V, r + 4, A - 6, r + 26, 6, 2);
    text(ctx, painter.elide(one_line(e.author), 6, R - A), A, r + 4, R, r + 26, 6, 2);
    if (enabled) painter.add_region(id, Rect{L - 4, r - 4, R - L + 8, 30});
  }
  const float E = y + 108 + 34.0f * float(drawn);

  const ModEntry* hovered = nullptr;
  if (painter.hover_id >= 20 && painter.hover_id < 20 + int(drawn)) {
    hovered = &list.entries[scroll + std::size_t(painter.hover_id - 20)];
  }
  const bool changed = list.selected_ids != list.applied_ids || list.selected_patch_id != list.applied_patch_id;

  std::u16string summary;
  if (hovered && !hovered->description.empty()) {
    summary = hovered->description;
  } else if (!status.empty()) {
    summary = status;
  } else if (changed) {
    summary = u"Apply to write these changes to the game.";
  } else {
    summary = summary_text();
  }
  float next = E + 30;
  if (list.entries.empty()) {
    // With no rows the line tells how to make a mod: it wraps over the room
    // the rows would take, never cut.
    const std::u16string whole = one_line(summary);
    next = E + 8 + ctx.canvas->line_height(5) * float(ctx.canvas->count_wrapped_lines(whole, 5, R - L)) + 4;
    text(ctx, whole, L, E + 8, R, next, 5);
  } else {
    const std::u16string line = one_line(summary);
    text(ctx, is_unsaved_choice_text(line) ? painter.elide_middle(line, 5, R - L) : painter.elide(line, 5, R - L), L,
         E + 8, R, E + 30, 5);
  }

  // Only the rows below the last one drawn are "more": rows scrolled past
  // are above it.
  const std::size_t below = list.entries.size() > scroll + drawn ? list.entries.size() - scroll - drawn : 0;
  if (!patch_status.empty()) {
    text(ctx, painter.elide(one_line(patch_status), 6, R - L), L, next, R, next + 18, 6);
  } else if (below > 0) {
    // Rows below may be catalog entries not yet downloaded: "below", not
    // "in the mods folder".
    text(ctx, format(u"… and %zu more below.", below), L, next, R, next + 18, 6);
  }

  painter.draw_link(19, Rect{L, y + h - 84, 160, 18}, u"Open the mods folder", true);
  painter.draw_link(34, Rect{L + 172, y + h - 84, 190, 18}, u"Choose a patch file…", true);
  painter.draw_button(33, Rect{x + w - 274, y + h - 56, 110, 36}, downloading_ ? u"Cancel" : u"Apply", true,
                      downloading_ || (changed && !busy), false, 8);
}

}  // namespace kvl
