// The widget layer over the canvas: buttons, links, checkboxes, dropdowns,
// status dots and panels in the launcher's palette, texts shortened with "…",
// and the hit regions that turn a pointer position into a control id. The
// App owns one beside its canvas and keeps the hovered and pressed ids in it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/canvas.h"
#include "ui/color.h"

namespace kvl {

class Painter;

// What the App hands to every paint operation for one frame.
struct PaintContext {
  Canvas* canvas = nullptr;
  Painter* painter = nullptr;
  float width = 0, height = 0;  // the frame in logical units
};

struct HitRegion {
  Rect rect;
  int id = 0;
};

// Draws a button's inside instead of its label: the button's rect and its text colour.
using ButtonContent = std::function<void(const Rect&, Color)>;

class Painter {
 public:
  explicit Painter(Canvas* canvas = nullptr) : canvas(canvas) {}

  void clear_regions() { regions.clear(); }
  void add_region(int id, const Rect& rect) { regions.push_back(HitRegion{rect, id}); }
  // The newest region holding the point, edges included; 0 for none.
  int hit_test(float x, float y) const;
  std::optional<Rect> find_region(int id) const;

  float measure_text(std::u16string_view text, int style) const;
  // Cut at the end ("…" last) or in the middle (paths) to fit max_width.
  std::u16string elide(std::u16string_view text, int style, float max_width) const;
  std::u16string elide_middle(std::u16string_view text, int style, float max_width) const;
  // "…" and the longest end of the text that fits (the text itself when it
  // fits); never starts inside a surrogate pair. A line being typed keeps its
  // newest characters in view.
  std::u16string elide_start(std::u16string_view text, int style, float max_width) const;

  void draw_button(int id, const Rect& rect, std::u16string_view label, bool primary, bool enabled,
                   bool danger, int style, const ButtonContent& content = nullptr);
  void draw_link(int id, const Rect& rect, std::u16string_view label, bool enabled);
  void draw_checkbox(int id, float x, float y, std::u16string_view label, bool checked, bool enabled);
  void draw_dropdown(int id, const Rect& rect, std::u16string_view text, bool enabled, bool placeholder);
  // state 1 good, 2 warning, 3 error, anything else neutral.
  void draw_status_dot(const Rect& rect, std::u16string_view label, int state);
  void draw_panel(const Rect& rect);

  Canvas* canvas = nullptr;
  int hover_id = 0;    // the control under the pointer
  int pressed_id = 0;  // the control the left button went down on
  std::vector<HitRegion> regions;  // this frame's, in painting order

 private:
  struct Cuts;
  bool hovered(int id) const { return id != 0 && hover_id == id; }
  bool held(int id) const { return id != 0 && pressed_id == id; }
  void fill_and_border(const Box& box, float radius, int fill, int border);
};

}  // namespace kvl
