// What a repaint has to cover: the whole frame, or a few rectangles of
// pixels whose content changed (the spinner's bar, new Activity lines). The
// window gathers it between frames; the App repaints and presents only it.
#pragma once

#include <vector>

#include "ui/color.h"

namespace kvl {

// Pixel edges, end exclusive.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x0 >= x1 || y0 >= y1; }
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool operator==(const PixelRect&) const = default;
};

PixelRect intersect(const PixelRect& a, const PixelRect& b);
PixelRect unite(const PixelRect& a, const PixelRect& b);

// The pixels a logical rectangle touches at scale, grown by a margin wide
// enough for the anti-aliased fringe and a stroke of a few units around it.
PixelRect pixel_area(const Rect& logical, float scale);

class FrameDamage {
 public:
  void add_full() {
    full_ = true;
    areas_.clear();
  }
  // Empty areas are dropped; overlapping ones merge; beyond a few areas the
  // whole frame is cheaper to repaint than to track.
  void add(const PixelRect& area);
  bool full() const { return full_; }
  bool empty() const { return !full_ && areas_.empty(); }
  const std::vector<PixelRect>& areas() const { return areas_; }
  void clear();

 private:
  bool full_ = false;
  std::vector<PixelRect> areas_;
};

}  // namespace kvl
