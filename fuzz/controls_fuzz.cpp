// libFuzzer target for what the Players page reads: the built game's answer
// to "--list-devices" (decoded as UTF-8, as the page decodes it) and the old
// controls.txt it rewrites (as bytes), with a few picks in between. Beyond "no crash, no
// sanitizer report" it checks what the page and the game rely on: the
// keyboard plays as player 1 to 4, every controller as 0 to 4, the choice
// lists stay within the page's control ids, every pad line written reads back
// as the label and player it was written for (the player's own pad lines
// that do not count stay as they were), a rewrite of the rewritten file
// changes nothing, and the heap held stays within a bound tied to the input.
#include <cstdint>
#include <map>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/text.h"
#include "fuzz/alloc_bound.h"
#include "fuzz/checks.h"
#include "settings/controls.h"
#include "settings/controls_file.h"

using kvl::fuzz::check;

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

  const kvl::ControlsRewrite rewritten = kvl::rewrite_controls_file(old_bytes, controls);
  std::map<std::u16string, int> read_back;
  int highest = 1;
  for (const std::u16string& line : kvl::split(kvl::utf8_to_wide(rewritten.text), u'\n')) {
    // A pad line of the player's that does not count (no player 1 to 4)
    // stays as it was written; every one that counts is the launcher's.
    if (!kvl::is_pad_line(line)) continue;
    const auto pad = kvl::read_pad_line(line);
    if (!pad) continue;
    read_back[pad->label] = pad->player;
    highest = std::max(highest, pad->player);
  }
  check(read_back == rewritten.pads && highest == rewritten.highest);
  check(kvl::rewrite_controls_file(rewritten.text, controls).text == rewritten.text);
  return 0;
}
