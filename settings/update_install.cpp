/*
 * Builds the three tasks of a launcher update: download and check, unpack, apply, which a Job runs
 * in order. They share one FileLock through a shared_ptr, so the update lock the download takes is
 * kept across the steps and let go by whichever step fails. The download first undoes an
 * interrupted earlier attempt, then fetches the archive with curl under a byte cap and compares
 * its SHA-256 with the published digest or a ".sha256" file. The apply step finds the new build in
 * the unpacked tree, waits briefly for other launchers of the install to end, then writes the
 * platform's apply script and starts it detached. Reasons meant for the player come back through
 * the optional shared strings.
 */
#include "settings/update_install.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "core/digest.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "project/archive_unpack.h"
#include "project/capped_download.h"
#include "project/curl_args.h"
#include "project/tool_path.h"
#include "settings/apply_script_data.h"
#include "settings/update_recovery.h"
#include "settings/release_lookup.h"
#include "settings/version_rule.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// A launcher release is tens of MiB; the cap only stops a runaway download.
constexpr std::uint64_t kMaxArchiveBytes = 1024ull << 20;
// A checksum file holds one line, so 64 KiB is far more than enough.
constexpr std::uint64_t kMaxChecksumBytes = 64u << 10;

const char16_t kNoChecksum[] =
    u"This release publishes no checksum for its download, so the launcher cannot check it and does not "
    u"install it.";
const char16_t kBadChecksum[] =
    u"The download did not match the checksum the release publishes, so nothing was installed.";

// Errors are set aside: a folder that cannot be emptied or made shows up when a later step writes
// into it.
void recreate(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
}

