#include "mods/flat_patch.h"

#include <optional>
#include <vector>
#include <system_error>

#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"
#include "mods/mod_list.h"
#include "mods/mods_screen.h"
#include "mods/patch_manifest.h"
#include "mods/patch_release.h"
#include "project/project_lock.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

// The errors of a file system that has no hard links (FAT, exFAT, some
// network shares), where the file is renamed instead.
bool no_links_here(const std::error_code& ec) {
  return ec == std::errc::operation_not_permitted || ec == std::errc::function_not_supported ||
         ec == std::errc::operation_not_supported || ec == std::errc::cross_device_link ||
         ec == std::errc::too_many_links;
}

std::u16string message_of(const std::error_code& ec) { return utf8_to_wide(ec.message()); }

}  // namespace

FlatPatchMove move_flat_patch(const fs::path& file, const fs::path& patches_folder, std::u16string_view disc_id,
                              const fs::path& disc_dir) {
  FlatPatchMove result;
  if (file.empty() || disc_id.empty() || !same_file(file.parent_path(), patches_folder)) return result;
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return result;
  const fs::path folder = disc_patches_folder(patches_folder, disc_id);
  const fs::path target = folder / file.filename();
  fs::create_directories(folder, ec);

  // A move cut short left both names on the one file: it goes on from there.
  bool linked = false, renamed = false;
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
    if (!fs::equivalent(file, target, ec) || ec) return result;
    linked = true;
  } else {
    fs::create_hard_link(file, target, ec);
    if (!ec) {
      linked = true;
    } else if (no_links_here(ec)) {
      fs::rename(file, target, ec);
      if (ec) {
        result.error = format(u"cannot move it to %ls: %ls", path_text(target), message_of(ec));
        return result;
      }
      renamed = true;
    } else {
      result.error = format(u"cannot link it as %ls: %ls", path_text(target), message_of(ec));
      return result;
    }
  }

  if (const std::optional<PatchFit> recorded = read_patch_manifest(disc_dir, file)) {
    std::u16string error;
    write_patch_manifest(disc_dir, target, recorded->zero_ranges, &error);
    if (!error.empty()) {
      // The file goes back under the name patch.manifest still gives.
      if (renamed) fs::rename(target, file, ec);
      else fs::remove(target, ec);
      result.error = error;
      return result;
    }
  }
  if (linked) {
    fs::remove(file, ec);
    // Both names stay on the one file: nothing names the old one any more.
    if (ec) result.error = format(u"cannot remove %ls: %ls", path_text(file), message_of(ec));
  }
  result.moved = true;
  result.to = target;
  return result;
}

namespace {

// A download's name from before the folders per disc: an entry of this disc
// and one of another disc (its region twin) both claim it, so the list can
// tell it is this disc's only while it is applied here.
bool twins_claim(const std::vector<CatalogEntry>& catalog, const fs::path& file, std::u16string_view disc_id) {
  bool ours = false, theirs = false;
  for (const CatalogEntry& c : catalog) {
    if (!c.is_patch || patch_file_claim(c.id, c.name.empty() ? c.id : c.name, file) == 0) continue;
    (c.lists_disc(disc_id) ? ours : theirs) = true;
  }
  return ours && theirs;
}

}  // namespace

void ModsScreen::move_flat_patch_of_game() {
  if (!state->project || demo()) return;
  const Project& project = *state->project;
  const auto saved = state->settings.patch.find(project.game);
  const fs::path named = saved == state->settings.patch.end() ? fs::path() : saved->second;
  const fs::path patches = patches_dir(project.root);
  GameFolderLock lock;
  for (const fs::path& file : {applied_patch, named}) {
    if (file.empty() || !same_file(file.parent_path(), patches) || !twins_claim(list.catalog, file, project.disc_id()))
      continue;
    // The disc's patch.manifest is rewritten: not while another launcher's
    // job changes the game folder, and tried again at the next reload.
    if (!lock.held() &&
        lock.take(project.game_dir(), u"Moving a patch into its disc's folder", nullptr) != FileLock::Result::Taken)
      return;
    // Looked at while the file is there: the names that reach it by another
    // spelling (a link to the game's folder) follow it too.
    const bool applied = same_file(applied_patch, file), recorded = same_file(recorded_patch_, file),
               in_settings = same_file(named, file);
    const FlatPatchMove move = move_flat_patch(file, patches, project.disc_id(), project.disc_dir());
    if (!move.moved) {
      // Said once, not at every refresh: it is tried again at each.
      if (!move.error.empty() && move.error != flat_patch_note_) {
        flat_patch_note_ = move.error;
        host->log(
            format(u"[launcher] %ls stays in the patches folder: %ls\n", path_text(file.filename()), move.error));
      }
      continue;
    }
    std::u16string line = format(u"[launcher] %ls moved into %ls, where this disc's patches are kept",
                                 path_text(file.filename()), path_text(move.to.parent_path()));
    if (!move.error.empty()) line += format(u"; its old name stays beside it: %ls", move.error);
    host->log(line + u"\n");
    if (applied) applied_patch = move.to;
    if (recorded) recorded_patch_ = move.to;
    if (in_settings) {
      state->settings.patch[project.game] = move.to;
      // patch.manifest names the new place already; only the setting lags.
      std::u16string not_saved;
      if (!save_settings(state->settings, &not_saved)) host->log(settings_not_saved_line(not_saved));
    }
  }
}

}  // namespace kvl
