// The built game's answer to "--list-devices": the number rule its fields
// are read with, and the bounded run that asks for it. The reader itself is
// Controls::parse_device_list, a pure function on text.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kvl {

// The C library's atoi rules (leading white space, a sign, the digits up to
// the first other character; no digits give 0), saturated at the int32 range
// instead of overflowing.
std::int32_t read_leading_int(std::u16string_view text);

// A game that has not answered by then is ended with its whole tree, so a
// query never runs longer.
inline constexpr int kDeviceQueryLimitMs = 5000;

struct DeviceAnswer {
  enum Status { answered, not_started, timed_out };
  Status status = not_started;
  // What the game wrote; when it timed out, only its complete lines.
  std::string output;
};

// Runs the game with "--list-devices" and "--controls=" the controls file,
// standard output captured, and waits at most limit_ms for it to end. A stop
// flag (when not null) that turns true ends the game's tree at once; the
// answer then counts as timed out.
DeviceAnswer ask_game_for_devices(const std::filesystem::path& game_exe, const std::filesystem::path& controls_file,
                                  int limit_ms = kDeviceQueryLimitMs, const std::atomic<bool>* stop = nullptr);

}  // namespace kvl
