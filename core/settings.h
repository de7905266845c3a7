// The launcher's own configuration: the record of settings.ini in the
// per-user data folder. Read at start and again at every refresh, leniently
// (a value that cannot be used takes its default, silently), and written in a
// fixed key order after every change. Several launchers share the file: a
// save writes only the keys this record changed since it last read or wrote
// the file, onto what the file holds at that moment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// The file's keys and values as a record last read or wrote them, each value
// as a save writes it (bytes): what a save compares the record with to find
// the keys this launcher changed. Copies of a record share it. It is
// bookkeeping, not a setting, so records compare equal whatever their bases.
struct Settings;

class SettingsBase {
 public:
  using Pairs = std::map<std::string, std::string, std::less<>>;
  SettingsBase() = default;
  explicit SettingsBase(Pairs pairs) : pairs_(std::make_shared<const Pairs>(std::move(pairs))) {}
  // Null for a record that never met the file: all of it is its own choice.
  const Pairs* pairs() const { return pairs_.get(); }
  bool operator==(const SettingsBase&) const { return true; }

  // The file's bytes and the record as they stood when a save or a refresh
  // last merged them: a refresh that finds both as they were has nothing to
  // merge, which spares every focus regain the reading of a long list of
  // code names. Null when no merge set it.
  struct Met {
    std::string file_bytes;
    std::shared_ptr<const Settings> record;
  };
  const Met* met() const { return met_.get(); }
  void set_met(std::string file_bytes, const Settings& record);

 private:
  std::shared_ptr<const Pairs> pairs_;
  std::shared_ptr<const Met> met_;
};

struct Settings {
  std::u16string game;        // folder name of the selected game
  // Disc image most recently chosen for a setup; a path, since its name need
  // not be UTF-8, and written to the file with its own bytes.
  std::filesystem::path last_image;
  std::int32_t scale = 2;     // the game's window scale, 1 to 4
  std::int32_t players = 4;   // 1 to 4
  bool mute_music = false;
  bool input_log = true;
  std::int32_t window_width = 1060;  // logical units, at least 940 after reading
  std::int32_t window_height = 820;  // at least 700 after reading
  bool check_updates = true;
  std::u16string skipped_update;  // release tag the user chose to skip
  // Per game, keyed by the game's folder name.
  std::map<std::u16string, std::vector<std::u16string>> mods;
  // The applied patch file per game: a path, written with its own bytes as
  // last_image is.
  std::map<std::u16string, std::filesystem::path> patch;
  std::map<std::u16string, std::vector<std::u16string>> codes;
  SettingsBase base;  // set by load, save and refresh

  bool operator==(const Settings&) const = default;
};

// The raw key/value pairs of the file while it is read; a key met again
// replaces the earlier value.
class SettingsMap {
 public:
  void set(std::u16string key, std::u16string value);
  std::u16string get_string(std::u16string_view key) const;
  // The decimal number at the start of the value (after optional white space
  // and sign); the fallback when there is none or it does not fit 32 bits.
  std::int32_t get_int(std::u16string_view key, std::int32_t fallback) const;
  // "1" or "true" in any case is true, any other non-empty value false.
  bool get_bool(std::u16string_view key, bool fallback) const;
  const std::map<std::u16string, std::u16string, std::less<>>& pairs() const { return pairs_; }

 private:
  std::map<std::u16string, std::u16string, std::less<>> pairs_;
};

std::u16string settings_path();
// Never fails: a missing or unreadable file gives the defaults. Only a
// regular file is read (links followed), and nothing waits to open it, so a
// named pipe at its name cannot hold the start. When something is there that
// is not read, *problem says what ("<path> is a named pipe (FIFO), not a
// regular file", "cannot read <path>: <system reason>"); else it is emptied.
Settings load_settings(std::u16string* problem = nullptr);
// Under the lock beside the file (settings.ini.lock), reads the file afresh
// and writes it with the keys this record changed since its base set to the
// record's values: what another launcher or the player wrote to other keys
// stays. A record without a base is written whole. Creates the folder when
// needed and replaces the file through a temporary file and a rename, so a
// crash leaves the old file or the new one, never a cut one; a file behind a
// symbolic link is written where the link points and keeps its mode. On
// success the record becomes what was written (other launchers' keys
// included) and that is its new base. False when the file could not be
// written, or something is there that cannot be read or is no regular file,
// which is then left as it is; *error says why, naming the file, and the
// record is unchanged.
bool save_settings(Settings& settings, std::u16string* error = nullptr);
// What a page that keeps a choice says when save_settings failed with
// `error`: the choice holds in this run only.
std::u16string unsaved_choice_text(std::u16string_view error);
// The Activity line for a save that no page speaks of: "[launcher] settings
// not saved: <error>", with its line end.
std::u16string settings_not_saved_line(std::u16string_view error);
// Whether `text` is one that unsaved_choice_text made. A page that has room
// for one line only shortens such a text in the middle, where the file's
// path stands, so that the reason at its end stays in sight.
bool is_unsaved_choice_text(std::u16string_view text);
// Reads the file again, keeping the keys this record changed since its base
// and not yet saved; the file's record becomes the new base. True when a
// value of the record changed.
bool refresh_settings(Settings& settings);
// The base of a record as the file holds it, just read or written.
SettingsBase settings_base(const Settings& settings);
// The file's record (its bytes as load reads them) with the keys `mine`
// changed since its base set to `mine`'s values; without a base, `mine`
// itself. The result has no base.
Settings merge_settings(std::string_view file_bytes, const Settings& mine);

// The two halves of load and save, without the file. The wide forms carry
// lastImage and the patch paths as text (a name that is not UTF-8 shows
// U+FFFD there); the byte forms, which load and save use, keep their bytes
// as they are.
Settings parse_settings(std::u16string_view text);
std::u16string settings_text(const Settings& settings);
Settings parse_settings_bytes(std::string_view bytes);
std::string settings_bytes(const Settings& settings);
// Appends "key=value\n". A line break (CR or LF) in the key or the value is
// written as a blank, so that no value can start a line of its own and set
// another key when the file is read back.
void append_setting_line(std::u16string& text, std::u16string_view key, std::u16string_view value);

}  // namespace kvl
