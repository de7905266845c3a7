#include "settings/controls_file.h"

#include <vector>

#include "core/text.h"
#include "settings/device_list.h"

namespace kvl {

namespace {

std::u16string first_piece(std::u16string_view line) {
  const std::vector<std::u16string> pieces = split(trim(std::u16string(line)), u' ');
  return pieces.empty() ? std::u16string() : pieces.front();
}

}  // namespace

bool is_pad_line(std::u16string_view line) { return first_piece(line) == u"pad"; }

bool is_keyboard_line(std::u16string_view line) { return first_piece(line) == u"keyboard_pad"; }

std::optional<PadLine> read_pad_line(std::u16string_view line) {
  if (!is_pad_line(line)) return std::nullopt;
  const size_t first = line.find(u'"');
  const size_t last = line.rfind(u'"');
  if (first == std::u16string_view::npos || last == first) return std::nullopt;
  const std::int32_t player = read_leading_int(line.substr(last + 1));
  if (player < 1 || player > 4) return std::nullopt;
  return PadLine{std::u16string(line.substr(first + 1, last - first - 1)), player};
}

std::u16string pad_line(std::u16string_view label, int player) {
  std::u16string line = u"pad = \"";
  line += label;
  line += u"\" ";
  line += format(u"%d", player);
  line += u"\n";
  return line;
}

ControlsRewrite rewrite_controls_file(std::string_view old_bytes, const Controls& controls) {
  ControlsRewrite out;
  std::u16string text;  // the lines the launcher writes itself
  size_t start = 0;
  while (start < old_bytes.size()) {
    size_t end = old_bytes.find('\n', start);
    if (end == std::string_view::npos) end = old_bytes.size();
    const std::string_view bytes = old_bytes.substr(start, end - start);
    start = end + 1;
    if (bytes.empty()) continue;
    const std::u16string line = utf8_to_wide(bytes);
    if (is_pad_line(line)) {
      if (std::optional<PadLine> pad = read_pad_line(line)) out.pads[pad->label] = pad->player;
    } else if (!is_keyboard_line(line)) {
      // Lines the launcher does not own stay as they were, CR and any bytes
      // that are not UTF-8 included.
      out.text += bytes;
      out.text += '\n';
    }
  }
  const std::vector<int> players = controls.effective_players();
  for (size_t i = 0; i < controls.devices.size(); ++i) {
    const std::u16string label = device_label(controls.devices[i]);
    if (players[i] >= 1 && players[i] <= 4) {
      out.pads[label] = players[i];
    } else {
      out.pads.erase(label);
    }
  }
  if (controls.keyboard_player != 1) text += u"keyboard_pad = " + format(u"%u", controls.keyboard_player) + u"\n";
  for (const auto& [label, player] : out.pads) {
    text += pad_line(label, player);
    if (player > out.highest) out.highest = player;
  }
  out.text += wide_to_utf8(text);
  return out;
}

}  // namespace kvl
