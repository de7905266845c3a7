#include "project/project_status.h"

#include <optional>
#include <regex>
#include <string>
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

// The first match of one capture group over the whole file; the keys may
// stand anywhere, even inside a comment, as the game's CMake project writes
// them inside dfg_add_game.
// std::regex has no char16_t support, so the match runs on the UTF-8 text.
std::optional<std::u16string> find_key(const fs::path& cmake_lists, const char* pattern) {
  const std::string text = wide_to_utf8(read_file(cmake_lists));
  try {
    const std::regex re(pattern, std::regex::ECMAScript);
    std::smatch match;
    if (std::regex_search(text, match, re)) return utf8_to_wide(match[1].str());
  } catch (const std::exception&) {
    // A regex error (e.g. stack exhaustion on a huge file) counts as no match.
  }
  return std::nullopt;
}

}  // namespace

std::u16string Project::expected_dol_sha1() const {
  auto found = find_key(cmake_lists_path(), R"(DOL_SHA1\s+([0-9a-fA-F]{40}))");
  if (!found) return utf8_to_wide(build::dol_sha1_kazvel);
  return to_lower(*found);
}

std::u16string Project::disc_id() const {
  auto found = find_key(cmake_lists_path(), R"(DISC_ID\s+([A-Za-z0-9]{4,8}))");
  return found ? *found : std::u16string(u"GKVEQZ");
}

std::u16string Project::title() const {
  // An empty TITLE "" is an answer of its own, not a reason to fall back.
  auto found = find_key(cmake_lists_path(), R"re(TITLE\s+"([^"]*)")re");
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
