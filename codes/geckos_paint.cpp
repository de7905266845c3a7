// The content of the Codes page's panel: intro and guide lines, the table of
// codes, the foot line, the paste box, "Refresh list" and "Apply". The App
// has drawn the panel and its title and draws "Done" afterwards.
#include <algorithm>
#include <cmath>

#include "codes/geckos_screen.h"
#include "core/settings.h"
#include "core/text.h"
#include "ui/painter_palette.h"

namespace kvl {

namespace {

// Colours as 0xRRGGBB integers, made into a Color by rgb(); the two fills are the paste box's, the
// second while it has focus.
constexpr int kMuted = palette::kMuted;
constexpr int kFaint = palette::kDisabledText;
constexpr int kText = palette::kText;
constexpr int kBoxFill = 0x171B21;
constexpr int kBoxFillFocus = 0x1D222B;
constexpr int kBoxBorder = palette::kBorder;
constexpr int kAccent = palette::kAccent;

Color rgb(int value) { return Color::from_rgb(value); }

}  // namespace

// A fetch under way comes first, then the label of a guide whose codes are listed, then the hint;
// with no project or no guide known it is empty, and paint draws no guide line.
std::u16string GeckosScreen::guide_text() const {
  if (fetching) return u"Fetching what the guide for this disc holds…";
  if (!guide_label.empty()) return u"The guide's list is here (" + guide_label + u").";
  // It names the control there is; with no guide known there is nothing to fetch.
  if (state->project && guide_known) return u"Press Refresh list to see the codes the community's guide holds for this disc.";
  return {};
}

// The status wins over everything; otherwise a hovered row's id maps back to its code as
// codes[scroll_offset + (hover - 107)], e.g. hover 109 with scroll_offset 40 gives codes[42],
// checked against both the rows shown and the list's length.
std::u16string GeckosScreen::foot_text(int hover) const {
  if (!status.empty()) return status;
  const std::uint64_t n = codes.size();
  const std::uint64_t shown = rows_shown();
  // The scroll hint shows only while hover_id is 0 and the list is longer than the rows shown.
  if (shown < n && hover == 0)
    return format(u"%zu codes; scroll for the rest. %zu on for this game.", n, selection.applied.size());
  if (hover >= 107 && static_cast<std::uint64_t>(hover - 107) < shown && scroll_offset + (hover - 107) < n) {
    const GeckoCode& code = codes[scroll_offset + static_cast<std::uint64_t>(hover - 107)];
    if (code.runnable) return format(u"%zu operation(s) run once a frame.", code.op_count);
    if (!code.problem.empty()) return code.problem;
    return u"This code does nothing this game can run.";
  }
  // Switches clicked but not applied are named before the count, which counts only applied names.
  if (selection.edited != selection.applied) return u"Apply to write these changes to the game.";
  return format(u"%zu code(s) on for this game.", selection.applied.size());
}

void GeckosScreen::paint(const PaintContext& ctx, const Rect& panel, bool busy) {
  Canvas& canvas = *ctx.canvas;
  Painter& painter = *ctx.painter;
  const float left = panel.x + 26, right = panel.x + panel.w - 26, bottom = panel.y + panel.h;
  const bool has_project = state->project.has_value();
  const bool changed = selection.edited != selection.applied;

  const std::u16string intro = has_project
                                   ? u"Only codes written for this disc are listed. Each is switched on by itself."
                                   : u"Set up the game folder first: the codes are kept beside it.";
  canvas.draw_text(painter.elide(intro, 6, right - left), Box{left, panel.y + 58, right, panel.y + 76}, 6,
                   rgb(kMuted), 0, 0, true);

  const std::u16string guide_line = guide_text();
  if (!guide_line.empty())
    canvas.draw_text(painter.elide(guide_line, 6, right - left), Box{left, panel.y + 78, right, panel.y + 96}, 6,
                     rgb(kMuted), 0, 0, true);

  canvas.draw_text(u"On", Box{left, panel.y + 100, left + 24, panel.y + 116}, 6, rgb(kMuted), 0, 0, true);
  canvas.draw_text(u"Code", Box{left + 30, panel.y + 100, right - 102, panel.y + 116}, 6, rgb(kMuted), 0, 0, true);
  canvas.draw_text(u"From", Box{right - 96, panel.y + 100, right, panel.y + 116}, 6, rgb(kMuted), 2, 0, true);

  // Clamping first keeps scroll_offset + p below codes.size() for each p < shown, so the rows
  // below index in range.
  clamp_scroll();
  const std::uint64_t shown = rows_shown();
  for (std::uint64_t p = 0; p < shown; ++p) {
    const GeckoCode& code = codes[scroll_offset + p];
    // Rows stand 22 px apart from 120 below the panel's top, and each id is the one on_action and
    // foot_text map back to a row.
    const float y = panel.y + 120 + 22.0f * static_cast<float>(p);
    const int id = 107 + static_cast<int>(p);
    std::u16string label = code.name;
    if (!code.runnable) label += u" · can't run here";
    // The width leaves the 30 px check column at the left and the From column from right - 96.
    label = painter.elide(label, 5, (right - 96) - left - 30);
    const bool enabled = code.runnable && !busy;
    painter.draw_checkbox(id, left, y + 3, label, selection.is_on(code.name), enabled);
    canvas.draw_text(code.from_guide ? u"guide" : u"yours", Box{right - 96, y + 3, right, y + 19}, 6,
                     rgb(code.runnable ? kMuted : kFaint), 2, 0, true);
    // A row that cannot run, or any row while busy, gets no region, so clicking it does nothing.
    if (enabled) painter.add_region(id, Rect{left - 4, y - 3, (right - left) + 8, 24});
  }

  const std::u16string foot = foot_text(painter.hover_id);

  const Rect box{left, bottom - 162, right - left, 66};
  canvas.fill_round_rect(Box::of(box), 6, rgb(paste_focus ? kBoxFillFocus : kBoxFill));
  canvas.stroke_round_rect(Box::of(box), 6, rgb(paste_focus ? kAccent : kBoxBorder), 1);
  const float lh = canvas.line_height(6);
  if (!paste_text.empty()) {
    const std::vector<std::u16string> lines = split(paste_text, u'\n');
    // Only the last lines that fit in the box's 56 px of text room are drawn, at least one: with a
    // line height of 18, trunc(3.1) gives 3.
    const std::size_t fit = std::max<std::size_t>(1, static_cast<std::size_t>(std::trunc(56.0f / lh)));
    const std::size_t count = std::min(fit, lines.size());
    float top = box.y + 6;
    for (std::size_t i = lines.size() - count; i < lines.size(); ++i, top += lh) {
      // The last line is elided at its start, so the end being typed stays in view.
      const std::u16string shown_line = i + 1 == lines.size() ? painter.elide_start(lines[i], 6, right - left - 16) : lines[i];
      canvas.draw_text_middle(shown_line, Box{left + 8, top, right - 8, top + lh}, 6, rgb(kText), 0);
    }
  } else {
    canvas.draw_text(u"Paste a block of codes here, then Apply.", Box{left + 8, box.y + 6, right - 8, box.y + 6 + lh},
                     6, rgb(kFaint), 0, 0, true);
  }
  // Region 73 gives the paste box text focus in on_action.
  if (!busy) painter.add_region(73, box);

  const std::u16string link = fetching ? u"Fetching…" : u"Refresh list";
  const float link_w = painter.measure_text(link, 6) + 10;
  // Link 72 starts the guide fetch; it is disabled with no project or while a fetch runs.
  painter.draw_link(72, Rect{right - link_w, bottom - 86, link_w, 18}, link, has_project && !fetching);

  const float foot_w = (right - left) - link_w - 16;
  // An unsaved-choice text is elided in the middle so both its ends stay; any other foot is cut at
  // the end.
  const std::u16string foot_shown =
      is_unsaved_choice_text(foot) ? painter.elide_middle(foot, 5, foot_w) : painter.elide(foot, 5, foot_w);
  canvas.draw_text(foot_shown, Box{left, bottom - 84, right - link_w - 12, bottom - 66}, 5, rgb(kMuted), 0, 0, true);

  // Apply is enabled only when the switches differ from the applied ones or the paste box holds
  // text, and nothing is busy.
  const bool can_apply = !busy && has_project && (changed || !paste_text.empty());
  painter.draw_button(71, Rect{panel.x + panel.w - 274, bottom - 56, 110, 36}, u"Apply", true, can_apply, false, 8);
}

}  // namespace kvl
