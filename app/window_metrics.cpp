#include "app/window_metrics.h"

#include <algorithm>
#include <cmath>

namespace kvl {

LayoutFit fit_layout(int pixel_width, int pixel_height, float display_scale) {
  const float w = static_cast<float>(pixel_width);
  const float h = static_cast<float>(pixel_height);
  LayoutFit fit;
  if (display_scale > 0.01f) {
    fit.zoom = std::clamp(std::min(w / display_scale / 1060.0f, h / display_scale / 820.0f), 1.0f,
                          2.0f);
    fit.canvas_scale = display_scale * fit.zoom;
  }
  // A display scale that small is no measure at all; dividing by it would
  // make the layout endless.
  fit.width = w / fit.canvas_scale;
  fit.height = h / fit.canvas_scale;
  return fit;
}

StoredSize stored_window_size(int pixel_width, int pixel_height, float display_scale) {
  if (!(display_scale > 0.0f)) display_scale = 1.0f;
  return StoredSize{static_cast<int>(std::lround(pixel_width / display_scale)),
                    static_cast<int>(std::lround(pixel_height / display_scale))};
}

}  // namespace kvl
