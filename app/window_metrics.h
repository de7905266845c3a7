// The arithmetic between the window's pixels and the layout: the zoom that
// fits the 1060 x 820 design size, and the size stored in the settings.
#pragma once

namespace kvl {

struct LayoutFit {
  float zoom = 1.0f;          // 1 to 2
  float canvas_scale = 1.0f;  // pixels per layout unit
  float width = 1060.0f;      // the canvas in layout units
  float height = 820.0f;
};

// pixel_width and pixel_height are at least 1; display_scale as the window
// reports it (a value of 0.01 or less counts as no scale: zoom 1).
LayoutFit fit_layout(int pixel_width, int pixel_height, float display_scale);

struct StoredSize {
  int width = 1060;
  int height = 820;
};

// The window's size in layout units, each side rounded to the nearest unit.
StoredSize stored_window_size(int pixel_width, int pixel_height, float display_scale);

}  // namespace kvl
