// A Controls value in one expression, for the tests of the assignment rules
// and of controls.txt.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "settings/controls.h"

namespace kvl::test {

inline Controls with(std::uint32_t keyboard, std::vector<Device> devices) {
  Controls c;
  c.keyboard_player = keyboard;
  c.devices = std::move(devices);
  return c;
}

}  // namespace kvl::test
