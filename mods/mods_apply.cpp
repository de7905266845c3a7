// Making the page's choice take effect: Apply (downloading first what the
// catalog still has to supply), the patch check job, recording the outcome in
// patch.manifest and the settings, and the runtime's mod files written
// before every start of the game.
#include <memory>
#include <optional>

#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"
#include "mods/mod_runtime_files.h"
#include "mods/mods_screen.h"
#include "mods/patch_manifest.h"
#include "project/project_lock.h"

namespace kvl {
namespace fs = std::filesystem;

bool ModsScreen::write_for_play(std::u16string* error) {
  if (!state->project || demo()) return true;
  const Project& project = *state->project;
  std::vector<ModInfo> mods;
  for (const std::u16string& id : list.applied_ids) {
    const ModEntry* e = list.find_mod(id);
    if (e && !e->is_patch && e->local) mods.push_back(e->info);
  }
  const fs::path disc = project.disc_dir();
  const ModsManifestResult r1 = write_mods_manifest(disc, project.disc_manifest_path(), mods);
  conflicts_ = r1.conflicts;
  // The code files follow only a manifest that says what was chosen, so a
  // failure leaves the game with the whole of what it had.
  ModCodesResult r2;
  if (r1.error.empty()) {
    const std::vector<GeckoCode> codes = geckos ? geckos->enabled_codes() : std::vector<GeckoCode>{};
    r2 = write_mods_codes(disc, mods, codes, &codes_translation_);
  }
  const std::u16string failure = r1.error.empty() ? r2.error : r1.error;
  if (error) *error = failure;

  std::u16string summary;
  for (const std::u16string& m : r1.messages) summary += u"[launcher] mod: " + m + u"\n";
  for (const std::u16string& m : r2.warnings) summary += u"[launcher] mod: " + m + u"\n";
  if (!failure.empty()) summary += u"[launcher] mod: " + failure + u"\n";
  if (!mods.empty()) summary += format(u"[launcher] mods: %zu file(s) served in place of the disc's\n", r1.count);
  if (r2.code_count != 0) {
    summary += format(u"[launcher] mods: %zu code(s), %zu operations a frame", r2.code_count, r2.op_count);
    if (r2.baked_count != 0) summary += format(u", and %zu instruction word(s) built into the game", r2.baked_count);
    summary += u"\n";
  }
  if (summary != play_summary) {
    play_summary = summary;
    host->log(summary.empty() ? u"[launcher] mods: none\n" : summary);
  }
  return failure.empty();
}

std::vector<std::u16string> ModsScreen::downloads_needed() const {
  std::vector<const ModEntry*> candidates;
  for (const std::u16string& id : list.selected_ids) candidates.push_back(list.find_mod(id));
  if (!list.selected_patch_id.empty()) candidates.push_back(list.find_patch(list.selected_patch_id));
  std::vector<std::u16string> ids;
  for (const ModEntry* e : candidates) {
    if (!e || e->local || !e->in_catalog || e->catalog_index >= list.catalog.size()) continue;
    const CatalogEntry& c = list.catalog[e->catalog_index];
    if (!c.url.empty() || (!c.owner.empty() && !c.repo.empty())) ids.push_back(e->id);
  }
  return ids;
}

void ModsScreen::apply() {
  if (!state->project || host->job_running()) return;
  if (demo()) {
    status = u"Applied in a render check only.";
    host->redraw();
    return;
  }
  // The folders and the catalog may have changed since the page showed the
  // choice: what is applied is what it showed, or nothing.
  if (!choice_still_shown()) {
    host->redraw();
    return;
  }
  const std::vector<std::u16string> ids = downloads_needed();
  if (!ids.empty()) {
    download(ids);
  } else {
    apply_now();
  }
}

bool ModsScreen::choice_still_shown() {
  struct Shown {
    bool is_patch, local;
    std::u16string id, name;
    std::optional<CatalogEntry> entry;
  };
  std::vector<Shown> shown;
  auto remember = [this, &shown](const ModEntry* e) {
    if (!e) return;
    Shown s{e->is_patch, e->local, e->id, e->name, std::nullopt};
    if (e->in_catalog && e->catalog_index < list.catalog.size()) s.entry = list.catalog[e->catalog_index];
    shown.push_back(std::move(s));
  };
  for (const std::u16string& id : list.selected_ids) remember(list.find_mod(id));
  if (!list.selected_patch_id.empty()) remember(list.find_patch(list.selected_patch_id));

  reload();
  std::vector<std::u16string> gone, changed;
  for (const Shown& s : shown) {
    const ModEntry* now = s.is_patch ? list.find_patch(s.id) : list.find_mod(s.id);
    if (now && now->local) continue;
    if (s.local) {
      gone.push_back(s.name);
      continue;
    }
    const bool same = now && now->in_catalog && now->catalog_index < list.catalog.size() && s.entry &&
                      list.catalog[now->catalog_index] == *s.entry;
    if (!same) changed.push_back(s.name);
  }
  if (!gone.empty()) {
    status = format(u"Nothing was applied: %ls is no longer there. The list shows what is there now.",
                    join(gone, u", "));
  } else if (!changed.empty()) {
    status = format(u"Nothing was applied: the catalog changed while the page was open (%ls). The list shows it as "
                    u"it is now.",
                    join(changed, u", "));
  } else {
    return true;
  }
  host->log(u"[launcher] " + status + u"\n");
  return false;
}

void ModsScreen::apply_now() {
  if (!state->project) return;
  // What Apply writes into the game folder is written while no other
  // launcher's job changes that folder. The patch check below is a job of
  // its own, which takes the lock again.
  GameFolderLock lock;
  std::u16string refusal;
  const FileLock::Result taken = lock.take(state->project->game_dir(), u"Applying mods", &refusal);
  if (taken != FileLock::Result::Taken) {
    status = refusal.substr(0, refusal.find(u'\n'));
    host->log(u"[launcher] " + status + u"\n");
    if (taken == FileLock::Result::Busy) host->show_message(u"The game folder is in use", refusal);
    host->redraw();
    return;
  }
  if (list.selected_patch_id.empty()) {
    apply_patch({}, PatchFit{});
    return;
  }
  // A chosen patch that is not at hand is no reason to drop the one in force.
  const ModEntry* chosen = list.find_patch(list.selected_patch_id);
  if (!chosen || !chosen->local || chosen->patch_file.empty()) {
    patch_missing(chosen ? chosen->name : list.selected_patch_id);
    return;
  }
  const fs::path file = chosen->patch_file;
  const fs::path disc = state->project->disc_dir();
  if (std::optional<PatchFit> recorded = read_patch_manifest(disc, file)) {
    patch_status = u"The patch was checked against this disc when it was applied.";
    apply_patch(file, *recorded);
    return;
  }

  auto fit = std::make_shared<PatchFit>();
  std::vector<Task> tasks;
  tasks.push_back(Task{u"Checking " + path_text(file.filename()) + u" against the disc…",
                       [file, disc, fit](Job& job) {
                         *fit = check_patch(file, disc);
                         if (fit->ok) return 0;
                         job.log(format(u"[launcher] %ls\n", fit->message));
                         return 1;
                       }});
  JobOptions options;
  options.quiet = true;
  options.game_folder = state->project->game_dir();
  options.on_done = [this, file, fit](int s) {
    if (s == kJobCancelled) {
      status = u"The check was cancelled; nothing was changed.";
      host->redraw();
      return;
    }
    if (s != 0) {
      patch_status = fit->message.empty() ? u"That patch cannot be used." : fit->message;
      apply_mods_only();
      return;
    }
    if (fit->decoded == 0) {
      patch_status = fit->message;
    } else if (fit->matched == 0) {
      patch_status = u"That patch is not made from this disc.";
    } else {
      patch_status = fit->decoded == fit->matched
                         ? u"The patch is made from this disc."
                         : format(u"The patch fits this disc: %d of %d pieces checked match.", fit->matched,
                                  fit->decoded);
      apply_patch(file, *fit);
      return;
    }
    host->log(u"[launcher] patch: " + patch_status + u"\n");
    apply_mods_only();
  };
  lock.release();
  host->start_job(std::move(tasks), std::move(options));
}

void ModsScreen::apply_patch(const fs::path& file, const PatchFit& fit) {
  if (!state->project) return;
  const fs::path disc = state->project->disc_dir();
  const std::u16string& game = state->project->game;
  // What the game reads is patch.manifest: when it does not say what was
  // chosen, nothing is recorded as applied and the page says why.
  std::u16string error;
  if (file.empty()) {
    if (write_patch_manifest(disc, {}, {}, &error)) host->log(u"[launcher] the disc is played as it is again\n");
    if (!error.empty()) {
      keep_applied_patch(format(u"The disc is still played with its patch: %ls.", error));
      return;
    }
    recorded_patch_.clear();
    state->settings.patch.erase(game);
    applied_patch.clear();
    patch_status = u"None: the disc as it is.";
  } else {
    write_patch_manifest(disc, file, fit.zero_ranges, &error);
    if (!error.empty()) {
      keep_applied_patch(format(u"The patch was not applied: %ls.", error));
      return;
    }
    recorded_disc_ = disc;
    recorded_patch_ = file;
    state->settings.patch[game] = file;
    applied_patch = file;
    host->log(format(u"[launcher] patch: %ls\n", path_text(file.filename())));
  }
  const std::vector<std::u16string> before = list.applied_ids;
  list.commit();
  const std::u16string failure = record_and_refresh(before);
  status = failure.empty() ? applied_text() : failure;
  host->refresh();
  list.revert();
  host->redraw();
}

// The patch stays as it was applied before; only the mods take effect.
void ModsScreen::apply_mods_only() {
  if (!state->project) return;
  const std::vector<std::u16string> before = list.applied_ids;
  const bool mods_changed = before != list.selected_ids;
  list.applied_ids = list.selected_ids;
  const std::u16string failure = record_and_refresh(before);
  if (!failure.empty()) {
    status = failure;
  } else {
    status = mods_changed ? u"The mods were applied; the patch was not." : u"The patch was not applied.";
  }
  host->refresh();
  list.revert();
  host->redraw();
}

std::u16string ModsScreen::applied_text() const {
  if (conflicts_.empty()) return u"Applied. The game reads this the next time it starts.";
  // Which mod's file the game gets where two replace one; the rest are in
  // the Activity log.
  const OverlayConflict& c = conflicts_.front();
  std::u16string text = format(u"Applied. %ls and %ls both replace %ls: the game gets %ls's.", c.other, c.winner,
                               c.path, c.winner);
  if (conflicts_.size() > 1) {
    text += format(u" The Activity log names %zu more such file(s).", conflicts_.size() - 1);
  }
  return text;
}

void ModsScreen::keep_applied_patch(std::u16string why) {
  patch_status = std::move(why);
  host->log(u"[launcher] patch: " + patch_status + u"\n");
  apply_mods_only();
}

void ModsScreen::patch_missing(const std::u16string& name) {
  std::u16string why = format(u"%ls is not in the patches folder, so it was not applied.", name);
  if (!applied_patch.empty()) why += u" The patch applied before stays.";
  keep_applied_patch(std::move(why));
}

std::u16string ModsScreen::record_and_refresh(const std::vector<std::u16string>& before) {
  std::u16string failure;
  std::u16string error;
  if (!write_for_play(&error)) {
    // The game reads what it had before: the files go back to that choice,
    // and so do the settings and the page.
    failure = format(u"The mods were not applied: %ls.", error);
    list.applied_ids = before;
    write_for_play();
  }
  state->settings.mods[state->project->game] = list.applied_ids;
  // The game has the new choice in this run; a restart keeps only what
  // settings.ini took.
  std::u16string not_saved;
  if (!save_settings(state->settings, &not_saved)) {
    not_saved = unsaved_choice_text(not_saved);
    if (failure.empty()) failure = not_saved;
    host->log(u"[launcher] " + not_saved + u"\n");
  }
  return failure;
}

}  // namespace kvl
