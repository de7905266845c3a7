// Pixel comparison for the drawing tests: on a mismatch both frames are
// written as 32-bit BMP files into the working folder (the build folder under
// ctest), so a person can look at what differs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/bmp_writer.h"

namespace kvl::test {

// Expects equal frames; on the first difference reports it and dumps both.
inline void expect_same_frame(const std::vector<std::uint32_t>& actual,
                              const std::vector<std::uint32_t>& expected, int width, int height,
                              const std::string& name) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      write_bmp(name + ".actual.bmp", actual.data(), width, height);
      write_bmp(name + ".expected.bmp", expected.data(), width, height);
      ADD_FAILURE() << name << ": pixel (" << i % width << ", " << i / width << ") is " << std::hex
                    << actual[i] << ", expected " << expected[i] << "; frames written as " << name
                    << ".actual.bmp and " << name << ".expected.bmp";
      return;
    }
  }
}

}  // namespace kvl::test
