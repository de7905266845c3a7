// libFuzzer target for what the Players page reads: the built game's answer
// to "--list-devices" (decoded as UTF-8, as the page decodes it) and the old
// controls.txt (as bytes), with a few picks in between and a last pick made
// on the file as the page makes it. Beyond "no crash, no sanitizer report" it
// checks what the page, the game and the player rely on: the keyboard plays
// as player 1 to 4, every controller as 0 to 4, the choice lists stay within
// the page's control ids; the pick changes only the lines it decides (the
// keyboard's when it moved the keyboard, those of a controller with a label
// of its own whose request it changed), every other line comes back byte for
// byte and in order, and a byte order mark stays; every decided controller's
// lines all say its player (none when it plays as nobody), and so do the
// keyboard's; a pick that decides nothing leaves the file as it was; the pads
// it reports are what the new file says; a rewrite of the rewritten file
// changes nothing; and the heap held stays within a bound tied to the input.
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
  for (std::size_t i = 0; i + 3 < picks.size(); i += 2)
    controls.assign(1 + static_cast<std::uint8_t>(picks[i]) % 4,
                    static_cast<std::uint8_t>(picks[i + 1]) % (kvl::kMaxChoices + 2));
  // The last pick, made on the old file; a player of 0 picks nothing.
  const int player = picks.size() >= 2 ? 1 + static_cast<std::uint8_t>(picks[picks.size() - 2]) % 4 : 0;
  const int choice = picks.size() >= 2 ? static_cast<std::uint8_t>(picks.back()) % (kvl::kMaxChoices + 2) : 0;
  kvl::Controls merged = controls;
  kvl::take_controls_file(old_bytes, &merged);
  kvl::Controls picked = controls;
  const kvl::ControlsRewrite rewritten = kvl::pick_in_controls_file(old_bytes, &picked, player, choice);
  const kvl::PickedLines decided = kvl::lines_decided(merged, picked);

  check(picked.keyboard_player >= 1 && picked.keyboard_player <= 4);
  const std::vector<int> players = picked.effective_players();
  check(players.size() == picked.devices.size());
  for (int p : players) check(p >= 0 && p <= 4);
  check(picked.choices().size() <= static_cast<std::size_t>(kvl::kMaxChoices));
  for (int n = 1; n <= 4; ++n) {
    const int d = picked.device_for_player(n);
    check(d >= -1 && d < static_cast<int>(picked.devices.size()));
  }

  // The labels the launcher may speak of: those of one controller only, on
  // one line; of them, the pick decides those in `decided`.
  std::map<std::string, int> own;
  std::map<std::string, int> named;
  for (std::size_t i = 0; i < picked.devices.size(); ++i) {
    const std::string label = kvl::wide_to_utf8(kvl::device_label(picked.devices[i]));
    ++named[label];
    own[label] = players[i];
  }
  for (const auto& [label, count] : named) {
    if (count > 1 || label.find_first_of("\r\n") != std::string::npos) own.erase(label);
  }
  std::map<std::string, int> wanted;
  for (const auto& [label, p] : own)
    if (decided.labels.count(label)) wanted[label] = p;
  auto about_decided = [&](std::string_view line) {
    if (kvl::is_keyboard_line(line)) return decided.keyboard;
    const std::optional<std::string> label = kvl::line_label(line);
    return label && wanted.count(*label) != 0;
  };

  // A byte order mark before the first line stays, and is no part of it.
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  const bool had_bom = std::string_view(old_bytes).substr(0, 3) == bom;
  check(had_bom == (std::string_view(rewritten.text).substr(0, 3) == bom));
  const std::string_view old_text = std::string_view(old_bytes).substr(had_bom ? 3 : 0);
  const std::string_view new_text = std::string_view(rewritten.text).substr(had_bom ? 3 : 0);

  const std::vector<std::string_view> old_lines = lines_of(old_text);
  const std::vector<std::string_view> new_lines = lines_of(new_text);
  std::vector<std::string_view> old_kept, new_kept;
  for (std::string_view line : old_lines)
    if (!about_decided(line)) old_kept.push_back(line);
  for (std::string_view line : new_lines)
    if (!about_decided(line)) new_kept.push_back(line);
  // An empty line stands in for the lines taken out before one that starts
  // with a byte order mark, so that mark is not brought to the file's start.
  if (!had_bom && new_kept.size() == old_kept.size() + 1 && new_kept.front().empty() && new_kept.size() > 1 &&
      new_kept[1].starts_with(bom)) {
    new_kept.erase(new_kept.begin());
  }
  check(old_kept == new_kept);
  // A file with nothing about what the pick decides comes back whole, what
  // the launcher adds after it; a pick that decides nothing adds nothing.
  if (std::none_of(old_lines.begin(), old_lines.end(), about_decided)) {
    check(new_text.compare(0, old_text.size(), old_text) == 0);
  }
  if (!decided.keyboard && wanted.empty()) check(rewritten.text == old_bytes);

  const int keyboard = static_cast<int>(picked.keyboard_player);
  int keyboard_lines = 0;
  std::map<std::string, int> pad_lines;
  std::map<std::string, int> read_back;
  int highest = 1;
  for (std::string_view line : new_lines) {
    if (kvl::is_keyboard_line(line)) {
      ++keyboard_lines;
      if (decided.keyboard) check(kvl::keyboard_line_player(line) == keyboard);
    } else if (const std::optional<std::string> label = kvl::line_label(line); label && wanted.count(*label)) {
      ++pad_lines[*label];
      const std::optional<kvl::PadLine> pad = kvl::read_pad_line(line);
      check(pad && pad->label == *label && pad->player == wanted[*label]);
    }
    if (const std::optional<kvl::PadLine> pad = kvl::read_pad_line(line)) read_back[pad->label] = pad->player;
  }
  // A later line for a label replaces an earlier one, as the game reads them.
  for (const auto& pad : read_back) highest = std::max(highest, pad.second);
  for (const auto& entry : own) highest = std::max(highest, entry.second);
  check(!decided.keyboard || keyboard == 1 || keyboard_lines >= 1);
  for (const auto& [label, p] : wanted) check((p >= 1) == (pad_lines[label] >= 1));
  check(read_back == rewritten.pads && highest == rewritten.highest);
  check(kvl::rewrite_controls_file(rewritten.text, picked, decided).text == rewritten.text);
  return 0;
}