// Purely lexical, with no links resolved. With base "/w", "/w/1.0" is inside; "/w/../x" gives
// "../x" and "/w" itself gives ".", and both are outside.
bool inside(const fs::path& base, const fs::path& p) {
  const fs::path rel = p.lexically_normal().lexically_relative(base.lexically_normal());
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// The first 64 hex digits of a "<digest>  <name>" checksum file, lower-cased.
std::u16string checksum_in(const std::u16string& text) {
  // Works for both a bare digest and the "<digest>  <name>" form. Fewer than 64 characters, or any
  // non-hex one among them, gives empty.
  const std::u16string first = trim(text).substr(0, 64);
  if (first.size() != 64) return {};
  for (char16_t c : first) {
    if (!is_hex_digit(c)) return {};
  }
  return to_lower(first);
}

// Fills the player-facing reason when the caller asked for one, logs the line and reports failure
// as 1.
int refuse(Job& job, const std::shared_ptr<std::u16string>& refusal, const char16_t* reason,
           const std::u16string& line) {
  if (refusal) *refusal = reason;
  job.log(line);
  return 1;
}

int run_curl(Job& job, const fs::path& curl, const std::u16string& url, const fs::path& out,
             std::uint64_t max_bytes) {
  // Up to 2 retries and 15 s to connect; run_capped_curl holds the written file to max_bytes.
  std::vector<ProcessArg> args = {u"-fsSL", u"--retry", u"2", u"--connect-timeout", u"15"};
  for (std::u16string& a : curl_guard_args(max_bytes)) args.push_back(std::move(a));
  args.insert(args.end(), {u"-o", out, u"--url", url});
  return run_capped_curl(job, {curl, std::move(args), out, max_bytes}, u"[update] ");
}

// Takes the update lock for the install job when it is not held yet (the
// download takes it, the later steps keep it) and notes what the job does
// now, for a start-up that finds it held.
bool hold_update_lock(Job& job, FileLock& held, const fs::path& lock_file, std::string_view note) {
  // Without a lock path no lock is taken, and the steps run without one. When the lock is already
  // held, only its note changes.
  if (lock_file.empty()) return true;
  if (held.held()) {
    held.write_note(note);
    return true;
  }
  std::u16string error;
  const FileLock::Result taken = held.try_lock(lock_file, &error);
  if (taken == FileLock::Result::Busy) {
    job.log(u"[update] another launcher is installing an update now\n");
    return false;
  }
  if (taken == FileLock::Result::Failed) {
    job.log(u"[update] " + error + u"\n");
    return false;
  }
  held.write_note(note);
  return true;
}

// How long the apply step lets other launchers of the install end before it
// gives up: a start-up that finds the update under way ends by itself within
// its own look at the update lock.
constexpr auto kOthersEndWithin = std::chrono::seconds(5);
// How long the download waits for the update lock after an undo: another
// launcher's start-up holds it for the moment it looks.
constexpr auto kLockAgainWithin = std::chrono::seconds(3);

// An attempt cut short left the install half replaced: it is undone before
// the download, so that no launcher runs on it meanwhile, and a start-up that
// finds the download holding the update lock need not wait for it. The undo
// takes the update lock itself, to its end, so the job lets go of it and
// takes it again after.
bool undo_cut_attempt_first(Job& job, FileLock& held, const UpdatePaths& paths,
                            const std::shared_ptr<std::u16string>& held_back) {
  if (paths.install.empty() || !update_journal_left(paths.install)) return true;
  job.log(u"[update] an earlier update was cut short; it is undone first\n");
  // Let go first because undo_interrupted_update takes the update lock itself.
  held.release();
  const std::optional<UpdateNotice> told = undo_interrupted_update(paths);
  // The journal still being there means the undo did not finish; the install is held back with its
  // reason, or with a stock one.
  if (update_journal_left(paths.install)) {
    const std::u16string why = told && !told->text.empty()
                                   ? told->text
                                   : u"An earlier update of the launcher was cut short and is still being undone. "
                                     u"Install the update again in a minute.";
    job.log(u"[update] " + why + u"\n");
    if (held_back) *held_back = why;
    return false;
  }
  job.log(u"[update] the earlier update was undone\n");
  const auto until = std::chrono::steady_clock::now() + kLockAgainWithin;
  // Retried every 20 ms for up to 3 s while the lock is busy. A try that succeeds leaves it held,
  // and hold_update_lock then only writes the note; a try that fails otherwise is tried once more
  // there and logged.
  while (held.try_lock(paths.lock) == FileLock::Result::Busy && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return hold_update_lock(job, held, paths.lock, kUpdateLockDownloading);
}

// Other launchers of the install run on the files the update replaces: they
// get a few seconds to end, and otherwise the update is held back.
bool others_have_ended(Job& job, const UpdatePaths& paths, const std::shared_ptr<std::u16string>& held_back) {
  // No marks folder, no other launchers to wait for.
  if (paths.running.empty()) return true;
  const auto until = std::chrono::steady_clock::now() + kOthersEndWithin;
  std::vector<RunningLauncher> others = other_running_launchers(paths.running);
  // Polled every 100 ms until they have gone, 5 s have passed or the job is cancelled.
  while (!others.empty() && std::chrono::steady_clock::now() < until && !job.is_cancelled()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    others = other_running_launchers(paths.running);
  }
  if (others.empty()) return true;
  for (const RunningLauncher& other : others) {
    job.log(other.pid == 0 ? std::u16string(u"[update] another launcher of this install is running\n")
                           : format(u"[update] another launcher of this install is running: process %u%ls\n",
                                    other.pid, other.job.empty() ? std::u16string() : u", " + other.job));
  }
  job.log(u"[update] nothing was installed\n");
  if (held_back) *held_back = others_running_text(others);
  return false;
}

// A downloaded file that cannot be read is no checksum that failed: it says
// what became of it.
int unreadable(Job& job, const fs::path& file, const std::u16string& error) {
  std::error_code ec;
  // A file that is gone was removed by something else after curl wrote it, which gets its own
  // message rather than the read error.
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) {
    job.log(format(u"[update] %ls was removed before its checksum was checked, so nothing is installed\n",
                   path_text(file)));
  } else {
    job.log(u"[update] " + error + u", so nothing is installed\n");
  }
  return 1;
}

int download_step(Job& job, const ReleaseInfo& release, const ReleaseChecksum& checksum, const fs::path& version_dir,
                  const fs::path& archive, const std::shared_ptr<std::u16string>& refusal) {
  // Empties the version folder first, so nothing from an earlier attempt at this version is hashed
  // or unpacked.
  recreate(version_dir);
  if (release.download_url.empty()) {
    job.log(u"[update] this release has no download for this platform\n");
    return 1;
  }
  if (!is_download_url(release.download_url)) {
    job.log(u"[update] the release's download address is not an https address\n");
    return 1;
  }
  if (checksum.empty()) {
    return refuse(job, refusal, kNoChecksum, u"[update] the release publishes no checksum for its download\n");
  }
  const std::filesystem::path curl = find_curl();
  if (curl.empty()) {
    job.log(u"[update] curl was not found, so the download cannot start\n");
    // kJobNotStarted rather than 1: nothing was fetched.
    return kJobNotStarted;
  }
  job.log(u"[update] " + release.download_url + u"\n");
  // curl's own failure code is passed on as it is.
  if (int code = run_curl(job, curl, release.download_url, archive, kMaxArchiveBytes); code != 0) return code;

  std::u16string expected = checksum.sha256;
  // The ".sha256" file is fetched only when the release publishes no digest, and only from an
  // address that passes the same test as the download.
  if (expected.empty()) {
    if (!is_download_url(checksum.url)) {
      return refuse(job, refusal, kNoChecksum, u"[update] the checksum's address is not an https address\n");
    }
    fs::path sums = archive;
    sums += ".sha256";
    if (int code = run_curl(job, curl, checksum.url, sums, kMaxChecksumBytes); code != 0) return code;
    std::string bytes;
    if (!read_file_bytes(sums, &bytes)) return unreadable(job, sums, u"cannot read " + path_text(sums));
    expected = checksum_in(utf8_to_wide(bytes));
    if (expected.empty()) {
      return refuse(job, refusal, kNoChecksum, u"[update] the release's checksum file holds no SHA-256\n");
    }
  }
  std::u16string error;
  const std::u16string actual = sha256_file(archive, &error);
  if (actual.empty()) return unreadable(job, archive, error);
  // Both sides are lower-case hex here; on a mismatch the archive is deleted, so it cannot be
  // unpacked later.
  if (actual != to_lower(expected)) {
    std::error_code ec;
    fs::remove(archive, ec);
    return refuse(job, refusal, kBadChecksum,
                  format(u"[update] the download hashes to %ls, not to the published %ls; nothing is installed\n",
                         actual, expected));
  }
  job.log(u"[update] the checksum matches\n");
  return 0;
}

int unpack_step(Job& job, const fs::path& archive, const fs::path& unpacked) {
  recreate(unpacked);
  std::u16string error;
  if (unpack_archive(archive, unpacked, job, &error)) return 0;
  job.log(u"[update] " + error + u"\n");
  return 1;
}

int apply_step(Job& job, const UpdatePaths& paths, const fs::path& version_dir, const fs::path& unpacked,
               FileLock& lock, const std::shared_ptr<std::u16string>& held_back) {
  // An empty install path means can_replace_in_place found the folder not writable or unknown.
  if (paths.install.empty()) {
    job.log(u"[update] this copy of the launcher cannot be replaced in place\n");
    return 1;
  }
  const fs::path found = find_new_build(unpacked, paths.exe_name);
  if (found.empty()) {
    job.log(u"[update] the download holds no launcher\n");
    return 1;
  }
  // Noted first: a launcher that starts from here on ends by itself.
  if (!hold_update_lock(job, lock, paths.lock, kUpdateLockApplying)) return 1;
  // Checked after the lock note is written, so a launcher starting meanwhile sees the apply under
  // way and ends by itself instead of joining the list.
  if (!others_have_ended(job, paths, held_back)) return 1;
  std::u16string error;
  const fs::path script = paths.work / to_path(update_script_name());
  // The restart always uses the install's KazvelLauncher executable, whatever the running one is
  // called.
  const fs::path relaunch = paths.install / to_path(u"KazvelLauncher" + exe_suffix());
  if (!write_update_script(script, &error) ||
      !start_update_script(script, paths.install, found, version_dir, relaunch, paths, &error)) {
    job.log(u"[update] " + error + u"\n");
    return 1;
  }
  // The lock moves to paths.hold so it outlives the job; the task's release after this step then
  // has nothing of it left to let go.
  if (paths.hold) *paths.hold = std::move(lock);
  job.log(format(u"[update] version %ls replaces %ls\n", path_text(version_dir.filename()),
                 path_text(paths.install)));
  return 0;
}

}  // namespace

