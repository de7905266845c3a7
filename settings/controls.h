// The players' controller assignment: the controllers the built game reports,
// the player the keyboard plays as, and a one-line note for the Players page.
// Plain data and pure rules on the UI thread; nothing here fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

struct Device {
  std::u16string name;
  std::int32_t number = 1;  // ordinal among controllers of the same name
  std::int32_t player = 0;  // the player asked for; 1 to 4, anything else none
};

// The name, with " #" and the number when the number is above 1.
std::u16string device_label(const Device& device);

// A choice list never holds more entries than the page has control ids for.
inline constexpr int kMaxChoices = 20;

struct Controls {
  std::vector<Device> devices;
  std::u16string note;
  std::uint32_t keyboard_player = 1;

  void reset();
  // The player each controller plays as after the rules, 0 for none; one per device.
  std::vector<int> effective_players() const;
  // Index of the first controller playing as n, -1 when none does.
  int device_for_player(int n) const;
  bool keyboard_is_player(int n) const;
  std::u16string player_label(int n) const;
  // "Not set", "Keyboard", then the controllers' labels; at most kMaxChoices.
  std::vector<std::u16string> choices() const;
  // Applies the pick of entry `choice` of player n's list.
  void assign(int n, int choice);

  // Appends the controllers of the game's "--list-devices" answer and takes
  // the keyboard's player from it; does not reset first (device_list.cpp).
  void parse_device_list(std::u16string_view text);
};

}  // namespace kvl
