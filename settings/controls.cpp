#include "settings/controls.h"

#include "core/text.h"

namespace kvl {

namespace {

bool is_player(std::int64_t n) { return n >= 1 && n <= 4; }

}  // namespace

std::u16string device_label(const Device& device) {
  // Built by hand rather than formatted: a name may be longer than the
  // formatter's buffer, and a cut label would never match the game's.
  if (device.number <= 1) return device.name;
  return device.name + u" #" + format(u"%d", device.number);
}

void Controls::reset() {
  devices.clear();
  note.clear();
  keyboard_player = 1;
}

std::vector<int> Controls::effective_players() const {
  std::vector<int> result(devices.size(), 0);
  bool taken[5] = {};
  // The keyboard is served first: no controller can displace it.
  if (is_player(keyboard_player)) taken[keyboard_player] = true;
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::int32_t asked = devices[i].player;
    if (is_player(asked) && !taken[asked]) {
      result[i] = asked;
      taken[asked] = true;
    }
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    if (result[i] != 0) continue;
    for (int p = 1; p <= 4; ++p) {
      if (!taken[p]) {
        result[i] = p;
        taken[p] = true;
        break;
      }
    }
  }
  return result;
}

int Controls::device_for_player(int n) const {
  if (!is_player(n)) return -1;  // 0 would otherwise find a controller playing as nobody
  const std::vector<int> players = effective_players();
  for (size_t i = 0; i < players.size(); ++i) {
    if (players[i] == n) return static_cast<int>(i);
  }
  return -1;
}

bool Controls::keyboard_is_player(int n) const { return is_player(n) && std::uint32_t(n) == keyboard_player; }

std::u16string Controls::player_label(int n) const {
  if (keyboard_is_player(n)) return u"Keyboard";
  const int index = device_for_player(n);
  if (index >= 0) return device_label(devices[size_t(index)]);
  return u"Not set";
}

std::vector<std::u16string> Controls::choices() const {
  std::vector<std::u16string> list{u"Not set", u"Keyboard"};
  for (const Device& device : devices) {
    if (list.size() >= size_t(kMaxChoices)) break;
    list.push_back(device_label(device));
  }
  return list;
}

void Controls::assign(int n, int choice) {
  if (!is_player(n)) return;
  auto withdraw_requests_for = [&](int player) {
    for (Device& device : devices) {
      if (device.player == player) device.player = 0;
    }
  };
  if (choice == 1) {
    withdraw_requests_for(n);
    keyboard_player = std::uint32_t(n);
    return;
  }
  const bool picks_device = choice >= 2 && size_t(choice - 2) < devices.size();
  if (picks_device && devices[size_t(choice - 2)].player == n) return;
  withdraw_requests_for(n);
  if (keyboard_player == std::uint32_t(n)) {
    // The picked controller's old request still counts while the keyboard
    // looks for a player nobody asks for.
    for (int i = 1; i <= 4; ++i) {
      if (i == n) continue;
      bool asked = false;
      for (const Device& device : devices) asked = asked || device.player == i;
      if (!asked) {
        keyboard_player = std::uint32_t(i);
        break;
      }
    }
  }
  if (picks_device) devices[size_t(choice - 2)].player = n;
}

}  // namespace kvl
