// Installing a newer release over the running launcher: a job of three steps
// (download and checksum, unpack, find the new build and start the apply
// script detached), the install folder and its write test, and the staging
// folder in the private per-user temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_lock.h"
#include "core/job.h"
#include "core/launcher_marks.h"
#include "settings/release_info.h"

namespace kvl {

std::filesystem::path install_dir();  // the running executable's folder; empty when unknown
bool can_replace_in_place();
bool can_replace_in_place(const std::filesystem::path& folder);
// <private temporary folder>/KazvelLauncher-update; empty when that folder
// cannot be had (*error set when given).
std::filesystem::path update_work_dir(std::u16string* error = nullptr);
// <private temporary folder>/KazvelLauncher-update.lock: held by the install
// job from its download on, then by the apply script, by the script's undo,
// and taken by each start-up, so that one attempt at a time touches the
// install and its staging folder.
std::filesystem::path update_lock_path();

// What the holder of the update lock writes in it, for a start-up that finds
// it held: an install job downloading (the install is not touched yet), the
// launcher or the apply script installing, the apply script's undo.
inline constexpr std::string_view kUpdateLockDownloading = "download";
inline constexpr std::string_view kUpdateLockApplying = "apply";
inline constexpr std::string_view kUpdateLockUndoing = "undo";

// <install>/.kazvel-update-launchers: where each launcher of the install
// marks itself as running (core/launcher_marks.h). The apply script never
// writes a release's entry of that name.
std::filesystem::path launcher_marks_dir(const std::filesystem::path& install);

// Where one install reads and writes; tests point it at their own folders.
struct UpdatePaths {
  std::filesystem::path install;   // replaced by the new build; empty: cannot be replaced
  std::filesystem::path work;      // the staging base folder
  std::u16string work_error;       // why `work` is empty
  std::u16string exe_name;         // what the search for the new build looks for
  std::filesystem::path launcher;  // the running executable, for the script's wait
  std::uint32_t pid = 0;           // the running launcher's process id
  std::filesystem::path lock;      // the update lock; empty: none is taken
  // The install's running marks: the start-up marks this launcher there, and
  // the apply step and script replace nothing while another holds one.
  // Empty: none is taken or looked at.
  std::filesystem::path running;
  // When set, the apply step leaves the lock here once the script runs, so
  // that it stays held until this process ends and the script takes it over.
  std::shared_ptr<FileLock> hold;
  // The folders, in order, that the apply script and its undo take sh and
  // their programs from: the system's own, never the launcher's tool PATH,
  // which puts the install's tools folder first.
  std::string script_tools = "/usr/bin:/bin";
};
UpdatePaths default_update_paths();

// The three steps for the release. When the download is refused for its
// checksum (none published, or a mismatch), the reason is stored in *refusal
// (when given) as a sentence for the player. When the update is held back by
// something that may pass (another launcher of the install runs, an earlier
// attempt cannot be undone), *held_back (when given) says what, for the
// player, who can install the update again later.
std::vector<Task> update_tasks(ReleaseInfo release, ReleaseChecksum checksum);
std::vector<Task> update_tasks(ReleaseInfo release, ReleaseChecksum checksum, const UpdatePaths& paths,
                               std::shared_ptr<std::u16string> refusal,
                               std::shared_ptr<std::u16string> held_back = nullptr);

// What the player is told when other launchers of the install run.
std::u16string others_running_text(const std::vector<RunningLauncher>& others);

// The first folder, breadth first over three levels, named *.app or holding
// an entry called `exe_name`; empty when none.
std::filesystem::path find_new_build(const std::filesystem::path& unpacked, const std::u16string& exe_name);

// The first "sh" in the folders of `script_tools`; empty when none holds one.
std::filesystem::path update_shell(const std::string& script_tools);

// The script's file name here ("apply-update.sh"; "apply-update.ps1" on Windows).
std::u16string update_script_name();
bool write_update_script(const std::filesystem::path& script, std::u16string* error);
bool start_update_script(const std::filesystem::path& script, const std::filesystem::path& target,
                         const std::filesystem::path& staged, const std::filesystem::path& work,
                         const std::filesystem::path& relaunch, const UpdatePaths& paths, std::u16string* error);

}  // namespace kvl
