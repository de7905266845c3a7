// The own chooser's panel: backdrop, title, path field, "Up", the list with
// only its visible rows, the hint or message line and the two buttons.
#include <algorithm>

#include "ui/picker.h"

namespace kvl {
namespace {

// Paints the own chooser as a panel centred over a dimmed window and registers the ids
// PickerScreen handles: 64 for "Up", 65 for the path field, 66 and 67 for the primary and Cancel
// buttons, and 120 plus the entry index for each visible row. paint also writes to the state: it
// clamps scroll and follows the selection, so it must run after the arrows set follow_selection.
// The hint and label helpers give texts for folders and patches, and the disc image texts for any
// other kind.
constexpr float kRowHeight = 26;

Color rgb(int value, float alpha = 1.0f) { return Color::from_rgb(value, alpha); }

}  // namespace

const char16_t* picker_hint(PickerKind kind) {
  switch (kind) {
    case PickerKind::folder: return u"Choose this folder, or open a sub-folder.";
    case PickerKind::disc_patch: return u"Choose a patch file, or type its path.";
    default: return u"Choose a disc image, or type its path.";
  }
}

const char16_t* picker_primary_label(PickerKind kind) {
  switch (kind) {
    case PickerKind::folder: return u"Use This Folder";
    case PickerKind::disc_patch: return u"Choose Patch";
    default: return u"Choose Image";
  }
}

void PickerScreen::paint(const PaintContext& ctx) {
  Canvas& canvas = *ctx.canvas;
  Painter& painter = *ctx.painter;
  PickerState& s = state_;
  const float W = ctx.width, H = ctx.height;
  // A margin of 30 units per side, capped at 760 by 560; e.g. an 800 by 600 window gives a 740 by
  // 540 panel at (30, 30).
  const float pw = std::min(W - 60, 760.0f), ph = std::min(H - 60, 560.0f);
  const float x0 = (W - pw) / 2, y0 = (H - ph) / 2;

  canvas.fill_rect(Box{0, 0, W, H}, rgb(0x000000, 0.62f));
  const Box panel{x0, y0, x0 + pw, y0 + ph};
  canvas.fill_round_rect(panel, 16, rgb(0x171A21));
  canvas.stroke_round_rect(panel, 16, rgb(0x333A46), 1);
  canvas.draw_text(s.title, Box{x0 + 24, y0 + 18, x0 + pw - 24, y0 + 46}, 3, rgb(0xE7E9EF), 0, 0, true);

  const Rect field{x0 + 24, y0 + 56, pw - 124, 34};
  canvas.fill_round_rect(Box::of(field), 8, rgb(s.typing ? 0x20252D : 0x1B1E25));
  canvas.stroke_round_rect(Box::of(field), 8, rgb(s.typing ? 0xE2693A : 0x333A46), 1);
  // Typing goes on at the end, so a path too long for the field shows its
  // end, and while the field has the keys a caret stands after it.
  const std::u16string shown = painter.elide_start(s.typed_path, 5, field.w - 24);
  canvas.draw_text(shown, Box{field.x + 10, field.y, field.x + field.w - 10, field.y + 34}, 5, rgb(0xE7E9EF), 0, 1,
                   false);
  if (s.typing) {
    // The caret stays at the field's inner right edge once the shown text reaches it.
    const float caret = std::min(field.x + 11 + painter.measure_text(shown, 5), field.x + field.w - 11);
    canvas.fill_rect(Box{caret, field.y + 8, caret + 1.5f, field.y + 26}, rgb(0xE7E9EF));
  }
  painter.add_region(65, field);
  painter.draw_button(64, Rect{field.x + field.w + 10, field.y, 66, 34}, u"Up", false, true, false, 8);

  const Box list{x0 + 24, y0 + 100, x0 + pw - 24, y0 + ph - 76};
  canvas.fill_round_rect(list, 10, rgb(0x0D0F13));
  canvas.stroke_round_rect(list, 10, rgb(0x242932), 1);

  const int count = static_cast<int>(s.entries.size());
  // Whole rows that fit the list, never fewer than one; e.g. a panel 560 high gives (560 - 188) /
  // 26 = 14 rows.
  const int visible = std::max(1, static_cast<int>((ph - 176 - 12) / kRowHeight));
  // A shorter list or a smaller window cannot leave the scroll past the last full page; e.g. 20
  // entries with 14 visible allow at most 6, and fewer entries than rows give 0.
  s.scroll = std::min(s.scroll, std::max(0, count - visible));
  // Moves the scroll only as far as needed, so the selected row becomes the first or last visible
  // one.
  if (s.follow_selection && s.selected >= 0) {
    if (s.selected < s.scroll) s.scroll = s.selected;
    if (s.selected >= s.scroll + visible) s.scroll = s.selected - visible + 1;
  }
  // Cleared on every paint, so a later wheel scroll is not pulled back to the selection.
  s.follow_selection = false;
  for (int k = 0; k < visible && s.scroll + k < count; ++k) {
    const int i = s.scroll + k;
    const PickerEntry& entry = s.entries[i];
    // Rows start 6 units inside the list box, which begins 100 below the panel's top.
    const Rect row{x0 + 30, y0 + 106 + kRowHeight * k, pw - 60, kRowHeight};
    if (i == s.selected) {
      // The accent mark tells the selection from the row under the pointer,
      // whose fill is close to it.
      canvas.fill_round_rect(Box::of(row), 6, rgb(0x2B3340));
      canvas.fill_round_rect(Box{row.x + 2, row.y + 6, row.x + 5, row.y + kRowHeight - 6}, 1.5f, rgb(0xE2693A));
    } else if (painter.hover_id == 120 + i) {
      canvas.fill_round_rect(Box::of(row), 6, rgb(0x222732));
    }
    // The ".." row reads "Parent folder"; other folders end in "/".
    const std::u16string label =
        !entry.is_folder ? entry.name : entry.name == u".." ? u"Parent folder" : entry.name + u"/";
    canvas.draw_text_middle(label, Box{row.x + 10, row.y, row.x + row.w - 10, row.y + kRowHeight}, 5,
                            rgb(entry.is_folder ? 0xC8CEDE : 0xE7E9EF), 0);
    // The id carries the entry index, not the row's position on screen, so a click needs no scroll
    // offset.
    painter.add_region(120 + i, row);
  }
  if (count == 0) {
    const char16_t* hint = s.kind == PickerKind::disc_image ? u"No disc images here. Type the path, or drop the image on the window."
                           : s.kind == PickerKind::disc_patch ? u"No patch files here. Type the path, or open another folder."
                                                              : u"No sub-folders here. Type the path, or use this folder.";
    canvas.draw_text(hint, Box{x0 + 38, y0 + 110, x0 + pw - 38, y0 + 134}, 5, rgb(0x98A1B2), 0, 0, true);
  }

  // Ends 324 units before the panel's right edge, so the line stops short of the primary button at
  // pw - 308.
  const Box message_box{x0 + 24, y0 + ph - 66, x0 + pw - 324, y0 + ph - 44};
  if (!s.message.empty()) {
    canvas.draw_text(s.message, message_box, 6, rgb(0xE8B64C), 0, 0, true);
  } else {
    canvas.draw_text(picker_hint(s.kind), message_box, 6, rgb(0x98A1B2), 0, 0, true);
  }
  painter.draw_button(67, Rect{x0 + pw - 124, y0 + ph - 52, 100, 34}, u"Cancel", false, true, false, 8);
  painter.draw_button(66, Rect{x0 + pw - 308, y0 + ph - 52, 176, 34}, picker_primary_label(s.kind), true, true,
                      false, 8);
}

}  // namespace kvl
