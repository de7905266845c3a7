// controls.txt, the file that tells the built game which controller plays as
// which player: its line rules and its rewrite after a pick. Pure functions
// on the file's bytes; the Players page does the I/O.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "settings/controls.h"

namespace kvl {

// A pad line that counts, as read from its bytes: the label between the
// line's first and last double quote, and the player after the last one.
struct PadLine {
  std::string label;
  std::int32_t player = 0;
};

// The label and player when the line is a pad line that counts (its first
// space-separated piece "pad", two different double quotes, a player 1 to 4
// after the last one).
std::optional<PadLine> read_pad_line(std::string_view line);
// True when the line's first space-separated piece, after trimming, is "pad".
bool is_pad_line(std::string_view line);
bool is_keyboard_line(std::string_view line);
// The label a line speaks of: that of a pad line, or of a line the game may
// take for one although the launcher's rule does not ("pad=" without a blank,
// "Pad" in capitals); none when the line names no label in double quotes.
std::optional<std::string> line_label(std::string_view line);
// The player a keyboard line gives: the number after its first "=", 0 when
// there is none.
std::int32_t keyboard_line_player(std::string_view line);
// "pad = \"label\" N\n", as UTF-8.
std::string pad_line(std::u16string_view label, int player);

// What one pick decides, and so the only lines of controls.txt it changes:
// the keyboard's when the pick moved the keyboard, and those of each
// controller whose request it changed (labels as UTF-8). The rest of the file
// is the player's, or another pick's, and stays as it is.
struct PickedLines {
  bool keyboard = false;
  std::set<std::string> labels;
};

// What the pick that made `after` of `before` decides.
PickedLines lines_decided(const Controls& before, const Controls& after);

// Brings the controls up to what controls.txt says now, so that a pick is
// made from the file as it is, hand edits and all, and not from what it said
// when the game last answered: the keyboard's player from the file's last
// keyboard line with a player 1 to 4, and the request of each controller with
// a label of its own from the last pad line for it that counts. What the file
// does not say stays as the controls have it. A byte order mark before the
// first line is read past.
void take_controls_file(std::string_view bytes, Controls* controls);

struct ControlsRewrite {
  std::string text;                    // the new file
  std::map<std::string, int> pads;     // the new file's pad lines that count: label bytes to player
  // Highest player among those pads and the controllers plugged in that have
  // a label of their own, at least 1.
  int highest = 1;
};

// The new controls.txt after a pick, made by editing the old file rather than
// writing it anew from what was understood of it. The launcher speaks only of
// what the pick decided (`decided`), and of a controller only when it is
// plugged in now, has a label no other controller shares and holds no line
// end. A line ends at LF, CR LF or CR alone. The lines about one of those
// that already say what the launcher would say stay as they are; otherwise
// the first of them is changed to say it (only its number where it is a pad
// or keyboard line with one, so the rest of the line stays) and the others
// go; what has no line yet is added at the end, the keyboard first, then the
// pads in label order. Every other line (comments, the keyboard and pads the
// pick did not change, pads of controllers not plugged in, lines the launcher
// cannot read, labels two controllers share, whatever the encoding) comes
// back byte for byte in its place, with its own line end; added lines end as
// the file's last one. A byte order mark before the first line stays there.
ControlsRewrite rewrite_controls_file(std::string_view old_bytes, const Controls& controls,
                                      const PickedLines& decided);

// A pick made on controls.txt as it is: the controls are brought up to what
// the file says (take_controls_file), the pick of entry `choice` of player
// n's list is applied to them, and the file is rewritten in the lines that
// pick decides. The controls are left as the new file has them.
ControlsRewrite pick_in_controls_file(std::string_view old_bytes, Controls* controls, int player, int choice);

}  // namespace kvl