fs::path install_dir() { return launcher_dir(); }

fs::path launcher_marks_dir(const fs::path& install) { return install / ".kazvel-update-launchers"; }

bool can_replace_in_place() { return can_replace_in_place(install_dir()); }

// Writes and removes a probe file; a folder that cannot take a file cannot take the new build.
bool can_replace_in_place(const fs::path& folder) {
  if (folder.empty()) return false;
  const fs::path probe = folder / ".kazvel-launcher-write-test";
  if (!write_file(probe, "probe")) return false;
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

// private_temp_dir explains in *error why it gave no folder.
fs::path update_work_dir(std::u16string* error) {
  const fs::path temp = private_temp_dir(error);
  return temp.empty() ? fs::path() : temp / "KazvelLauncher-update";
}

fs::path update_lock_path() {
  const fs::path temp = private_temp_dir();
  return temp.empty() ? fs::path() : temp / "KazvelLauncher-update.lock";
}

UpdatePaths default_update_paths() {
  UpdatePaths paths;
  paths.install = install_dir();
  paths.work = update_work_dir(&paths.work_error);
  paths.launcher = module_path();
  paths.exe_name = path_text(paths.launcher.filename());
  paths.pid = current_pid();
  paths.lock = update_lock_path();
  // The marks folder is known only when the install folder is.
  if (!paths.install.empty()) paths.running = launcher_marks_dir(paths.install);
  return paths;
}

std::vector<Task> update_tasks(ReleaseInfo release, ReleaseChecksum checksum) {
  // Default paths, and no channel for a refusal or a held-back reason.
  return update_tasks(std::move(release), std::move(checksum), default_update_paths(), nullptr);
}

std::vector<Task> update_tasks(ReleaseInfo release, ReleaseChecksum checksum, const UpdatePaths& paths,
                               std::shared_ptr<std::u16string> refusal, std::shared_ptr<std::u16string> held_back) {
  // The tag and the asset name come from outside: only plain file-name
  // characters reach the folder that is emptied and the file that is written.
  std::u16string version = release_safe_name(release.tag);
  // Fallbacks for names that filter down to nothing: "latest", and "update.tar.xz" or
  // "update.zip".
  if (version.empty()) version = u"latest";
  std::u16string archive_name = release_safe_name(release.asset_name);
  if (archive_name.empty()) archive_name = release_platform_word() == u"linux" ? u"update.tar.xz" : u"update.zip";
  const fs::path version_dir = paths.work / to_path(version);
  const fs::path archive = version_dir / to_path(archive_name);
  const fs::path unpacked = version_dir / "unpacked";

  std::vector<Task> tasks;
  // The version folder must lie strictly below the work folder, and the archive below the version
  // folder. Otherwise a single task logs the reason and fails, so the job still reports it.
  const bool placed = !paths.work.empty() && inside(paths.work, version_dir) && inside(version_dir, archive);
  if (!placed) {
    const std::u16string reason =
        paths.work.empty() ? paths.work_error : u"the release's names do not fit the staging folder";
    tasks.push_back({format(u"Downloading version %ls…", release.tag), [reason](Job& job) {
                       job.log(u"[update] " + reason + u"\n");
                       return 1;
                     }});
    return tasks;
  }
  // The update lock, from the download on: another launcher's start-up then
  // leaves the staging folder alone and another install waits its turn. A
  // step that fails lets it go; so does the end of a job cut between steps,
  // which drops the steps.
  auto lock = std::make_shared<FileLock>();
  const fs::path lock_file = paths.lock;
  tasks.push_back({format(u"Downloading version %ls…", release.tag),
                   [release, checksum, version_dir, archive, refusal, held_back, lock, paths](Job& job) {
                     // Takes the lock before the undo check, so the undo only lets go of a lock
                     // this job held.
                     if (!hold_update_lock(job, *lock, paths.lock, kUpdateLockDownloading)) return 1;
                     if (!undo_cut_attempt_first(job, *lock, paths, held_back)) {
                       lock->release();
                       return 1;
                     }
                     const int code = download_step(job, release, checksum, version_dir, archive, refusal);
                     if (code != 0) lock->release();
                     return code;
                   }});
  tasks.push_back({u"Unpacking the new version…", [archive, unpacked, lock](Job& job) {
                     const int code = unpack_step(job, archive, unpacked);
                     if (code != 0) lock->release();
                     return code;
                   }});
  tasks.push_back({u"Restarting the launcher…", [paths, version_dir, unpacked, lock, held_back](Job& job) {
                     const int code = apply_step(job, paths, version_dir, unpacked, *lock, held_back);
                     lock->release();  // handed on to `paths.hold` when that is set
                     return code;
                   }});
  return tasks;
}

// Breadth-first over at most three levels: the unpacked folder, its subfolders, then theirs. The
// first folder that ends in ".app" or holds exe_name is returned; "unpacked/KazvelLauncher-1.4/"
// holding the executable is found on the second level. A folder that cannot be listed adds nothing
// to the next level.
fs::path find_new_build(const fs::path& unpacked, const std::u16string& exe_name) {
  std::error_code ec;
  if (!fs::is_directory(unpacked, ec)) return {};
  std::vector<fs::path> level = {unpacked};
  for (int left = 3; left > 0 && !level.empty(); --left) {
    std::vector<fs::path> next;
    for (const fs::path& folder : level) {
      if (ends_with_ci(path_text(folder.filename()), u".app")) return folder;
      if (!exe_name.empty()) {
        const fs::path entry = folder / to_path(exe_name);
        if (fs::exists(fs::symlink_status(entry, ec))) return folder;
      }
      fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind)) next.push_back(it->path());
      }
      ec.clear();
    }
    level = std::move(next);
  }
  return {};
}

