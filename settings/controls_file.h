// controls.txt, the file that tells the built game which controller plays as
// which player: its line rules and its rewrite from the old text and the
// current assignment. Pure functions on text; the Players page does the I/O.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "settings/controls.h"

namespace kvl {

struct PadLine {
  std::u16string label;
  std::int32_t player = 0;
};

// The pad line's label and player when the line is a pad line that counts
// (two different double quotes, a player 1 to 4 after the last one).
std::optional<PadLine> read_pad_line(std::u16string_view line);
// True when the line's first space-separated piece, after trimming, is "pad".
bool is_pad_line(std::u16string_view line);
bool is_keyboard_line(std::u16string_view line);
// "pad = \"label\" N\n"
std::u16string pad_line(std::u16string_view label, int player);

struct ControlsRewrite {
  std::string text;                        // the new file, UTF-8
  std::map<std::u16string, int> pads;      // label to player, ordered by label
  int highest = 1;                         // highest player among the pads, at least 1
};

// The new controls.txt: the old file's other lines in place (blank ones and
// pad lines that do not count included), then the keyboard's line when it is
// not player 1, then one pad line per label, present controllers at their
// effective player and absent ones as the old file had them. A line of the
// player's that reads like a pad line for a label the launcher decides is
// replaced by the launcher's, so that no controller gets two. The old file is
// taken as bytes so that the player's own lines come back byte for byte, also
// where they are not UTF-8.
ControlsRewrite rewrite_controls_file(std::string_view old_bytes, const Controls& controls);

}  // namespace kvl
