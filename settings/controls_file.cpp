#include "settings/controls_file.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include "core/text.h"
#include "settings/device_list.h"

namespace kvl {

namespace {

bool c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view first_piece(std::string_view line) {
  const std::string_view t = trim_bytes(line);
  return t.substr(0, t.find(' '));
}

// Where the number the atoi rules read from line[from..] stands: its sign and
// digits, after any white space. Empty when there are no digits.
struct NumberSpan {
  size_t begin = 0, end = 0;
  bool empty() const { return begin == end; }
};

NumberSpan number_at(std::string_view line, size_t from) {
  size_t i = from;
  while (i < line.size() && c_space(line[i])) ++i;
  const size_t begin = i;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  const size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  return i == digits ? NumberSpan{} : NumberSpan{begin, i};
}

std::int32_t number_value(std::string_view line, NumberSpan span) {
  if (span.empty()) return 0;
  // Sign and digits only, so each byte is its own character.
  const std::string_view text = line.substr(span.begin, span.end - span.begin);
  return read_leading_int(std::u16string(text.begin(), text.end()));
}

// The span of the player after a pad line's last double quote.
NumberSpan pad_player_span(std::string_view line) {
  const size_t last = line.rfind('"');
  return last == std::string_view::npos ? NumberSpan{} : number_at(line, last + 1);
}

NumberSpan keyboard_player_span(std::string_view line) {
  const size_t equals = line.find('=');
  return equals == std::string_view::npos ? NumberSpan{} : number_at(line, equals + 1);
}

std::string with_number(std::string_view line, NumberSpan span, int value) {
  std::string out(line.substr(0, span.begin));
  out += std::to_string(value);
  out += line.substr(span.end);
  return out;
}

std::string pad_line_bytes(std::string_view label, int player) {
  std::string line = "pad = \"";
  line += label;
  line += "\" ";
  line += std::to_string(player);
  return line;
}

struct Line {
  std::string_view bytes;
  std::string_view end;  // "\n", "\r\n", "\r", or empty for a last line without one
};

// Editors end lines in LF, CR LF or CR alone; each ends a line, so that a
// rewrite touches only the lines it is about, and each line keeps its own end.
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back({text.substr(start), {}});
      break;
    }
    const size_t length = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back({text.substr(start, end - start), text.substr(end, length)});
    start = end + length;
  }
  return lines;
}

// What the launcher ends the lines it adds with: the end of the file's last
// line that has one, so they continue the file as it is written; LF in a
// file without any.
std::string_view added_line_end(const std::vector<Line>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!it->end.empty()) return it->end;
  }
  return "\n";
}

// The edit of one thing the launcher decides, given the lines about it in
// file order: when each already says what the launcher would, all stay;
// otherwise they go, but for the first one, reworded, when a line is wanted.
struct Edit {
  std::vector<std::optional<std::string>>& changed;
  std::vector<bool>& removed;

  template <typename Says, typename Reworded>
  void settle(const std::vector<size_t>& about, bool line_wanted, Says says, Reworded reworded) {
    bool all_say = true;
    for (size_t i : about) all_say = all_say && says(i);
    if (all_say) return;  // nothing to change, or nothing there while nothing is wanted
    for (size_t i : about) removed[i] = true;
    if (!line_wanted) return;
    removed[about.front()] = false;
    changed[about.front()] = reworded(about.front());
  }
};

// Editors on some systems put a byte order mark before the first line; it
// is no part of that line, and it stays where it is.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view byte_order_mark_of(std::string_view bytes) {
  return bytes.starts_with(kByteOrderMark) ? kByteOrderMark : std::string_view();
}

// The labels the launcher may speak of, as UTF-8, with their controller's
// index. A label two controllers share (a game that names two alike) says
// nothing the game could tell apart, and a name with a line end in it cannot
// stand on one line: written, it would read back as two lines that are not
// about it. Neither is one.
std::map<std::string, size_t> own_labels(const Controls& controls) {
  std::map<std::string, size_t> own;
  std::set<std::string> shared;
  for (size_t i = 0; i < controls.devices.size(); ++i) {
    std::string label = wide_to_utf8(device_label(controls.devices[i]));
    if (label.find_first_of("\r\n") != std::string::npos || shared.count(label)) continue;
    if (!own.emplace(label, i).second) {
      own.erase(label);
      shared.insert(std::move(label));
    }
  }
  return own;
}

}  // namespace

