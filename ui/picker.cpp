#include "ui/picker.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/platform.h"
#include "core/text.h"

namespace kvl {
namespace {

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// "/a/b/", "/a/b/." and "/a/c/../b" are all the folder "/a/b"; without this
// the parent of the first two would be the folder itself, that of the third
// "/a/c/..", and "Up" would stay put or go down into "c".
fs::path plain_folder(const fs::path& path) {
  fs::path plain = path.lexically_normal();
  while (!plain.has_filename() && plain.has_relative_path()) plain = plain.parent_path();
  return plain;
}

// The parent of a folder, or empty at a root (a root is its own parent).
fs::path parent_of(const fs::path& folder) {
  fs::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return {};
  return parent;
}

// The field's fill for a folder: its path with a separator at the end, so a
// name typed after it is a name inside the folder.
fs::path field_fill(const fs::path& folder) { return folder.empty() ? folder : folder / ""; }

// "/a/b/" chosen as a folder is "/a/b": callers store and compare it.
fs::path without_trailing_separator(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// A path copied from a terminal or a file carries its line end along; no
// file name the player means ends in one.
std::u16string_view without_line_end(std::u16string_view text) {
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool picker_entry_less(const PickerEntry& a, const PickerEntry& b) {
  return to_lower(a.name) < to_lower(b.name);
}

const std::vector<std::u16string>& picker_endings(PickerKind kind) {
  static const std::vector<std::u16string> none;
  static const std::vector<std::u16string> images = {u".iso", u".ciso", u".rvz", u".wia",
                                                      u".gcz", u".wbfs", u".tgc", u".nfs"};
  static const std::vector<std::u16string> patches = {u".xdelta", u".xdelta3", u".vcdiff"};
  switch (kind) {
    case PickerKind::disc_image: return images;
    case PickerKind::disc_patch: return patches;
    default: return none;
  }
}

void PickerState::open(PickerKind new_kind, std::u16string new_title, const fs::path& start,
                       PathCallback callback) {
  fs::path where = start;
  if (where.empty()) {
    where = home_dir();
  } else if (!is_folder(where)) {
    where = where.parent_path();
    if (!is_folder(where)) where = home_dir();
  }
  kind = new_kind;
  title = std::move(new_title);
  on_chosen = std::move(callback);
  folder_path = plain_folder(where);
  folder = path_text(folder_path);
  typed_from = field_fill(folder_path);
  typed_path = path_text(typed_from);
  untouched = true;
  typing = false;
  refresh();
}

void PickerState::reset() {
  kind = PickerKind::none;
  on_chosen = nullptr;
  entries.clear();
  message.clear();
  typing = false;
}

fs::path PickerState::typed_target() const {
  const std::u16string_view typed = without_line_end(typed_path);
  // "~" is the home folder, as in a shell and the desktop's choosers; the
  // field's own fill is a whole path and never begins with it.
  if (typed.starts_with(u"~") && (typed.size() == 1 || typed[1] == u'/')) {
    const fs::path home = home_dir();
    if (!home.empty()) {
      std::u16string_view rest = typed.substr(1);
      while (rest.starts_with(u'/')) rest.remove_prefix(1);
      return rest.empty() ? home : home / to_path(rest);
    }
  }
  // The field's text shows a name that is not UTF-8 with U+FFFD, which would
  // name another file. Whatever the field still shows of the path it was
  // filled with stands for that path's own bytes, element by element and
  // within the element where the edit begins; only what was typed after it
  // is taken as text.
  const std::string& from = typed_from.native();
  std::u16string_view rest = typed;
  std::string bytes;
  std::size_t at = 0;
  while (at < from.size()) {
    std::size_t end = from.find('/', at);
    end = end == std::string::npos ? from.size() : end + 1;
    std::size_t take = end;
    for (; take > at; --take) {
      const std::u16string shown = utf8_to_wide(std::string_view(from).substr(at, take - at));
      if (rest.starts_with(shown)) {
        rest.remove_prefix(shown.size());
        break;
      }
    }
    bytes.append(from, at, take - at);
    if (take < end) break;
    at = end;
  }
  fs::path target(bytes + wide_to_utf8(rest));
  // A name without a folder is one in the folder shown, as the field's own
  // fill says.
  if (!target.empty() && target.is_relative()) target = listed_folder() / target;
  return target;
}

fs::path PickerState::listed_folder() const {
  // Whoever set the folder's text alone (a test, a caller) means that text.
  if (!folder_path.empty() && path_text(folder_path) == folder) return folder_path;
  return to_path(folder);
}

void PickerState::refresh() {
  entries.clear();
  selected = -1;
  scroll = 0;
  follow_selection = false;
  message.clear();
  folder_path = listed_folder();
  const fs::path& dir = folder_path;
  if (!is_folder(dir)) return;
  if (!parent_of(dir).empty()) entries.push_back(PickerEntry{u"..", true, {}});

  // Each name is lowered once here, not in every comparison of the sort: a
  // folder of ten thousand files sorts in a few milliseconds.
  struct Keyed {
    std::u16string key;
    PickerEntry entry;
  };
  std::vector<Keyed> folders, files;
  const std::vector<std::u16string>& endings = picker_endings(kind);
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  // A failing step (a device pulled out while listing) keeps the rows read so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    fs::path file_name = it->path().filename();
    std::u16string name = path_text(file_name);
    if (name.empty() || name[0] == u'.') continue;
    std::error_code type_ec;
    if (it->is_directory(type_ec)) {
      std::u16string key = to_lower(name);
      folders.push_back(Keyed{std::move(key), PickerEntry{std::move(name), true, std::move(file_name)}});
      continue;
    }
    if (std::any_of(endings.begin(), endings.end(),
                    [&](const std::u16string& ending) { return ends_with_ci(name, ending); })) {
      std::u16string key = to_lower(name);
      files.push_back(Keyed{std::move(key), PickerEntry{std::move(name), false, std::move(file_name)}});
    }
  }
  auto by_key = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
  std::sort(folders.begin(), folders.end(), by_key);
  std::sort(files.begin(), files.end(), by_key);
  entries.reserve(entries.size() + folders.size() + files.size());
  for (Keyed& k : folders) entries.push_back(std::move(k.entry));
  for (Keyed& k : files) entries.push_back(std::move(k.entry));
}

void PickerScreen::redraw() {
  if (host_->redraw) host_->redraw();
}

void PickerScreen::choose(PickerKind kind, const std::u16string& title, const fs::path& start,
                          PathCallback on_chosen) {
  const PickResult result = host_->pick(kind, title, start);
  if (result.shown) {
    if (result.path && on_chosen) on_chosen(*result.path);
    redraw();
    return;
  }
  if (result.failed) host_->log(u"[launcher] the system chooser did not open; using the launcher's own\n");
  state_.open(kind, title, start, std::move(on_chosen));
  on_open();
}

void PickerScreen::on_open() {
  // The page the chooser was opened from (the Mods page's patch choice)
  // stays beneath it, so the player is back there when it closes, as after
  // the system dialog, and the page's choice can take the chosen path.
  host_->set_text_input(true);
  redraw();
}

void PickerScreen::close() {
  state_.reset();
  host_->set_text_input(false);
  redraw();
}

void PickerScreen::go_to(const fs::path& folder) {
  state_.folder_path = plain_folder(folder);
  state_.folder = path_text(state_.folder_path);
  state_.typed_from = field_fill(state_.folder_path);
  state_.typed_path = path_text(state_.typed_from);
  state_.untouched = true;
  state_.typing = false;
  state_.refresh();
  redraw();
}

void PickerScreen::accept_typed_path() {
  if (!is_open()) return;
  PickerState& s = state_;
  fs::path chosen;
  // What the field shows is what is chosen: a file row, clicked or reached
  // with the arrows, put its path there, and an edit since has dropped it.
  if (folder_row_selected() && s.kind != PickerKind::folder) {
    // A file chooser opens a folder it is given, the selected row's too.
    open_folder_row(s.selected);
    return;
  }
  if (!without_line_end(s.typed_path).empty()) {
    chosen = s.typed_target();
    // A folder typed into a file chooser is opened, for a patch as for an image.
    if (s.kind != PickerKind::folder && is_folder(chosen)) {
      go_to(chosen);
      return;
    }
  }
  const auto refuse = [&](const char16_t* message) {
    s.message = message;
    redraw();
  };
  if (chosen.empty()) return refuse(u"Type a path, or choose one from the list.");
  if (s.kind == PickerKind::folder) {
    if (!is_folder(chosen)) return refuse(u"That folder does not exist.");
    chosen = without_trailing_separator(std::move(chosen));
  } else if (!is_file(chosen)) {
    return refuse(u"That file does not exist.");
  }
  PathCallback callback = std::move(s.on_chosen);
  s.on_chosen = nullptr;
  close();
  if (callback) callback(chosen);
}

void PickerScreen::cancel() {
  host_->cancel_pending();
  close();
}

bool PickerScreen::owns_action(int id) { return (id >= 64 && id <= 67) || id >= 120; }

void PickerScreen::click_row(int index) {
  PickerState& s = state_;
  if (index < 0 || index >= static_cast<int>(s.entries.size())) return;
  if (s.entries[index].is_folder) return open_folder_row(index);
  select_row(index);
  redraw();
}

void PickerScreen::select_row(int index) {
  PickerState& s = state_;
  s.selected = index;
  const PickerEntry& entry = s.entries[index];
  if (!entry.is_folder) {
    s.typed_from = s.listed_folder() / entry.file_name;
    s.typed_path = path_text(s.typed_from);
    s.untouched = true;
    s.typing = true;
  } else if (s.untouched) {
    // A file row's path the arrows left behind is not what a folder row
    // stands for: the field shows the folder listed again. What the player
    // typed stays.
    s.typed_from = field_fill(s.listed_folder());
    s.typed_path = path_text(s.typed_from);
  }
}

void PickerScreen::open_folder_row(int index) {
  const PickerEntry& entry = state_.entries[index];
  const fs::path folder = state_.listed_folder();
  const fs::path target = entry.file_name.empty() ? folder.parent_path() : folder / entry.file_name;
  if (is_folder(target)) go_to(target);
}

bool PickerScreen::folder_row_selected() const {
  const PickerState& s = state_;
  return s.selected >= 0 && s.selected < static_cast<int>(s.entries.size()) && s.entries[s.selected].is_folder;
}

bool PickerScreen::file_row_selected() const {
  const PickerState& s = state_;
  return s.selected >= 0 && s.selected < static_cast<int>(s.entries.size()) && !s.entries[s.selected].is_folder;
}

void PickerScreen::on_action(int id) {
  switch (id) {
    case 64: {
      const fs::path parent = parent_of(state_.listed_folder());
      if (!parent.empty()) go_to(parent);
      return;
    }
    case 65:
      state_.typing = true;
      redraw();
      return;
    case 66: accept_typed_path(); return;
    case 67: cancel(); return;
    default:
      if (id >= 120) click_row(id - 120);
      return;
  }
}

bool PickerScreen::on_key(int key_id) {
  PickerState& s = state_;
  const int rows = static_cast<int>(s.entries.size());
  switch (key_id) {
    case kKeyEscape: cancel(); return true;
    case kKeyEnter:
      // The folder row the arrows moved to is opened; the folder chooser's
      // primary button still takes the folder shown.
      if (folder_row_selected()) {
        open_folder_row(s.selected);
      } else {
        accept_typed_path();
      }
      return true;
    case kKeyTab:
      s.typing = !s.typing;
      redraw();
      return true;
    case kKeyBackspace:
      if (s.typing && !s.typed_path.empty()) {
        s.untouched = false;
        s.selected = -1;
        s.typed_path.pop_back();
        // A character above U+FFFF is two units; never leave half of one.
        if (!s.typed_path.empty() && s.typed_path.back() >= 0xD800 && s.typed_path.back() <= 0xDBFF) {
          s.typed_path.pop_back();
        }
        redraw();
      }
      return true;
    case kKeyUp:
      if (rows > 0) {
        select_row(std::max(s.selected - 1, 0));
        s.follow_selection = true;
        redraw();
      }
      return true;
    case kKeyDown:
      if (rows > 0) {
        select_row(std::min(s.selected + 1, rows - 1));
        s.follow_selection = true;
        redraw();
      }
      return true;
    case kKeyPaste: {
      const std::u16string pasted = host_->clipboard_text();
      const std::u16string_view path = without_line_end(pasted);
      if (!path.empty()) enter_text(std::u16string(path));
      return true;
    }
    default: return false;
  }
}

bool PickerScreen::on_text(const std::u16string& text) {
  enter_text(text);
  return true;
}

void PickerScreen::enter_text(const std::u16string& text) {
  PickerState& s = state_;
  // The field comes filled with the folder shown, ready for a name in it. A
  // path that begins anew ("/", "~") replaces the fill, and the row whose
  // path it was: Enter then takes what was typed, not "<folder>/home/...".
  // A name typed over a file row's path, as the arrows or a click left it,
  // is a name in the folder shown too, not one added to the row's name.
  if (s.untouched && (text.starts_with(u"/") || text.starts_with(u"~"))) {
    s.typed_path.clear();
    s.typed_from.clear();
  } else if (s.untouched && !text.empty() && file_row_selected()) {
    s.typed_from = field_fill(s.listed_folder());
    s.typed_path = path_text(s.typed_from);
  }
  // The field is no longer the selected row's path (nor the folder row's
  // way in): Enter takes what was typed.
  if (!text.empty()) {
    s.selected = -1;
    s.untouched = false;
  }
  s.typed_path += text;
  s.typing = true;
  redraw();
}

bool PickerScreen::on_wheel(int steps) {
  state_.scroll = std::max(state_.scroll - steps, 0);
  state_.follow_selection = false;
  redraw();
  return true;
}

}  // namespace kvl
