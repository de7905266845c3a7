#include "core/settings.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>
#include <thread>

#include "core/file_copy.h"
#include "core/file_lock.h"
#include "core/platform.h"
#include "core/text.h"

namespace kvl {
namespace {

constexpr char16_t kCodeSeparator = u'\x1f';

bool is_blank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::vector<std::u16string> read_list(const std::u16string& value, char16_t separator) {
  std::vector<std::u16string> items;
  for (std::u16string& piece : split(value, separator)) {
    std::u16string item = trim(std::move(piece));
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

// Fills `field` from every key "<prefix><game>" with a non-empty game.
template <class Field, class Read>
void read_per_game(const SettingsMap& map, std::u16string_view prefix, Field& field, Read read) {
  for (const auto& [key, value] : map.pairs()) {
    if (key.size() > prefix.size() && std::u16string_view(key).substr(0, prefix.size()) == prefix) {
      read(field, key.substr(prefix.size()), value);
    }
  }
}

// A game name holding "=" would be read back as a shorter key with the rest
// in its value, that is as another game's entry; such an entry is not written.
bool writable_game(const std::u16string& game) { return game.find(u'=') == std::u16string::npos; }

}  // namespace

void SettingsMap::set(std::u16string key, std::u16string value) {
  pairs_[std::move(key)] = std::move(value);
}

std::u16string SettingsMap::get_string(std::u16string_view key) const {
  auto it = pairs_.find(key);
  return it == pairs_.end() ? std::u16string() : it->second;
}

std::int32_t SettingsMap::get_int(std::u16string_view key, std::int32_t fallback) const {
  auto it = pairs_.find(key);
  if (it == pairs_.end()) return fallback;
  const std::u16string& v = it->second;
  std::size_t i = 0;
  while (i < v.size() && is_blank(v[i])) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negative = v[i++] == u'-';
  const std::size_t digits_start = i;
  long long number = 0;
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
    number = number * 10 + (v[i] - u'0');
    if (number > std::numeric_limits<std::int32_t>::max() + 1LL) return fallback;
  }
  if (i == digits_start) return fallback;
  if (negative) number = -number;
  if (number > std::numeric_limits<std::int32_t>::max()) return fallback;
  return static_cast<std::int32_t>(number);
}

bool SettingsMap::get_bool(std::u16string_view key, bool fallback) const {
  auto it = pairs_.find(key);
  if (it == pairs_.end() || it->second.empty()) return fallback;
  return it->second == u"1" || to_lower(it->second) == u"true";
}

std::u16string settings_path() { return path_text(config_dir() / "settings.ini"); }

Settings parse_settings(std::u16string_view text) {
  SettingsMap map;
  for (std::u16string& piece : split(text, u'\n')) {
    std::u16string line = trim(std::move(piece));
    if (line.empty() || line[0] == u';' || line[0] == u'[') continue;
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) continue;
    map.set(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }

  Settings s;
  s.game = map.get_string(u"game");
  s.last_image = to_path(map.get_string(u"lastImage"));
  s.scale = map.get_int(u"scale", 2);
  if (s.scale < 1 || s.scale > 4) s.scale = 2;
  s.players = map.get_int(u"players", 4);
  if (s.players < 1 || s.players > 4) s.players = 4;
  s.mute_music = map.get_bool(u"muteMusic", false);
  s.input_log = map.get_bool(u"inputLog", true);
  s.check_updates = map.get_bool(u"checkUpdates", true);
  s.skipped_update = map.get_string(u"skippedUpdate");
  s.window_width = std::max<std::int32_t>(map.get_int(u"windowWidth", 1060), 940);
  s.window_height = std::max<std::int32_t>(map.get_int(u"windowHeight", 820), 700);

  read_per_game(map, u"mods.", s.mods, [](auto& field, std::u16string game, const std::u16string& value) {
    field[std::move(game)] = read_list(value, u',');
  });
  read_per_game(map, u"patch.", s.patch, [](auto& field, std::u16string game, const std::u16string& value) {
    if (!value.empty()) field[std::move(game)] = to_path(value);
  });
  read_per_game(map, u"codes.", s.codes, [](auto& field, std::u16string game, const std::u16string& value) {
    field[std::move(game)] = read_list(value, kCodeSeparator);
  });
  return s;
}

void append_setting_line(std::u16string& text, std::u16string_view key, std::u16string_view value) {
  // Built by hand rather than through format(), whose 4095-unit cut would
  // chop a long list of code names.
  auto append_clean = [&text](std::u16string_view part) {
    for (char16_t c : part) text.push_back(c == u'\n' || c == u'\r' ? u' ' : c);
  };
  append_clean(key);
  text.push_back(u'=');
  append_clean(value);
  text.push_back(u'\n');
}

namespace {

// The lines before lastImage and those after it.
std::u16string head_text(const Settings& s) {
  std::u16string text = u"; Kazvel: Skarnfall launcher settings\n[launcher]\n";
  append_setting_line(text, u"game", s.game);
  return text;
}

// The tail is the lines after lastImage: those before the patch paths, the
// patch paths (path text in the wide form, bytes in the byte form), and the
// lines after them.
std::u16string tail_text(const Settings& s, bool with_patches = true);

std::u16string codes_text(const Settings& s) {
  std::u16string text;
  for (const auto& [game, names] : s.codes) {
    if (writable_game(game)) {
      append_setting_line(text, u"codes." + game, join(names, std::u16string(1, kCodeSeparator)));
    }
  }
  return text;
}

std::u16string tail_text(const Settings& s, bool with_patches) {
  auto flag = [](bool b) { return std::u16string(b ? u"1" : u"0"); };
  auto number = [](std::int32_t n) { return utf8_to_wide(std::to_string(n)); };
  std::u16string text;
  append_setting_line(text, u"scale", number(s.scale));
  append_setting_line(text, u"players", number(s.players));
  append_setting_line(text, u"muteMusic", flag(s.mute_music));
  append_setting_line(text, u"inputLog", flag(s.input_log));
  append_setting_line(text, u"checkUpdates", flag(s.check_updates));
  append_setting_line(text, u"skippedUpdate", s.skipped_update);
  append_setting_line(text, u"windowWidth", number(s.window_width));
  append_setting_line(text, u"windowHeight", number(s.window_height));
  for (const auto& [game, names] : s.mods) {
    if (writable_game(game)) append_setting_line(text, u"mods." + game, join(names, u","));
  }
  if (!with_patches) return text;
  for (const auto& [game, patch] : s.patch) {
    if (writable_game(game)) append_setting_line(text, u"patch." + game, path_text(patch));
  }
  return text + codes_text(s);
}

// A path's bytes on one line: line breaks become blanks, as
// append_setting_line does.
std::string path_bytes(const fs::path& path) {
  std::string bytes = path.native();
  for (char& c : bytes) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return bytes;
}

}  // namespace

std::u16string settings_text(const Settings& s) {
  std::u16string text = head_text(s);
  append_setting_line(text, u"lastImage", path_text(s.last_image));
  return text + tail_text(s);
}

std::string settings_bytes(const Settings& s) {
  std::string text = wide_to_utf8(head_text(s)) + "lastImage=" + path_bytes(s.last_image) + "\n" +
                     wide_to_utf8(tail_text(s, false));
  for (const auto& [game, patch] : s.patch) {
    if (!writable_game(game)) continue;
    std::u16string key;
    append_setting_line(key, u"patch." + game, u"");
    key.pop_back();  // the line feed
    text += wide_to_utf8(key) + path_bytes(patch) + "\n";
  }
  return text + wide_to_utf8(codes_text(s));
}

Settings parse_settings_bytes(std::string_view bytes) {
  Settings s = parse_settings(utf8_to_wide(bytes));
  // lastImage and the patch paths again from the bytes themselves, by the
  // same line rules: the decoded text has every byte that is not UTF-8
  // replaced.
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    const std::string_view line = trim_bytes(bytes.substr(0, end));
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    if (line.empty() || line[0] == ';' || line[0] == '[') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_bytes(line.substr(0, eq));
    const std::string_view value = trim_bytes(line.substr(eq + 1));
    if (key == "lastImage") {
      s.last_image = fs::path(std::string(value));
    } else if (key.substr(0, 6) == "patch." && !value.empty()) {
      // The entry the text reading made for this game, now with the bytes.
      auto entry = s.patch.find(utf8_to_wide(key.substr(6)));
      if (entry != s.patch.end()) entry->second = fs::path(std::string(value));
    }
  }
  return s;
}

namespace {

// The record's keys and values as the file would hold them: every value
// line of settings_bytes, cut at its first "=" (no key written holds one).
SettingsBase::Pairs pairs_of(const Settings& s) {
  SettingsBase::Pairs pairs;
  const std::string text = settings_bytes(s);
  std::string_view bytes = text;
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    const std::size_t eq = line.find('=');
    if (line.empty() || line[0] == ';' || line[0] == '[' || eq == std::string_view::npos) continue;
    pairs[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  return pairs;
}

Settings with_base(Settings s, const Settings& base_of) {
  s.base = settings_base(base_of);
  return s;
}

fs::path settings_file() { return config_dir() / "settings.ini"; }

// The file's bytes, empty when there is none; false (with *error, when
// given) when something is there that cannot be read or is no regular file,
// which a save must not take for an empty file. Opened only as a regular
// file, never waiting: the player may have put a named pipe or a device at
// its name.
bool read_settings_file(std::string* bytes, std::u16string* error) {
  bytes->clear();
  const fs::path file = settings_file();
  bool missing = false;
  if (!is_regular_file_path(file, nullptr, &missing) && missing) return true;
  FileReader reader;
  if (!reader.open(file, error)) return false;
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    const std::size_t had = bytes->size();
    bytes->resize(had + kChunk);
    std::size_t got = 0;
    const bool read = reader.read_at(had, {reinterpret_cast<std::uint8_t*>(bytes->data() + had), kChunk}, &got,
                                     error);
    bytes->resize(had + got);
    if (!read) return false;
    if (got < kChunk) return true;
  }
}

// Another launcher holds the lock only while it reads and writes a small
// file; a holder that keeps it longer (a script, a hung process) delays a
// save by this much at most, which is then written without the lock.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

FileLock lock_settings() {
  FileLock lock;
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  // Without locks on this file system, or without a writable lock file, the
  // save goes on unguarded: it still reads the file first, so only a save
  // at the very same moment can be lost.
  while (lock.try_lock(config_dir() / "settings.ini.lock", nullptr, FileLock::NoLocks::take_unguarded) ==
             FileLock::Result::Busy &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kLockPoll);
  }
  return lock;
}

}  // namespace