// A ':'-separated list of folders in which relative entries are skipped. "/usr/bin:bin:/bin" gives
// "/usr/bin/sh" when that is a regular file, else "/bin/sh". An empty list yields one empty entry
// and no shell.
fs::path update_shell(const std::string& script_tools) {
  std::string::size_type start = 0;
  while (start <= script_tools.size()) {
    std::string::size_type end = script_tools.find(':', start);
    if (end == std::string::npos) end = script_tools.size();
    const fs::path folder = script_tools.substr(start, end - start);
    start = end + 1;
    if (!folder.is_absolute()) continue;
    std::error_code ec;
    const fs::path sh = folder / "sh";
    if (fs::is_regular_file(sh, ec)) return sh;
  }
  return {};
}

std::u16string update_script_name() {
#ifdef _WIN32
  return u"apply-update.ps1";
#else
  return u"apply-update.sh";
#endif
}

bool write_update_script(const fs::path& script, std::u16string* error) {
  std::error_code ec;
  fs::create_directories(script.parent_path(), ec);
#ifdef _WIN32
  const char* text = apply_script_ps1;
#else
  const char* text = apply_script_sh;
#endif
  if (!write_file(script, text)) {
    if (error) *error = u"cannot write " + path_text(script);
    return false;
  }
  // Made executable; an error here is set aside, since the script runs through sh and not on its
  // own.
  fs::permissions(script, fs::perms(0755), fs::perm_options::replace, ec);
  return true;
}

