// A canvas with the system fonts at scale 1 for the widget tests, and a
// reading of one pixel's 0xRRGGBB colour at a point in logical units.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "ui/canvas.h"
#include "ui/painter.h"

namespace kvl::test {

class WidgetCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    std::u16string error;
    ASSERT_TRUE(canvas.init(nullptr, &error)) << "install fonts-dejavu-core";
    canvas.resize(width, height, 1.0f);
    canvas.clear(Color::from_rgb(0x12141A));
  }
  PaintContext context() { return PaintContext{&canvas, &painter, float(width), float(height)}; }
  int rgb_at(float x, float y) const {
    return static_cast<int>(canvas.pixels()[static_cast<int>(y) * canvas.width() + static_cast<int>(x)] & 0xFFFFFF);
  }

  int width = 900, height = 640;
  Canvas canvas;
  Painter painter{&canvas};
};

}  // namespace kvl::test
