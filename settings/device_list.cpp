#include "settings/device_list.h"

#include <limits>
#include <vector>

#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "settings/controls.h"

namespace kvl {

namespace {

bool c_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The fields of one line: TAB-separated, empty ones skipped, none trimmed.
std::vector<std::u16string_view> fields_of(std::u16string_view line) {
  std::vector<std::u16string_view> fields;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(u'\t', start);
    if (end == std::u16string_view::npos) end = line.size();
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::int32_t read_leading_int(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::int64_t value = 0;
  const std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > limit) value = limit;
  }
  if (negative) return std::int32_t(-value);
  return value >= limit ? std::numeric_limits<std::int32_t>::max() : std::int32_t(value);
}

void Controls::parse_device_list(std::u16string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(start, end - start);
    start = end + 1;
    // A game that writes in text mode ends its lines in CR LF; the CR is no
    // part of a name and must not reach a label or the controls file.
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::vector<std::u16string_view> fields = fields_of(line);
    if (fields.size() >= 2 && fields[0] == u"keyboard") {
      const std::int32_t player = read_leading_int(fields[1]);
      keyboard_player = player <= 0 ? 1u : player >= 5 ? 4u : std::uint32_t(player);
    } else if (fields.size() >= 4 && fields[0] == u"device") {
      devices.push_back(Device{std::u16string(fields[3]), read_leading_int(fields[1]), read_leading_int(fields[2])});
    }
  }
}

DeviceAnswer ask_game_for_devices(const std::filesystem::path& game_exe, const std::filesystem::path& controls_file,
                                  int limit_ms, const std::atomic<bool>* stop) {
  DeviceAnswer answer;
  bool timed_out = false, too_long = false;
  int code = 0;
  const ProcessArgs args{u"--list-devices", ProcessArg(u"--controls=", controls_file)};
  if (!run_capture(game_exe, args, &answer.output, &code, limit_ms, &timed_out, stop, kDeviceAnswerMaxBytes,
                   &too_long, &answer.errors, kDeviceErrorsMaxBytes)) {
    answer.output.clear();
    return answer;
  }
  answer.exit_code = code;
  if (too_long) {
    answer.status = DeviceAnswer::too_long;
    answer.output.clear();
    return answer;
  }
  answer.status = timed_out ? DeviceAnswer::timed_out : code < 0 ? DeviceAnswer::crashed : DeviceAnswer::answered;
  if (answer.status != DeviceAnswer::answered) {
    // A line cut off when the game was ended may hold half a name.
    const size_t last = answer.output.rfind('\n');
    answer.output.resize(last == std::string::npos ? 0 : last + 1);
  }
  // No player is 0, so a keyboard line shows by the change; the answer then
  // gets the keyboard's usual player 1 when it had none.
  answer.read.keyboard_player = 0;
  answer.read.parse_device_list(utf8_to_wide(answer.output));
  const bool keyboard_listed = answer.read.keyboard_player != 0;
  if (!keyboard_listed) answer.read.keyboard_player = 1;
  if (answer.status == DeviceAnswer::answered && code != 0 && !keyboard_listed) answer.status = DeviceAnswer::failed;
  return answer;
}

}  // namespace kvl
