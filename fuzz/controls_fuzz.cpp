// libFuzzer target for what the Players page reads: the built game's answer
// to "--list-devices" (decoded as UTF-8, as the page decodes it) and the old
// controls.txt it rewrites (as bytes), with a few picks in between. Beyond "no
// crash, no sanitizer report" it checks what the page, the game and the
// player rely on: the keyboard plays as player 1 to 4, every controller as 0
// to 4, the choice lists stay within the page's control ids; the rewrite
// keeps every line that is not about the keyboard or a controller with a
// label of its own, byte for byte and in order; every such controller's lines
// all say its player (none when it plays as nobody), and so do the keyboard's;
// the pads it reports are what the new file says; a rewrite of the rewritten
// file changes nothing; and the heap held stays within a bound tied to the
// input.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/text.h"
#include "fuzz/alloc_bound.h"
#include "fuzz/checks.h"
#include "settings/controls.h"
#include "settings/controls_file.h"

using kvl::fuzz::check;

namespace {

// LF, CR LF and CR alone each end a line, as the rewrite reads them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvl::fuzz::AllocBound bound((std::size_t{1} << 20) + 512 * size);
  FuzzedDataProvider input(data, size);
  const std::u16string answer = kvl::utf8_to_wide(input.ConsumeRandomLengthString(size));
  std::string picks = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 8));
  // The old file is taken as bytes: the rewrite keeps the player's own lines
  // byte for byte, whatever their encoding.
  const std::string old_bytes = input.ConsumeRemainingBytesAsString();

  kvl::Controls controls;
  controls.parse_device_list(answer);
  for (std::size_t i = 0; i + 1 < picks.size(); i += 2)
    controls.assign(1 + static_cast<std::uint8_t>(picks[i]) % 4,
                    static_cast<std::uint8_t>(picks[i + 1]) % (kvl::kMaxChoices + 2));
  check(controls.keyboard_player >= 1 && controls.keyboard_player <= 4);
  const std::vector<int> players = controls.effective_players();
  check(players.size() == controls.devices.size());
  for (int p : players) check(p >= 0 && p <= 4);
  check(controls.choices().size() <= static_cast<std::size_t>(kvl::kMaxChoices));
  for (int n = 1; n <= 4; ++n) {
    const int d = controls.device_for_player(n);
    check(d >= -1 && d < static_cast<int>(controls.devices.size()));
  }

  // The labels the launcher decides: those of one controller only, on one line.
  std::map<std::string, int> wanted;
  std::map<std::string, int> named;
  for (std::size_t i = 0; i < controls.devices.size(); ++i) {
    const std::string label = kvl::wide_to_utf8(kvl::device_label(controls.devices[i]));
    ++named[label];
    wanted[label] = players[i];
  }
  for (const auto& [label, count] : named) {
    if (count > 1 || label.find_first_of("\r\n") != std::string::npos) wanted.erase(label);
  }
  auto decided = [&](std::string_view line) {
    if (kvl::is_keyboard_line(line)) return true;
    const std::optional<std::string> label = kvl::line_label(line);
    return label && wanted.count(*label) != 0;
  };

  const kvl::ControlsRewrite rewritten = kvl::rewrite_controls_file(old_bytes, controls);
  const std::vector<std::string_view> old_lines = lines_of(old_bytes);
  const std::vector<std::string_view> new_lines = lines_of(rewritten.text);
  std::vector<std::string_view> old_kept, new_kept;
  for (std::string_view line : old_lines)
    if (!decided(line)) old_kept.push_back(line);
  for (std::string_view line : new_lines)
    if (!decided(line)) new_kept.push_back(line);
  check(old_kept == new_kept);
  // A file with nothing about what the launcher decides comes back whole,
  // what the launcher adds after it.
  if (std::none_of(old_lines.begin(), old_lines.end(), decided)) {
    check(rewritten.text.compare(0, old_bytes.size(), old_bytes) == 0);
  }

  const int keyboard = static_cast<int>(controls.keyboard_player);
  int keyboard_lines = 0;
  std::map<std::string, int> pad_lines;
  std::map<std::string, int> read_back;
  int highest = 1;
  for (std::string_view line : new_lines) {
    if (kvl::is_keyboard_line(line)) {
      ++keyboard_lines;
      check(kvl::keyboard_line_player(line) == keyboard);
    } else if (const std::optional<std::string> label = kvl::line_label(line); label && wanted.count(*label)) {
      ++pad_lines[*label];
      const std::optional<kvl::PadLine> pad = kvl::read_pad_line(line);
      check(pad && pad->label == *label && pad->player == wanted[*label]);
    }
    if (const std::optional<kvl::PadLine> pad = kvl::read_pad_line(line)) read_back[pad->label] = pad->player;
  }
  // A later line for a label replaces an earlier one, as the game reads them.
  for (const auto& pad : read_back) highest = std::max(highest, pad.second);
  check(keyboard == 1 || keyboard_lines >= 1);
  for (const auto& [label, player] : wanted) check((player >= 1) == (pad_lines[label] >= 1));
  check(read_back == rewritten.pads && highest == rewritten.highest);
  check(kvl::rewrite_controls_file(rewritten.text, controls).text == rewritten.text);
  return 0;
}
