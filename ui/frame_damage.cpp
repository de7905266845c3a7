#include "ui/frame_damage.h"

#include <algorithm>
#include <cmath>

namespace kvl {

namespace {

// More separate areas than this and a full repaint is simpler and no dearer.
constexpr std::size_t kMaxAreas = 8;

bool touch(const PixelRect& a, const PixelRect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

int to_int(float v) {
  // Far-off layout values stay far off without overflowing.
  return static_cast<int>(std::clamp(v, -1.0e8f, 1.0e8f));
}

}  // namespace

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  PixelRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  if (r.empty()) return PixelRect{};
  return r;
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return PixelRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

PixelRect pixel_area(const Rect& logical, float scale) {
  if (!(logical.w > 0.0f) || !(logical.h > 0.0f)) return PixelRect{};
  // Shapes reach one pixel past their edges and a stroke half its width
  // beyond that; four units cover every outline the pages draw.
  const float margin = 2.0f + 4.0f * scale;
  return PixelRect{to_int(std::floor(logical.x * scale - margin)), to_int(std::floor(logical.y * scale - margin)),
                   to_int(std::ceil((logical.x + logical.w) * scale + margin)),
                   to_int(std::ceil((logical.y + logical.h) * scale + margin))};
}

void FrameDamage::add(const PixelRect& area) {
  if (full_ || area.empty()) return;
  PixelRect grown = area;
  // Merging can make an area meet others it did not meet before.
  for (bool merged = true; merged;) {
    merged = false;
    for (auto it = areas_.begin(); it != areas_.end(); ++it) {
      if (touch(*it, grown)) {
        grown = unite(*it, grown);
        areas_.erase(it);
        merged = true;
        break;
      }
    }
  }
  areas_.push_back(grown);
  if (areas_.size() > kMaxAreas) {
    full_ = true;
    areas_.clear();
  }
}

void FrameDamage::clear() {
  full_ = false;
  areas_.clear();
}

}  // namespace kvl
