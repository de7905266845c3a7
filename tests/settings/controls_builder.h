// A Controls value in one expression, for the tests of the assignment rules
// and of controls.txt.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/text.h"
#include "settings/controls.h"
#include "settings/controls_file.h"

namespace kvl::test {

inline Controls with(std::uint32_t keyboard, std::vector<Device> devices) {
  Controls c;
  c.keyboard_player = keyboard;
  c.devices = std::move(devices);
  return c;
}

// Every line of controls.txt a pick could decide: the keyboard's and each
// controller's.
inline PickedLines every_line(const Controls& c) {
  PickedLines all;
  all.keyboard = true;
  for (const Device& device : c.devices) all.labels.insert(wide_to_utf8(device_label(device)));
  return all;
}

}  // namespace kvl::test
