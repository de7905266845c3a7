// The Mods page's state and routing: opening, the reload that rebuilds the
// list, the row toggles, the patch chooser and the mods folder link.
#include "mods/mods_screen.h"

#include <algorithm>
#include <system_error>

#include "core/file_replace.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"
#include "mods/patch_manifest.h"
#include "mods/patch_release.h"
#include "ui/screen_ids.h"

namespace kvl {
namespace fs = std::filesystem;

namespace {

bool regular_file_at(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::u16string lexical_text(const fs::path& p) { return path_text(fs::path(p.lexically_normal().generic_string())); }

}  // namespace

bool same_file(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ea, eb;
  const bool a_there = fs::exists(a, ea), b_there = fs::exists(b, eb);
  if (!ea && !eb && a_there && b_there) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  return lexical_text(a) == lexical_text(b);
}

bool ModsScreen::demo() const { return host->demo_mode && host->demo_mode(); }

bool ModsScreen::owns_action(int id) { return screen_owns_id(ScreenKind::mods, id); }

void ModsScreen::on_action(int id) {
  if (id == 19) {
    if (state->project) open_mods_folder(state->project->mods_dir());
    host->redraw();
  } else if (id >= 20 && id <= 31) {
    const std::size_t i = std::size_t(id - 20);
    if (i < list.shown_rows() && scroll + i < list.entries.size()) {
      // A copy: the toggle may not outlive a reload of the list.
      const ModEntry entry = list.entries[scroll + i];
      toggle_entry(entry);
    }
  } else if (id == 33) {
    // While the page's download runs, the button is its Cancel.
    if (downloading_) {
      if (host->cancel_job) host->cancel_job();
      host->redraw();
      return;
    }
    apply();
  } else if (id == 34) {
    choose_patch();
  }
}

bool ModsScreen::on_wheel(int steps) {
  const std::size_t rows = list.shown_rows();
  if (list.entries.size() <= rows) return false;
  const long long last = static_cast<long long>(list.entries.size() - rows);
  const long long next = std::clamp(static_cast<long long>(scroll) - steps, 0LL, last);
  if (next == static_cast<long long>(scroll)) return true;
  scroll = static_cast<std::size_t>(next);
  host->redraw();
  return true;
}

void ModsScreen::open() {
  // A kill in the middle of a mod's swap (two renames where the file system
  // cannot exchange folders) leaves the applied mod aside and its name free:
  // it is put back before the list, or an install, looks at the folder.
  if (state->project && !demo()) remove_stale_temporaries(state->project->mods_dir());
  // The page opens on the applied choice: a choice left unapplied is
  // forgotten, with the row of a patch file chosen for it.
  list.revert();
  reload();
  list.revert();
  if (!downloading_) status.clear();  // the running download's line stays
  scroll = 0;
  if (list.entries.empty() && !demo()) {
    status = state->project
                 ? u"No mods for this disc. A mod is a folder in mods/ with a mod.txt naming this disc's ID and a "
                   u"disc/ tree of the files it replaces."
                 : u"Set up the game folder first: the mods are kept beside it.";
  }
  const std::u16string title = state->project ? u"Mods — " + state->project->title() : u"Mods";
  host->open_page(OverlayPage::mods, title);
  host->redraw();
}

void ModsScreen::load_applied_patch() {
  applied_patch.clear();
  if (!state->project || demo()) return;
  const fs::path disc = state->project->disc_dir();
  const fs::path recorded = read_patch_delta(disc);
  if (!recorded.empty()) {
    recorded_disc_ = disc;
    recorded_patch_ = recorded;
    // Only a path the launcher wrote (a whole one) is judged gone; one
    // written by hand relative to the disc folder is left as it is.
    std::error_code ec;
    const bool there = recorded.is_relative() || fs::exists(recorded, ec);
    if (there || ec) {
      if (regular_file_at(recorded)) applied_patch = recorded;
      return;
    }
    // The applied patch's file is gone: the game cannot read it, so the
    // disc is played as it is, and patch.manifest, the settings and the page
    // all say so.
    std::u16string error;
    write_patch_manifest(disc, {}, {}, &error);
    const std::u16string name = path_text(recorded.filename());
    if (!error.empty()) {
      patch_status = format(u"The applied patch %ls is no longer there, and patch.manifest still names it: %ls.",
                            name, error);
    } else {
      recorded_disc_.clear();
      recorded_patch_.clear();
      if (state->settings.patch.erase(state->project->game) != 0) save_settings(state->settings);
      patch_status = format(u"The applied patch %ls is no longer there, so the game plays the disc as it is.", name);
    }
    host->log(u"[launcher] patch: " + patch_status + u"\n");
    return;
  }
  // The game reads only the disc's patch.manifest, so without it no patch is
  // in force, whatever the settings remember. Setting the disc up again
  // replaces its folder, patch.manifest with it: the page tells of that once,
  // when it saw this very disc folder record the patch the settings still
  // name. The settings keep one patch per game, so a second project folder
  // for the same game, which never recorded it, has nothing to tell.
  const bool seen_here = recorded_disc_ == disc;
  const fs::path seen = recorded_patch_;
  recorded_disc_.clear();
  recorded_patch_.clear();
  if (!seen_here || seen.empty()) return;
  const auto saved = state->settings.patch.find(state->project->game);
  if (saved == state->settings.patch.end() || saved->second.empty()) return;
  const fs::path file = saved->second;
  if (!regular_file_at(file) || !same_file(file, seen)) return;
  patch_status = format(u"The disc was set up again: %ls is no longer applied. Switch it on and Apply to use it.",
                        path_text(file.filename()));
}

void ModsScreen::reload() {
  const std::vector<std::u16string> kept_ids = list.selected_ids;
  const std::u16string kept_patch = list.selected_patch_id;
  // A patch chosen from anywhere is found by its file, which the rebuilt list
  // may hold under another id or not at all: a refresh must not turn the
  // choice into "no patch".
  fs::path kept_patch_file;
  if (const ModEntry* e = list.find_patch(kept_patch); e && !e->in_catalog) kept_patch_file = e->patch_file;
  list.clear();
  if (demo()) {
    list.fill_demo();
    applied_patch = u"SSF4-2.1.0.xdelta";
    scroll = 0;
    return;
  }
  if (!state->project) {
    scroll = 0;
    return;
  }
  const Project& project = *state->project;
  const std::u16string disc_id = project.disc_id();
  const fs::path patches = patches_dir(project.root);
  load_applied_patch();

  std::u16string error;
  std::vector<std::u16string> notes;
  list.catalog = read_mods_json(catalog_file.empty() ? find_mods_json() : catalog_file, &error, &notes);
  if (error != catalog_note) {
    catalog_note = error;
    if (!error.empty()) host->log(u"[launcher] " + error + u"\n");
  }
  move_flat_patch_of_game();
  // A patch saved under its old name in the shared patches folder is this
  // disc's when it is the one applied for this game.
  std::vector<fs::path> made_from_disc = {applied_patch};
  if (const auto saved_patch = state->settings.patch.find(project.game); saved_patch != state->settings.patch.end())
    made_from_disc.push_back(saved_patch->second);
  list.entries = scan_mods(list.catalog, project.mods_dir(), patches, disc_id, &notes, made_from_disc);
  // Dropped entries and skipped files are told once, not at every refresh.
  const std::u16string note_text = join(notes, u"\n");
  if (note_text != scan_note_) {
    scan_note_ = note_text;
    for (const std::u16string& line : notes) host->log(u"[launcher] " + line + u"\n");
  }

  const auto saved = state->settings.mods.find(project.game);
  if (saved != state->settings.mods.end()) {
    for (const std::u16string& id : saved->second) {
      if (list.find_mod(id)) list.applied_ids.push_back(id);
    }
  }

  if (!applied_patch.empty()) {
    ModEntry* match = nullptr;
    for (ModEntry& e : list.entries) {
      if (e.is_patch && same_file(e.patch_file, applied_patch)) {
        match = &e;
        break;
      }
    }
    if (!match) {
      const std::size_t row = claiming_patch_row(list.entries, applied_patch);
      if (row < list.entries.size()) {
        match = &list.entries[row];
        match->patch_file = applied_patch;
        match->local = true;
      }
    }
    if (match) {
      list.applied_patch_id = match->id;
    } else {
      list.entries.push_back(make_patch_row(list.entries, applied_patch));
      list.applied_patch_id = list.entries.back().id;
    }
  }

  for (const std::u16string& id : kept_ids) {
    if (list.find_mod(id)) list.selected_ids.push_back(id);
  }
  if (regular_file_at(kept_patch_file)) {
    list.selected_patch_id = patch_row_for(kept_patch_file);
  } else if (list.find_patch(kept_patch)) {
    list.selected_patch_id = kept_patch;
  }

  const std::size_t rows = list.shown_rows();
  scroll = std::min(scroll, list.entries.size() - rows);
}

std::u16string ModsScreen::summary_text() const {
  if (demo()) return u"2 of 3 on.";
  if (!state->project) return u"Set up the game folder first.";
  if (list.entries.empty()) return u"No mods for this disc.";
  std::u16string text =
      format(u"%zu of %zu on.", list.applied_ids.size() + (list.applied_patch_id.empty() ? 0 : 1), list.entries.size());
  if (state->status.mods_stale) text += u" A code patch needs a build.";
  return text;
}

void ModsScreen::toggle_entry(const ModEntry& entry) {
  if (!list.can_enable(entry)) return;
  list.toggle(entry);
  status.clear();
  host->redraw();
}

void ModsScreen::choose_patch() {
  if (!state->project) return;
  const fs::path start = applied_patch.empty() ? state->project->disc_dir() : applied_patch;
  picker->choose(PickerKind::disc_patch, u"Choose the patch to play with", start, [this](const fs::path& chosen) {
    if (!state->project || chosen.empty()) return;
    bool added = false;
    list.selected_patch_id = patch_row_for(chosen, &added);
    if (added) status.clear();
    host->redraw();
  });
}

std::u16string ModsScreen::patch_row_for(const fs::path& file, bool* added) {
  if (added) *added = false;
  for (const ModEntry& e : list.entries) {
    if (e.is_patch && same_file(e.patch_file, file)) return e.id;
  }
  list.entries.push_back(make_patch_row(list.entries, file));
  if (added) *added = true;
  return list.entries.back().id;
}

void ModsScreen::open_mods_folder(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  const bool there = fs::exists(folder, ec);
  if (ec || !there) {
    host->show_message(u"Not there yet", u"Nothing at:\n\n" + path_text(folder));
    return;
  }
  std::u16string error;
  if (!open_path(folder, &error)) {
    host->show_message(u"Cannot open", error.empty() ? u"This system could not open:\n\n" + path_text(folder) : error);
  }
}

}  // namespace kvl
