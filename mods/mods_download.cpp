// The mods download job: per catalog entry an optional release lookup, a
// curl download into the launcher's private temporary folder (https only,
// size-capped, the catalog's SHA-256 checked when it gives one), and an
// unpack step that puts the mod folder or the patch file into the project.
// When the job succeeds the page reloads and applies the selection.
#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>

#include "core/digest.h"
#include "core/file_replace.h"
#include "core/platform.h"
#include "core/text.h"
#include "mods/mod_folders.h"
#include "mods/mod_install.h"
#include "mods/mods_screen.h"
#include "mods/patch_manifest.h"
#include "mods/patch_release.h"
#include "mods/tar_check.h"
#include "project/archive_unpack.h"
#include "project/capped_download.h"
#include "project/curl_args.h"
#include "project/project_lock.h"
#include "project/tool_path.h"

namespace kvl {
namespace fs = std::filesystem;

namespace {

struct Fetch {
  std::u16string id;
  std::u16string name;
  std::u16string version;
  std::u16string file;
  std::u16string folder;
  std::u16string url;
  std::u16string owner;
  std::u16string repo;
  std::u16string asset;
  bool is_patch = false;
  std::u16string sha256;
  std::vector<std::u16string> disc_ids;
  std::size_t catalog_index = 0;
};

// The catalog and disc a patch's file name is judged against: the list
// takes a file as the row's that claims it most strongly.
struct Claims {
  std::vector<CatalogEntry> catalog;
  std::u16string disc_id;
};

// What the job put into the project, by name, for the completion to tell.
using Installed = std::vector<std::u16string>;

// Why a patch was not saved when the game folder's lock was not to be had:
// the whole text for the dialog, and whether another launcher holds it.
struct PlacingRefusal {
  std::u16string text;
  bool busy = false;
};

// Numbers this process's downloads: with the process id in the folder's
// name, two jobs or two launchers of one user never share a download's
// files, so what is unpacked is the very file whose digest was checked.
std::atomic<unsigned long> download_serial{0};

// A folder that a download of the mod put there: a plain folder whose
// mod.txt names one of the catalog entry's discs.
bool is_install_of(const fs::path& folder, const std::vector<std::u16string>& disc_ids) {
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return false;
  if (fs::symlink_status(folder / "mod.txt", ec).type() != fs::file_type::regular) return false;
  ModInfo info;
  if (!parse_mod_txt(read_file(folder / "mod.txt"), &info)) return false;
  for (const std::u16string& id : disc_ids) {
    if (info.lists_disc(id)) return true;
  }
  return false;
}

// Where one entry's archive and unpacked tree go: `temp` is the download's
// own folder in the private temporary folder, which holds both. `patches`
// is the disc's own folder of the patches folder; `game` the game folder,
// whose lock the placing of a patch holds.
struct Places {
  fs::path temp, archive, staging, mods, patches, disc, game;
};

// "<name>-<tag>.xdelta": the release's tag, else the catalog's version.
std::u16string saved_patch_name(const Fetch& f, const PatchRelease& release) {
  std::u16string tag = release.tag.empty() ? f.version : release.tag;
  if (tag.empty()) tag = u"unknown";
  return patch_file_name(f.name, tag);
}

void remove_file_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

int lookup_step(Job& job, const Fetch& f, PatchRelease& release, const std::u16string& api_base) {
  const ReleaseQuery query{f.id, f.name, f.owner, f.repo, f.asset, f.file};
  release = api_base.empty() ? fetch_patch_release(query) : fetch_patch_release(query, api_base);
  if (!release.error.empty()) {
    job.log(format(u"[launcher] %ls\n", release.error));
    return 1;
  }
  job.log(format(u"[launcher] %ls %ls: %ls\n", f.name, release.tag, release.download_url));
  return 0;
}

int download_step(Job& job, const Fetch& f, const PatchRelease& release, const std::u16string& url, const Places& at,
                  const Claims& claims) {
  if (!lies_directly_in(at.archive, at.temp)) {
    job.log(format(u"[launcher] %ls: the download has no safe place to go\n", f.name));
    return 1;
  }
  // A patch is saved only under a name the list takes as its own row's
  // file: under another row's, that row would turn local with these bytes
  // and this one could never be found.
  if (f.is_patch) {
    const std::u16string name = saved_patch_name(f, release);
    const std::size_t owner = catalog_patch_owner(claims.catalog, to_path(name), claims.disc_id);
    if (owner != std::string::npos && owner != f.catalog_index) {
      const CatalogEntry& other = claims.catalog[owner];
      job.log(format(u"[launcher] %ls: its patch would be saved as %ls, which the list takes as the file of %ls; "
                     u"nothing was downloaded\n",
                     f.name, name, other.name.empty() ? other.id : other.name));
      return 1;
    }
  }
  std::error_code ec;
  fs::create_directory(at.temp, ec);
  remove_file_quietly(at.archive);
  if (!is_download_url(url)) {
    job.log(format(u"[launcher] %ls: the download address is not an https address\n", f.name));
    return 1;
  }
  const std::filesystem::path curl = find_curl();
  if (curl.empty()) {
    job.log(u"[launcher] curl was not found, and the launcher uses it to download mods\n");
    return kJobNotStarted;
  }
  std::vector<ProcessArg> args = {u"-fsSL", u"--max-time", u"1800"};
  for (std::u16string& guard : curl_guard_args(kModDownloadLimit)) args.push_back(std::move(guard));
  args.insert(args.end(), {u"-o", at.archive, url});
  const int code = run_capped_curl(job, {curl, std::move(args), at.archive, kModDownloadLimit, at.temp}, u"[launcher] ");
  if (code != 0) {
    remove_file_quietly(at.archive);
    return code;
  }
  if (!f.sha256.empty()) {
    std::u16string error;
    const std::u16string actual = sha256_file(at.archive, &error);
    if (actual != to_lower(f.sha256)) {
      job.log(actual.empty()
                  ? u"[launcher] " + error + u"\n"
                  : format(u"[launcher] %ls: the download's SHA-256 is %ls, and the catalog expects %ls; nothing "
                           u"was installed\n",
                           f.name, actual, f.sha256));
      remove_file_quietly(at.archive);
      return 1;
    }
  }
  return 0;
}

int install_mod(Job& job, const Fetch& f, const Places& at) {
  std::error_code ec;
  if (!f.folder.empty() && !is_safe_member_path(f.folder)) {
    job.log(format(u"[launcher] %ls: the catalog's folder %ls is not a plain path inside the archive\n", f.name,
                   f.folder));
    return 1;
  }
  const fs::path root = f.folder.empty() ? at.staging : at.staging / to_path(f.folder);
  if (!resolves_inside(root, at.staging)) {
    job.log(format(u"[launcher] %ls: the catalog's folder %ls leads out of the archive\n", f.name, f.folder));
    return 1;
  }
  const std::optional<fs::path> src = find_mod_source(root, f.id);
  if (!src) {
    job.log(format(u"[launcher] %ls holds no mod.txt\n", f.name));
    return 1;
  }
  const fs::path dest = at.mods / to_path(f.id);
  if (!lies_directly_in(dest, at.mods)) {
    job.log(format(u"[launcher] %ls: the mod's id is not a plain folder name\n", f.name));
    return 1;
  }
  // A swap that a kill cut short has the old version aside and its name
  // free: it goes back before anything is judged by what is at dest.
  remove_stale_temporaries(at.mods);
  // Only the catalog mod's own install is ever replaced: a folder of that
  // name without a mod.txt for this mod's discs is the player's.
  const fs::file_status there = fs::symlink_status(dest, ec);
  const bool replacing = fs::exists(there);
  if (replacing && !is_install_of(dest, f.disc_ids)) {
    job.log(format(u"[launcher] %ls: %ls is not an install of this mod (it has no mod.txt for its disc), so it "
                   u"is left as it is and nothing was installed\n",
                   f.name, path_text(dest)));
    return 1;
  }
  // Put together beside the old version and swapped in only when whole: a
  // failed copy or a kill keeps the old version as it was.
  fs::create_directories(at.mods, ec);
  const fs::path fresh = temporary_beside(dest, "new");
  fs::remove_all(fresh, ec);
  std::u16string error;
  if (!copy_mod_tree(*src, fresh, &error)) {
    fs::remove_all(fresh, ec);
    job.log(format(u"[launcher] cannot write %ls: %ls\n", path_text(dest), error));
    return 1;
  }
  if (!put_tree_in_place(fresh, dest, replacing, &error)) {
    job.log(format(u"[launcher] cannot write %ls: %ls\n", path_text(dest), error));
    return 1;
  }
  return 0;
}

int install_patch(Job& job, const Fetch& f, const PatchRelease& release, const Places& at, PlacingRefusal& refused) {
  const std::u16string wanted = f.file.empty() ? u"vanilla.xdelta" : f.file;
  const std::optional<fs::path> found = find_file_named(at.staging, wanted);
  if (!found) {
    job.log(format(u"[launcher] %ls is not in the archive\n", wanted));
    return 1;
  }
  std::error_code ec;
  fs::create_directories(at.patches, ec);
  // The name comes from the catalog and the tag from the network: one plain
  // file name, so it cannot leave the patches folder, and the one the list
  // takes as this entry's file.
  const fs::path dest = at.patches / to_path(saved_patch_name(f, release));
  if (!lies_directly_in(dest, at.patches)) {
    job.log(format(u"[launcher] %ls: the patch has no safe name\n", f.name));
    return 1;
  }
  // The applied patch is never written over, even when its file is gone:
  // patch.manifest would name other bytes under the fit it recorded.
  const fs::path recorded = read_patch_delta(at.disc);
  if (!recorded.empty() && to_lower(path_text(recorded.lexically_normal())) == to_lower(path_text(dest.lexically_normal()))) {
    job.log(format(u"[launcher] %ls: %ls is the applied patch's name, and that file is not replaced\n", f.name,
                   path_text(dest.filename())));
    return 1;
  }
  // Where the file system can claim a name only by creating it (FAT, exFAT),
  // two launchers placing one name at once would both succeed: the placing
  // holds the game folder's lock, as every job that writes there does.
  GameFolderLock lock;
  std::u16string refusal;
  const FileLock::Result held = lock.take(at.game, u"Unpacking " + f.name + u"…", &refusal);
  if (held != FileLock::Result::Taken) {
    refused = PlacingRefusal{refusal, held == FileLock::Result::Busy};
    std::u16string line = refusal;
    std::replace(line.begin(), line.end(), u'\n', u' ');
    job.log(format(u"[launcher] %ls was not saved: %ls\n", f.name, line));
    return 1;
  }
  // Taken without a lock where the file system has none: said once.
  if (!refusal.empty()) job.log(u"[launcher] " + refusal + u"\n");
  // Written beside its final name and given that name only when it is free
  // (an empty file, which no patch is, may be replaced): a kill or a full
  // disk leaves no cut patch, and no file another row or the player has is
  // written over.
  std::u16string error;
  bool taken = false;
  if (!place_new_file(*found, dest, true, &error, &taken)) {
    job.log(taken ? format(u"[launcher] %ls: patches/%ls is already there and is kept; the download was not "
                           u"saved over it\n",
                           f.name, path_text(dest.filename()))
                  : format(u"[launcher] cannot write %ls\n", error));
    return 1;
  }
  job.log(format(u"[launcher] patch: %ls\n", path_text(dest.filename())));
  return 0;
}

int unpack_step(Job& job, const Fetch& f, const PatchRelease& release, const Places& at, PlacingRefusal& refused) {
  if (!lies_directly_in(at.staging, at.temp)) {
    job.log(format(u"[launcher] %ls: the download has no safe place to go\n", f.name));
    return 1;
  }
  std::error_code ec;
  fs::remove_all(at.staging, ec);
  fs::create_directories(at.staging, ec);
  std::u16string error;
  if (!tar_is_whole(at.archive, &error, [&job] { return job.is_cancelled(); })) {
    if (job.is_cancelled()) return kJobCancelled;
    job.log(format(u"[launcher] %ls: %ls; nothing was installed\n", f.name, error));
    return 1;
  }
  UnpackOptions options;
  options.bsdtar_decides_zip = true;
  if (!unpack_archive(at.archive, at.staging, job, &error, options, nullptr)) {
    job.log(u"[launcher] " + error + u"\n");
    return 1;
  }
  return f.is_patch ? install_patch(job, f, release, at, refused) : install_mod(job, f, at);
}

}  // namespace

void ModsScreen::download(const std::vector<std::u16string>& ids) {
  if (!state->project) return;
  std::u16string temp_error;
  const fs::path temp = private_temp_dir(&temp_error);
  if (temp.empty()) {
    host->log(u"[launcher] " + temp_error + u"\n");
    status = u"The mods could not be downloaded.";
    host->redraw();
    return;
  }
  const fs::path mods = state->project->mods_dir();
  // Downloads are saved in the disc's own folder: the region twin of a
  // patch has the same name, and the project's games share the patches folder.
  const fs::path patches = disc_patches_folder(patches_dir(state->project->root), state->project->disc_id());
  const fs::path disc = state->project->disc_dir();
  const fs::path game = state->project->game_dir();
  const std::u16string api_base = release_api_base;
  // What launchers that are gone left of their downloads; a running one's
  // downloads are its own.
  remove_stale_temporaries(temp);
  auto claims = std::make_shared<const Claims>(Claims{list.catalog, state->project->disc_id()});
  auto installed = std::make_shared<Installed>();
  auto refused = std::make_shared<PlacingRefusal>();

  std::vector<Task> tasks;
  std::vector<std::pair<std::u16string, std::u16string>> fetched_mods;  // id, name
  std::vector<std::u16string> names;
  std::vector<fs::path> leftovers;  // the downloads' own folders, removed when the job ends
  for (const std::u16string& id : ids) {
    // The row that still has to come from the catalog: a mod folder of the
    // player's may share the id of a catalog patch.
    const auto row = std::find_if(list.entries.begin(), list.entries.end(), [&id](const ModEntry& e) {
      return e.id == id && e.in_catalog && !e.local;
    });
    if (row == list.entries.end() || row->catalog_index >= list.catalog.size()) continue;
    const ModEntry* entry = &*row;
    const CatalogEntry& c = list.catalog[entry->catalog_index];
    auto f = std::make_shared<Fetch>(Fetch{c.id, c.name.empty() ? c.id : c.name, c.version, c.file, c.folder, c.url,
                                           c.owner, c.repo, c.asset, c.is_patch, c.sha256, c.disc_ids,
                                           entry->catalog_index});
    if (!c.is_patch) fetched_mods.emplace_back(c.id, f->name);
    names.push_back(f->name);
    auto release = std::make_shared<PatchRelease>();
    const std::u16string base = u"KazvelLauncher-" + c.id;
    const fs::path own = temporary_beside(temp / to_path(format(u"%ls-%lu", base, ++download_serial)), "new");
    const Places at{own, own / to_path(base + u".zip"), own / to_path(base), mods, patches, disc, game};
    if (lies_directly_in(own, temp)) leftovers.push_back(own);

    if (!f->owner.empty() && !f->repo.empty()) {
      tasks.push_back(Task{u"Asking GitHub for " + f->name + u"…", [f, release, api_base](Job& job) {
                             return lookup_step(job, *f, *release, api_base);
                           }});
      tasks.push_back(Task{u"Downloading " + f->name + u"…", [f, release, at, claims](Job& job) {
                             return download_step(job, *f, *release, release->download_url, at, *claims);
                           }});
    } else {
      tasks.push_back(Task{u"Downloading " + f->name + u"…", [f, release, at, claims](Job& job) {
                             return download_step(job, *f, *release, f->url, at, *claims);
                           }});
    }
    tasks.push_back(Task{u"Unpacking " + f->name + u"…", [f, release, at, installed, refused](Job& job) {
                           const int code = unpack_step(job, *f, *release, at, *refused);
                           if (code == 0) installed->push_back(f->name);
                           return code;
                         }});
  }

  // A chosen patch whose row the reload no longer lists is missing, not "no patch".
  const std::u16string chosen_patch = list.selected_patch_id;
  const ModEntry* chosen_row = list.find_patch(chosen_patch);
  const std::u16string chosen_name = chosen_row ? chosen_row->name : chosen_patch;
  JobOptions options;
  options.quiet = true;
  options.on_done = [this, chosen_patch, chosen_name, fetched_mods, leftovers, installed, refused](int s) {
    downloading_ = false;
    // Whatever the end, nothing of the download stays in the temporary folder.
    for (const fs::path& path : leftovers) {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
    if (s == 0) {
      status.clear();
      reload();
      // Installed as the page showed it, but the catalog may have changed
      // meanwhile: a mod the list no longer holds is not applied silently.
      std::vector<std::u16string> lost;
      for (const auto& [id, name] : fetched_mods) {
        const ModEntry* row = list.find_mod(id);
        if (!row || !row->local) lost.push_back(name);
      }
      if (!lost.empty()) {
        status = format(u"Nothing was applied: %ls was downloaded, but the list does not hold it as a mod for this disc now.",
                        join(lost, u", "));
        host->log(u"[launcher] " + status + u"\n");
        host->redraw();
        return;
      }
      if (!chosen_patch.empty() && list.selected_patch_id.empty()) {
        patch_missing(chosen_name);
      } else {
        apply_now();
      }
      return;
    }
    // Nothing is rolled back: what the steps before the end put into the
    // project stays there, not applied, and the list shows it as it is.
    if (!installed->empty()) reload();
    if (!refused->text.empty()) {
      // Said as any job refused for the game folder's lock says it.
      status = refused->text.substr(0, refused->text.find(u'\n'));
      if (refused->busy) host->show_message(u"The game folder is in use", refused->text);
    } else if (s == kJobCancelled && !installed->empty()) {
      status = format(u"The download was cancelled after %ls was installed; nothing was applied.",
                      join(*installed, u", "));
      host->log(u"[launcher] " + status + u"\n");
    } else {
      status = s == kJobCancelled ? u"The download was cancelled; nothing was changed."
                                  : u"The mods could not be downloaded.";
    }
    host->redraw();
  };
  downloading_ = true;
  // A cancel ends the job between mods, so with more than one the first may
  // already be in place: the promise is only whole for a single download.
  status = names.size() > 1
               ? format(u"Downloading %ls. Cancel stops the download; a mod already installed stays, and nothing is "
                        u"applied.",
                        join(names, u", "))
               : format(u"Downloading %ls. Cancel stops the download and changes nothing.", join(names, u", "));
  host->redraw();
  host->start_job(std::move(tasks), std::move(options));
}

}  // namespace kvl
