// The launcher's own file and folder chooser, and choose(), the one way every
// part asks for a folder, a disc image or a disc patch: the system dialog
// first (through Host::pick), the own chooser when that did not show. The
// chooser is a modal panel above every page, listing one folder at a time,
// with a path field to type or paste into. A member of the App; UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/host.h"
#include "ui/painter.h"
#include "ui/picker_kind.h"
#include "ui/screen.h"

namespace kvl {

using PathCallback = std::function<void(const std::filesystem::path&)>;

struct PickerEntry {
  std::u16string name;  // ".." for the parent-folder row; shown, never opened
  bool is_folder = false;
  // The name's own bytes, which are what the file system knows it by (they
  // need not be UTF-8); empty for the ".." row.
  std::filesystem::path file_name;
};

// Lower-cased names compared unit by unit as unsigned numbers, a prefix first.
bool picker_entry_less(const PickerEntry& a, const PickerEntry& b);

// The file endings a kind lists (empty for folders), in the order tried.
const std::vector<std::u16string>& picker_endings(PickerKind kind);

// The line under the list while there is no message, and the primary
// button's label, for what a kind asks for.
const char16_t* picker_hint(PickerKind kind);
const char16_t* picker_primary_label(PickerKind kind);

struct PickerState {
  PickerKind kind = PickerKind::none;  // none while closed
  std::u16string title;
  std::u16string folder;      // the folder listed, native form
  std::u16string typed_path;  // the path field
  std::u16string message;     // the last error; empty for none
  bool typing = false;        // the path field has the keyboard focus
  int selected = -1;
  int scroll = 0;             // first visible row
  // The arrows moved the selection: the next paint scrolls it into view.
  bool follow_selection = false;
  std::vector<PickerEntry> entries;
  PathCallback on_chosen;
  // `folder` and the path the field was last filled with, as paths: their
  // texts are for showing only and cannot carry a name that is not UTF-8.
  std::filesystem::path folder_path;
  std::filesystem::path typed_from;
  // The field holds what the chooser filled it with, not edited since: a
  // path typed or pasted there that begins with "/" or "~" replaces it.
  bool untouched = false;

  // The path the field stands for, without a line end after it: the bytes of
  // typed_from for as much of it as the field still shows, then the rest of
  // the field as text; a field that begins with "~" alone or "~/" is in the
  // home folder, and a relative one in the folder shown.
  std::filesystem::path typed_target() const;
  // folder_path while it still is the folder shown, else the shown text.
  std::filesystem::path listed_folder() const;

  // Fills the state for a new choice and lists the start folder (or its
  // parent, or the home folder).
  void open(PickerKind new_kind, std::u16string new_title, const std::filesystem::path& start,
            PathCallback callback);
  // Closes; title, folder and typed path keep their texts.
  void reset();
  // Rebuilds the rows from `folder`.
  void refresh();
};

class PickerScreen : public Screen {
 public:
  explicit PickerScreen(Host* host) : host_(host) {}

  void choose(PickerKind kind, const std::u16string& title, const std::filesystem::path& start,
              PathCallback on_chosen);

  bool owns_action(int id) override;
  void on_action(int id) override;
  bool has_text_focus() const override { return state_.kind != PickerKind::none; }
  bool on_key(int key_id) override;
  bool on_text(const std::u16string& text) override;
  bool on_wheel(int steps) override;

  // Only while open; keeps the scroll within the rows it shows.
  void paint(const PaintContext& ctx);

  void go_to(const std::filesystem::path& folder);
  void accept_typed_path();
  void cancel();
  void on_open();
  void close();
  void relist() { state_.refresh(); }

  bool is_open() const { return state_.kind != PickerKind::none; }
  PickerState& state() { return state_; }
  const PickerState& state() const { return state_; }

 private:
  void redraw();
  void click_row(int index);
  // Selects a row as a click or the arrows do: a file row puts its path in
  // the field, so the field and the selected row never disagree.
  void select_row(int index);
  // Lists the folder of a folder row ("..": the parent), when it still is one.
  void open_folder_row(int index);
  bool folder_row_selected() const;
  bool file_row_selected() const;
  // Adds typed or pasted text to the field, or starts a new path with it.
  void enter_text(const std::u16string& text);

  Host* host_;
  PickerState state_;
};

}  // namespace kvl
