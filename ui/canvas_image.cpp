// Images on the canvas: cover fit (the image fills the box, the excess
// cropped equally on both sides), bilinear sampling and rounded corners.
#include <algorithm>
#include <cmath>

#include "ui/canvas.h"
#include "ui/canvas_raster.h"

namespace kvl {

namespace {

// One axis of the source position: clamp((p - start) / extent, 0, 1) x
// visible + origin - 0.5, split into two neighbours and a fraction.
template <class Sample>
Sample sample_at(float p, float start, float extent, float visible, float origin, int size) {
  const float s = raster::clamp01((p - start) / extent) * visible + origin - 0.5f;
  const int i0 = raster::clamp_to_int(std::floor(s), 0, size - 1);
  return Sample{i0, std::min(size - 1, i0 + 1), raster::clamp01(s - static_cast<float>(i0))};
}

inline float channel(std::uint32_t word, int shift) {
  return static_cast<float>((word >> shift) & 0xFF) / 255.0f;
}

}  // namespace

void Canvas::draw_image(const Box& box, const std::uint32_t* pixels, int width, int height,
                        float radius, float opacity) {
  if (!pixels || width < 1 || height < 1 || !(opacity > 0.0f) || pixels_.empty()) return;
  const float l = box.left * scale_, t = box.top * scale_;
  const float r = box.right * scale_, b = box.bottom * scale_;
  const float bw = r - l, bh = b - t;
  if (!(bw > 0.0f) || !(bh > 0.0f)) return;
  const float k = std::fmax(bh / static_cast<float>(height), bw / static_cast<float>(width));
  const float vw = bw / k, vh = bh / k;
  const float ox = (static_cast<float>(width) - vw) * 0.5f;
  const float oy = (static_cast<float>(height) - vh) * 0.5f;
  const raster::ScanArea area = raster::scan_area(l, t, r, b, width_, height_);
  if (area.empty()) return;
  const raster::RoundBox rb(l, t, r, b, radius * scale_);

  // The source columns depend on the frame column only: work them out once.
  std::vector<ImageSample>& columns = column_samples_;
  columns.resize(static_cast<std::size_t>(area.x1 - area.x0));
  for (int x = area.x0; x < area.x1; ++x) {
    columns[static_cast<std::size_t>(x - area.x0)] =
        sample_at<ImageSample>(static_cast<float>(x) + 0.5f, l, bw, vw, ox, width);
  }
  for (int y = area.y0; y < area.y1; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    const float qy = rb.qy(py);
    const ImageSample row_sample = sample_at<ImageSample>(py, t, bh, vh, oy, height);
    const std::uint32_t* src0 = pixels + static_cast<std::size_t>(row_sample.i0) * width;
    const std::uint32_t* src1 = pixels + static_cast<std::size_t>(row_sample.i1) * width;
    const float fy = row_sample.f;
    std::uint32_t* dst = pixels_.data() + static_cast<std::size_t>(y) * width_;
    for (int x = area.x0; x < area.x1; ++x) {
      const float mask = raster::clamp01(0.5f - raster::RoundBox::distance(rb.qx(static_cast<float>(x) + 0.5f), qy, rb.rr));
      const float o = mask * opacity;
      if (!(o > 0.0f)) continue;
      const ImageSample& c = columns[static_cast<std::size_t>(x - area.x0)];
      const std::uint32_t p00 = src0[c.i0], p10 = src0[c.i1], p01 = src1[c.i0], p11 = src1[c.i1];
      const float fx = c.f;
      const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy);
      const float w01 = (1.0f - fx) * fy, w11 = fx * fy;
      auto mix = [&](int shift) {
        return w00 * channel(p00, shift) + w10 * channel(p10, shift) + w01 * channel(p01, shift) +
               w11 * channel(p11, shift);
      };
      const float a = mix(24);
      if (!(a > 0.0f)) continue;
      dst[x] = blend(dst[x], Color{mix(16), mix(8), mix(0), a}, o);
    }
  }
}

}  // namespace kvl
