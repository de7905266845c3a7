#include "settings/controls_file.h"

#include <set>
#include <vector>

#include "core/text.h"
#include "settings/device_list.h"

namespace kvl {

namespace {

std::u16string first_piece(std::u16string_view line) {
  const std::vector<std::u16string> pieces = split(trim(std::u16string(line)), u' ');
  return pieces.empty() ? std::u16string() : pieces.front();
}

// The label of a line the game may take for a pad line although the
// launcher's own rule does not ("pad=" without a blank, "Pad" in capitals):
// the word pad in any case, then a blank, "=" or a quote, then a label in
// double quotes.
std::optional<std::u16string> pad_like_label(std::u16string_view line) {
  const std::u16string t = trim(std::u16string(line));
  if (t.size() < 4 || to_lower(t.substr(0, 3)) != u"pad") return std::nullopt;
  const char16_t next = t[3];
  if (next != u' ' && next != u'\t' && next != u'=' && next != u'"') return std::nullopt;
  const size_t first = t.find(u'"');
  const size_t last = t.rfind(u'"');
  if (first == std::u16string::npos || last == first) return std::nullopt;
  return t.substr(first + 1, last - first - 1);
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
  // The player's lines in their places, blank ones too; each with the label
  // it names when it reads like a pad line.
  struct Kept {
    std::string_view bytes;
    std::optional<std::u16string> label;
  };
  std::vector<Kept> kept;
  size_t start = 0;
  while (start < old_bytes.size()) {
    size_t end = old_bytes.find('\n', start);
    if (end == std::string_view::npos) end = old_bytes.size();
    const std::string_view bytes = old_bytes.substr(start, end - start);
    start = end + 1;
    const std::u16string line = utf8_to_wide(bytes);
    if (std::optional<PadLine> pad = read_pad_line(line)) {
      out.pads[pad->label] = pad->player;
    } else if (!is_keyboard_line(line)) {
      kept.push_back({bytes, pad_like_label(line)});
    }
  }
  // Labels the launcher decides: each present controller, and every label
  // it writes a line for.
  std::set<std::u16string> decided;
  const std::vector<int> players = controls.effective_players();
  for (size_t i = 0; i < controls.devices.size(); ++i) {
    const std::u16string label = device_label(controls.devices[i]);
    decided.insert(label);
    if (players[i] >= 1 && players[i] <= 4) {
      out.pads[label] = players[i];
    } else {
      out.pads.erase(label);
    }
  }
  for (const auto& pad : out.pads) decided.insert(pad.first);
  for (const Kept& line : kept) {
    // A line of the player's about a controller the launcher writes for would
    // say a second thing about it; the launcher's line replaces it.
    if (line.label && decided.count(*line.label)) continue;
    // Kept as they were, CR and any bytes that are not UTF-8 included.
    out.text += line.bytes;
    out.text += '\n';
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