bool is_pad_line(std::string_view line) { return first_piece(line) == "pad"; }

bool is_keyboard_line(std::string_view line) { return first_piece(line) == "keyboard_pad"; }

std::optional<std::string> line_label(std::string_view line) {
  const std::string_view t = trim_bytes(line);
  if (t.size() < 4 || (t[0] | 0x20) != 'p' || (t[1] | 0x20) != 'a' || (t[2] | 0x20) != 'd') return std::nullopt;
  const char next = t[3];
  if (next != ' ' && next != '\t' && next != '=' && next != '"') return std::nullopt;
  const size_t first = t.find('"');
  const size_t last = t.rfind('"');
  if (first == std::string_view::npos || last == first) return std::nullopt;
  return std::string(t.substr(first + 1, last - first - 1));
}

std::optional<PadLine> read_pad_line(std::string_view line) {
  if (!is_pad_line(line)) return std::nullopt;
  const size_t first = line.find('"');
  const size_t last = line.rfind('"');
  if (first == std::string_view::npos || last == first) return std::nullopt;
  const std::int32_t player = number_value(line, pad_player_span(line));
  if (player < 1 || player > 4) return std::nullopt;
  return PadLine{std::string(line.substr(first + 1, last - first - 1)), player};
}

std::int32_t keyboard_line_player(std::string_view line) { return number_value(line, keyboard_player_span(line)); }

std::string pad_line(std::u16string_view label, int player) {
  return pad_line_bytes(wide_to_utf8(label), player) + "\n";
}

PickedLines lines_decided(const Controls& before, const Controls& after) {
  PickedLines decided;
  decided.keyboard = before.keyboard_player != after.keyboard_player;
  for (size_t i = 0; i < after.devices.size(); ++i) {
    if (i >= before.devices.size() || before.devices[i].player != after.devices[i].player) {
      decided.labels.insert(wide_to_utf8(device_label(after.devices[i])));
    }
  }
  return decided;
}

void take_controls_file(std::string_view bytes, Controls* controls) {
  bytes.remove_prefix(byte_order_mark_of(bytes).size());
  std::optional<std::int32_t> keyboard;
  std::map<std::string, std::int32_t> pads;
  for (const Line& line : lines_of(bytes)) {
    if (is_keyboard_line(line.bytes)) {
      const std::int32_t player = keyboard_line_player(line.bytes);
      if (player >= 1 && player <= 4) keyboard = player;
    } else if (std::optional<PadLine> pad = read_pad_line(line.bytes)) {
      pads[std::move(pad->label)] = pad->player;
    }
  }
  if (keyboard) controls->keyboard_player = static_cast<std::uint32_t>(*keyboard);
  for (const auto& entry : own_labels(*controls)) {
    const auto pad = pads.find(entry.first);
    if (pad != pads.end()) controls->devices[entry.second].player = pad->second;
  }
}

