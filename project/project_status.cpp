#include "project/project_status.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/digest.h"
#include "core/platform.h"
#include "core/text.h"
#include "kvl_build_settings.h"
#include "project/project.h"
#include "project/project_fs.h"

namespace kvl {

std::u16string Sha1Cache::get(const fs::path& file_path) {
  std::error_code ec;
  const std::uintmax_t file_size = fs::file_size(file_path, ec);
  if (ec) return {};
  const auto time = fs::last_write_time(file_path, ec);
  if (ec) return {};
  const std::int64_t ticks = static_cast<std::int64_t>(time.time_since_epoch().count());
  if (valid && file == file_path && size == file_size && write_time == ticks) return digest;
  std::u16string computed = sha1_file(file_path, nullptr);
  if (computed.empty()) return {};
  file = file_path;
  size = file_size;
  write_time = ticks;
  digest = computed;
  valid = true;
  return computed;
}

namespace {

// The keys follow the expressions "DOL_SHA1\s+([0-9a-fA-F]{40})",
// "DISC_ID\s+([A-Za-z0-9]{4,8})" and "TITLE\s+"([^"]*)"" over the whole
// file, unanchored, the first match in text order deciding. They are matched
// by hand: std::regex recurses once per character of a repeated run, and a
// long title or run of blanks (some 50 000 characters) overflows the stack.
// No value starts with white space, so taking every blank after the key is
// what the greedy "\s+" with backtracking would find.
bool is_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool is_alnum(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// `value` gets the text right after the blanks and answers the captured text,
// or nothing when this place does not match.
using ValueMatch = std::optional<std::u16string> (*)(std::u16string_view rest);

std::optional<std::u16string> find_key(const fs::path& cmake_lists, std::u16string_view key, ValueMatch value) {
  const std::u16string text = read_file(cmake_lists);
  for (std::size_t at = text.find(key); at != std::u16string::npos; at = text.find(key, at + 1)) {
    std::size_t pos = at + key.size();
    const std::size_t blanks = pos;
    while (pos < text.size() && is_space(text[pos])) ++pos;
    if (pos == blanks) continue;
    if (auto found = value(std::u16string_view(text).substr(pos))) return found;
  }
  return std::nullopt;
}

std::optional<std::u16string> sha1_value(std::u16string_view rest) {
  if (rest.size() < 40) return std::nullopt;
  for (std::size_t i = 0; i < 40; ++i) {
    if (!is_hex_digit(rest[i])) return std::nullopt;
  }
  return std::u16string(rest.substr(0, 40));
}

std::optional<std::u16string> disc_id_value(std::u16string_view rest) {
  std::size_t n = 0;
  while (n < 8 && n < rest.size() && is_alnum(rest[n])) ++n;
  if (n < 4) return std::nullopt;
  return std::u16string(rest.substr(0, n));
}

std::optional<std::u16string> title_value(std::u16string_view rest) {
  if (rest.empty() || rest[0] != u'"') return std::nullopt;
  const std::size_t close = rest.find(u'"', 1);
  if (close == std::u16string_view::npos) return std::nullopt;
  return std::u16string(rest.substr(1, close - 1));
}

}  // namespace

std::u16string Project::expected_dol_sha1() const {
  auto found = find_key(cmake_lists_path(), u"DOL_SHA1", sha1_value);
  if (!found) return utf8_to_wide(build::dol_sha1_kazvel);
  return to_lower(*found);
}

std::u16string Project::disc_id() const {
  auto found = find_key(cmake_lists_path(), u"DISC_ID", disc_id_value);
  return found ? *found : std::u16string(u"GKVEQZ");
}

std::u16string Project::title() const {
  // An empty TITLE "" is an answer of its own, not a reason to fall back.
  auto found = find_key(cmake_lists_path(), u"TITLE", title_value);
  return found ? *found : find_game(game).title;
}

DolCheck Project::check_dol() {
  DolCheck check;
  check.expected = expected_dol_sha1();
  check.present = is_regular_file_quiet(main_dol_path());
  if (check.present) {
    check.actual = dol_cache.get(main_dol_path());
    check.matches = !check.actual.empty() && check.actual == check.expected;
  }
  return check;
}

ProjectStatus Project::status() {
  const DolCheck check = check_dol();
  ProjectStatus status;
  status.dol_present = check.present;
  status.dol_matches = check.matches;
  status.actual_sha1 = check.actual;
  status.expected_sha1 = check.expected;
  status.built = is_regular_file_quiet(game_exe_path());
  if (status.built) {
    status.mods_stale = read_file(disc_dir() / "mods.code") != read_file(mods_code_stamp_path());
  }
  return status;
}

}  // namespace kvl
