// The players' controller assignment: the controllers the built game reports,
// the player the keyboard plays as, and a one-line note for the Players page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

struct Device {
  std::u16string name;
  std::int32_t number = 1;  // ordinal among controllers of the same name
  std::int32_t player = 0;  // the player asked for; 1 to 4, anything else none
};

struct Controls {
  std::vector<Device> devices;
  std::u16string note;
  std::uint32_t keyboard_player = 1;
};

}  // namespace kvl
