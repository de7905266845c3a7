// The built game's answer to "--list-devices": the number rule its fields
// are read with, and the bounded run that asks for it. The reader itself is
// Controls::parse_device_list, a pure function on text.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "settings/controls.h"

namespace kvl {

// The C library's atoi rules (leading white space, a sign, the digits up to
// the first other character; no digits give 0), saturated at the int32 range
// instead of overflowing.
std::int32_t read_leading_int(std::u16string_view text);

// A game that has not answered by then is ended with its whole tree, so a
// query never runs longer.
inline constexpr int kDeviceQueryLimitMs = 5000;

// A real answer names a handful of controllers in a few hundred bytes; a
// game that writes more than this is not answering, and is ended.
inline constexpr std::size_t kDeviceAnswerMaxBytes = 256 * 1024;

// What is kept of the game's standard error: enough for the reason it gives
// when it fails, never a flood.
inline constexpr std::size_t kDeviceErrorsMaxBytes = 4096;

struct DeviceAnswer {
  // crashed: ended by a signal; too_long: ended at kDeviceAnswerMaxBytes;
  // failed: exited with an error code before it listed the keyboard, so the
  // answer says nothing sure of the keyboard's player (a game that cannot
  // load its libraries ends so, with 127). An error code after the keyboard
  // line leaves the answer whole.
  enum Status { answered, not_started, timed_out, crashed, too_long, failed };
  Status status = not_started;
  int exit_code = 0;
  // What the game wrote; when it did not end by itself, only its complete
  // lines, and nothing when it wrote too much.
  std::string output;
  // The start of what it wrote on its standard error (kDeviceErrorsMaxBytes).
  std::string errors;
  // The output as read by Controls::parse_device_list: devices and the
  // keyboard's player, worked out on the thread that asked.
  Controls read;
};

// Runs the game with "--list-devices" and "--controls=" the controls file,
// standard output and standard error captured apart, and waits at most limit_ms for it to end. A stop
// flag (when not null) that turns true ends the game's tree at once; the
// answer then counts as timed out. The answer is read into `read` before
// this returns, so the caller's thread does the decoding, never the UI's.
DeviceAnswer ask_game_for_devices(const std::filesystem::path& game_exe, const std::filesystem::path& controls_file,
                                  int limit_ms = kDeviceQueryLimitMs, const std::atomic<bool>* stop = nullptr);

}  // namespace kvl