SettingsBase settings_base(const Settings& settings) { return SettingsBase(pairs_of(settings)); }

void SettingsBase::set_met(std::string file_bytes, const Settings& record) {
  auto copy = std::make_shared<Settings>(record);
  copy->base = SettingsBase();  // no chain of earlier meetings
  met_ = std::make_shared<const Met>(Met{std::move(file_bytes), std::move(copy)});
}

Settings merge_settings(std::string_view file_bytes, const Settings& mine) {
  const SettingsBase::Pairs* base = mine.base.pairs();
  Settings plain = mine;
  plain.base = SettingsBase();
  if (!base) return plain;
  SettingsBase::Pairs merged = pairs_of(parse_settings_bytes(file_bytes));
  const SettingsBase::Pairs own = pairs_of(mine);
  // One pass over both sorted key lists: a key in only one of them was added
  // or removed by this launcher, a key in both with another value changed.
  auto o = own.begin();
  auto b = base->begin();
  while (o != own.end() || b != base->end()) {
    if (b == base->end() || (o != own.end() && o->first < b->first)) {
      merged[o->first] = o->second;
      ++o;
    } else if (o == own.end() || b->first < o->first) {
      merged.erase(b->first);
      ++b;
    } else {
      if (o->second != b->second) merged[o->first] = o->second;
      ++o;
      ++b;
    }
  }
  std::string text;
  for (const auto& [key, value] : merged) text += key + "=" + value + "\n";
  return parse_settings_bytes(text);
}