ControlsRewrite rewrite_controls_file(std::string_view old_bytes, const Controls& controls,
                                      const PickedLines& decided) {
  const std::string_view byte_order_mark = byte_order_mark_of(old_bytes);
  const std::vector<Line> lines = lines_of(old_bytes.substr(byte_order_mark.size()));

  // The player wanted for each label the pick decides (0: none).
  const std::vector<int> players = controls.effective_players();
  const std::map<std::string, size_t> own = own_labels(controls);
  std::map<std::string, int> wanted;
  for (const auto& entry : own) {
    if (decided.labels.count(entry.first)) wanted[entry.first] = players[entry.second];
  }

  std::vector<size_t> keyboard_lines;
  std::map<std::string, std::vector<size_t>> pad_lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_keyboard_line(lines[i].bytes)) {
      keyboard_lines.push_back(i);
    } else if (const std::optional<std::string> label = line_label(lines[i].bytes); label && wanted.count(*label)) {
      pad_lines[*label].push_back(i);
    }
  }

  std::vector<std::optional<std::string>> changed(lines.size());
  std::vector<bool> removed(lines.size(), false);
  Edit edit{changed, removed};
  std::string added;
  const std::string line_end(added_line_end(lines));

  if (decided.keyboard) {
    const int keyboard = static_cast<int>(controls.keyboard_player);
    edit.settle(
        keyboard_lines, keyboard != 1, [&](size_t i) { return keyboard_line_player(lines[i].bytes) == keyboard; },
        [&](size_t i) {
          const NumberSpan span = keyboard_player_span(lines[i].bytes);
          if (span.empty()) return "keyboard_pad = " + std::to_string(keyboard);
          return with_number(lines[i].bytes, span, keyboard);
        });
    if (keyboard != 1 && keyboard_lines.empty()) added += "keyboard_pad = " + std::to_string(keyboard) + line_end;
  }

  // New pad lines follow in the order of their labels' UTF-16 code units.
  std::map<std::u16string, std::string> new_pads;
  for (const auto& entry : wanted) {
    // Plain names: clang before 16 lets no lambda capture a structured binding.
    const std::string& label = entry.first;
    const int player = entry.second;
    const std::vector<size_t>& about = pad_lines[label];
    edit.settle(
        about, player >= 1,
        [&](size_t i) {
          const std::optional<PadLine> pad = read_pad_line(lines[i].bytes);
          return pad && pad->player == player;
        },
        [&](size_t i) {
          const std::string_view line = lines[i].bytes;
          const NumberSpan span = pad_player_span(line);
          return is_pad_line(line) && !span.empty() ? with_number(line, span, player) : pad_line_bytes(label, player);
        });
    if (player >= 1 && about.empty()) {
      new_pads[device_label(controls.devices[own.at(label)])] = pad_line_bytes(label, player) + line_end;
    }
  }
  for (const auto& entry : new_pads) added += entry.second;

  std::string body;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (removed[i]) continue;
    // A line that starts with a byte order mark is the player's as it is,
    // the mark part of it. Brought to the start of the file by the lines
    // taken out before it, its mark would be read past and the line would
    // say something else; an empty line, which says nothing, stands in for
    // the first line taken out. Behind the file's own mark it stays a part
    // of its line.
    if (body.empty() && i > 0 && byte_order_mark.empty() && lines[i].bytes.starts_with(kByteOrderMark)) {
      body += lines[0].end;
    }
    const std::string_view bytes = changed[i] ? std::string_view(*changed[i]) : lines[i].bytes;
    // A line ended by CR alone, once the line after it is gone, would meet an
    // empty line's LF and read with it as one CR LF end: the empty line would
    // be lost. That CR becomes CR LF, which still ends just one line.
    if (bytes.empty() && lines[i].end == "\n" && !body.empty() && body.back() == '\r') body += '\n';
    body += bytes;
    body += lines[i].end;
  }
  if (!added.empty()) {
    if (!body.empty() && body.back() != '\n' && body.back() != '\r') body += line_end;
    body += added;
  }

  ControlsRewrite out;
  for (const Line& line : lines_of(body)) {
    if (const std::optional<PadLine> pad = read_pad_line(line.bytes)) out.pads[pad->label] = pad->player;
  }
  for (const auto& pad : out.pads) out.highest = std::max(out.highest, pad.second);
  // A controller the pick did not touch may have no line and still play.
  for (const auto& entry : own) out.highest = std::max(out.highest, players[entry.second]);
  out.text = std::string(byte_order_mark) + body;
  return out;
}

ControlsRewrite pick_in_controls_file(std::string_view old_bytes, Controls* controls, int player, int choice) {
  take_controls_file(old_bytes, controls);
  const Controls before = *controls;
  controls->assign(player, choice);
  return rewrite_controls_file(old_bytes, *controls, lines_decided(before, *controls));
}

}  // namespace kvl
