// Painting part of a frame: while a job runs, a spinner step or a few new
// Activity lines change a few small boxes of the page. Those are painted
// again under the canvas's clip by the same code that paints the whole
// frame, so every pixel comes out as a full repaint draws it, and only the
// boxes whose pixels changed are shown.
#include <algorithm>
#include <vector>

#include "app/app.h"

namespace kvl {

namespace {

// The frame's pixels of an area, row after row.
std::vector<std::uint32_t> copy_area(const Canvas& canvas, const PixelRect& area) {
  std::vector<std::uint32_t> out;
  out.reserve(static_cast<std::size_t>(area.width()) * area.height());
  const std::uint32_t* pixels = canvas.pixels().data();
  for (int y = area.y0; y < area.y1; ++y) {
    const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * canvas.width();
    out.insert(out.end(), row + area.x0, row + area.x1);
  }
  return out;
}

bool area_equals(const Canvas& canvas, const PixelRect& area, const std::vector<std::uint32_t>& before) {
  const std::uint32_t* pixels = canvas.pixels().data();
  const std::size_t width = static_cast<std::size_t>(area.width());
  for (int y = area.y0; y < area.y1; ++y) {
    const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * canvas.width() + area.x0;
    if (!std::equal(row, row + width, before.begin() + static_cast<std::ptrdiff_t>((y - area.y0) * width))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void App::paint_areas(const std::vector<PixelRect>& areas) {
  if (!canvas.has_pixels()) return;
  const PixelRect frame{0, 0, canvas.width(), canvas.height()};
  std::vector<PixelRect> changed;
  for (const PixelRect& wanted : areas) {
    const PixelRect area = intersect(wanted, frame);
    if (area.empty()) continue;
    const std::vector<std::uint32_t> before = copy_area(canvas, area);
    canvas.set_clip(area);
    paint_frame();
    canvas.reset_clip();
    if (!area_equals(canvas, area, before)) changed.push_back(area);
  }
  // A frame whose pixels did not change is not shown again.
  if (!changed.empty()) window.present_areas(canvas.pixels().data(), canvas.width(), canvas.height(), changed);
}

}  // namespace kvl