bool start_update_script(const fs::path& script, const fs::path& target, const fs::path& staged,
                         const fs::path& work, const fs::path& relaunch, const UpdatePaths& paths,
                         std::u16string* error) {
  // The script gets the launcher's process id along with the install target, the staged build, the
  // version folder, the relaunch path, the lock and the outcome file. PowerShell takes them by
  // name; sh takes them by position, in the order below.
  const std::u16string pid = format(u"%u", paths.pid);
#ifdef _WIN32
  const fs::path program =
      find_first_tool({u"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"}, u"powershell.exe");
  if (program.empty()) {
    if (error) *error = u"powershell was not found";
    return false;
  }
  const std::vector<std::u16string> args = {
      u"-NoProfile", u"-ExecutionPolicy", u"Bypass", u"-WindowStyle", u"Hidden", u"-File", path_text(script),
      u"-LauncherPid", pid, u"-Target", path_text(target), u"-Staged", path_text(staged), u"-Work",
      path_text(work), u"-Relaunch", path_text(relaunch), u"-Launcher", path_text(paths.launcher),
      u"-Lock", path_text(paths.lock), u"-Outcome", path_text(update_outcome_file(paths.work))};
#else
  const fs::path program = update_shell(paths.script_tools);
  if (program.empty()) {
    if (error) *error = u"sh was not found";
    return false;
  }
  // Paths as paths: the launcher's folder need not have a UTF-8 name.
  const ProcessArgs args = {script, pid, target, staged, work, relaunch, paths.launcher, paths.lock,
                            update_outcome_file(paths.work), fs::path(paths.script_tools), paths.running};
#endif
  return spawn_detached(program, args, error);
}

std::u16string others_running_text(const std::vector<RunningLauncher>& others) {
  // The singular or plural wording, one line per launcher, then what to do.
  const bool one = others.size() == 1;
  std::u16string text =
      one ? u"Another launcher of this install is running, so the update was not installed: it would replace the "
            u"files that launcher runs on.\n"
          : u"Other launchers of this install are running, so the update was not installed: it would replace the "
            u"files those launchers run on.\n";
  for (const RunningLauncher& other : others) {
    if (other.pid == 0) {
      text += u"\nA launcher that did not note its process.";
    } else if (other.job.empty()) {
      text += format(u"\nProcess %u runs no job.", other.pid);
    } else {
      text += format(u"\nProcess %u runs: %ls", other.pid, other.job);
    }
  }
  text += one ? u"\n\nClose that launcher, then install the update again."
              : u"\n\nClose them, then install the update again.";
  return text;
}

}  // namespace kvl