Settings load_settings(std::u16string* problem) {
  std::string bytes;
  std::u16string error;
  if (!read_settings_file(&bytes, &error)) {
    if (problem) *problem = error;
    return with_base(Settings{}, Settings{});
  }
  if (problem) problem->clear();
  Settings s = parse_settings_bytes(bytes);
  return with_base(s, s);
}

bool save_settings(Settings& settings, std::u16string* error) {
  const fs::path folder = config_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);  // a failure shows up as a failed write
  FileLock lock = lock_settings();
  std::string bytes;
  std::string written_bytes;
  Settings merged;
  std::u16string why;
  bool written = read_settings_file(&bytes, &why);
  if (written) {
    merged = merge_settings(bytes, settings);
    written_bytes = settings_bytes(merged);
    // The player's file: behind a link it is written where the link points.
    written = rewrite_file_atomic(settings_file(), written_bytes, &why);
  }
  lock.release();
  if (!written) {
    if (error) *error = std::move(why);
    return false;
  }
  if (error) error->clear();
  // A record merged onto its base was read back from the text of its pairs,
  // so writing and reading it again gives it back: it is what a refresh of
  // the bytes just written would make of it. A record without a base is
  // taken as it came, and only its next refresh merges it.
  const bool merged_onto_base = settings.base.pairs() != nullptr;
  settings = std::move(merged);
  settings.base = settings_base(settings);
  if (merged_onto_base) settings.base.set_met(std::move(written_bytes), settings);
  return true;
}

namespace {
constexpr std::u16string_view kUnsavedLead =
    u"The choice could not be saved, so it lasts only until the launcher closes: ";
}  // namespace

std::u16string unsaved_choice_text(std::u16string_view error) {
  return std::u16string(kUnsavedLead) + std::u16string(error) + u".";
}

std::u16string settings_not_saved_line(std::u16string_view error) {
  return u"[launcher] settings not saved: " + std::u16string(error) + u"\n";
}

bool is_unsaved_choice_text(std::u16string_view text) { return text.starts_with(kUnsavedLead); }

bool refresh_settings(Settings& settings) {
  std::string bytes;
  if (!read_settings_file(&bytes, nullptr)) return false;
  // Neither the file nor the record changed since they last met: the merge
  // would give the record back.
  const SettingsBase::Met* met = settings.base.met();
  if (met && met->file_bytes == bytes && *met->record == settings) return false;
  const bool merged_onto_base = settings.base.pairs() != nullptr;
  Settings merged = merge_settings(bytes, settings);
  const bool changed = !(merged == settings);
  settings = with_base(std::move(merged), parse_settings_bytes(bytes));
  if (merged_onto_base) settings.base.set_met(std::move(bytes), settings);
  return changed;
}

}  // namespace kvl
