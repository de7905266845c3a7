#include "settings/update_recovery.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/file_lock.h"
#include "core/launcher_marks.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "project/tool_path.h"
#include "settings/apply_script_data.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Undoing is renames and removals; even a large install is done in seconds,
// and a start-up must not hang on a file system that does not answer.
constexpr int kRecoverTimeLimitMs = 60000;

// A name from the journal may hold any byte; the message shows none of the
// control characters.
std::u16string shown(std::u16string text) {
  for (char16_t& c : text) {
    if (c < 0x20 || c == 0x7F) c = u'?';
  }
  return text;
}

std::vector<std::u16string> lines_of(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::u16string::size_type start = 0;
  while (start < text.size() && lines.size() < 2) {
    const std::u16string::size_type end = text.find(u'\n', start);
    if (end == std::u16string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The third part is the path, which may hold line feeds of its own.
  std::u16string rest = start < text.size() ? text.substr(start) : std::u16string();
  if (!rest.empty() && rest.back() == u'\n') rest.pop_back();
  lines.push_back(rest);
  return lines;
}

UpdateNotice notice_of(const std::u16string& text) {
  const std::vector<std::u16string> parts = lines_of(text);
  if (parts.size() < 3) return {};
  return update_outcome_notice(parts[0], parts[1], parts[2]);
}

// Runs the built-in apply script's undo over the install and says what it
// did; nothing when it found the update lock held by another all along. The
// outcome is also left in `outcome` (when not empty) for a later start.
std::optional<UpdateNotice> recover(const UpdatePaths& paths, const fs::path& outcome) {
  std::string out;
  int code = -1;
  bool timed_out = false;
#ifdef _WIN32
  const fs::path script = paths.work / "recover-update.ps1";
  std::error_code ec;
  fs::create_directories(paths.work, ec);
  const fs::path program =
      find_first_tool({u"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"}, u"powershell.exe");
  const bool ran = !program.empty() && write_file(script, apply_script_ps1) &&
                   run_capture(program,
                               {u"-NoProfile", u"-ExecutionPolicy", u"Bypass", u"-File", path_text(script),
                                u"-Recover", u"-Target", path_text(paths.install), u"-Lock", path_text(paths.lock),
                                u"-Outcome", path_text(outcome)},
                               &out, &code, kRecoverTimeLimitMs, &timed_out);
#else
  const fs::path program = update_shell(paths.script_tools);
  const bool ran = !program.empty() &&
                   run_capture(program,
                               {ProcessArg(u"-c"), ProcessArg(utf8_to_wide(apply_script_sh)),
                                ProcessArg(u"apply-update"), ProcessArg(u"recover"), paths.install,
                                fs::path(paths.script_tools), paths.lock, outcome},
                               &out, &code, kRecoverTimeLimitMs, &timed_out);
#endif
  if (!ran || timed_out || (code != 0 && out.empty())) return update_outcome_notice(u"undo", u"", u"");
  if (out.rfind("busy\n", 0) == 0) return std::nullopt;
  return notice_of(utf8_to_wide(out));
}

// How long a start-up waits for another launcher's start-up to look.
constexpr int kStartUpLookMs = 3000;

// What holds the update lock when a start-up finds it held, as the holder's
// note in the lock file says.
enum class Holder { none, attempt, undo, download };

// The first line of the holder's note; empty for a lock file that is no
// regular file, which is then read neither waiting nor without end.
std::string lock_note(const fs::path& lock) {
  std::string bytes;
  if (!read_lock_note(lock, &bytes)) return {};
  return bytes.substr(0, bytes.find('\n'));
}

// Takes the update lock, waiting out a holder that holds it only briefly:
// another launcher's start-up for the moment it looks, an undo for as long
// as an undo may take. A download is let be at once: it changes nothing
// that the start-up reads. Over a journal left in the install, though, the
// download is about to undo that first, and is waited for as an undo.
Holder take_update_lock(FileLock& lock, const fs::path& file, const fs::path& install) {
  if (file.empty()) return Holder::none;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (lock.try_lock(file) != FileLock::Result::Busy) {
      lock.write_note("");  // what an earlier holder noted is over
      return Holder::none;
    }
    const std::string note = lock_note(file);
    const bool journal = !install.empty() && update_journal_left(install);
    if (note == kUpdateLockDownloading && !journal) return Holder::download;
    const bool undo = note == kUpdateLockUndoing || note == kUpdateLockDownloading;
    const std::chrono::milliseconds wait(undo ? kRecoverTimeLimitMs : kStartUpLookMs);
    if (std::chrono::steady_clock::now() - start >= wait) return undo ? Holder::undo : Holder::attempt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

fs::path update_outcome_file(const fs::path& work) { return work / "outcome"; }

UpdateNotice remove_update_leftovers() { return remove_update_leftovers(default_update_paths()); }

bool update_journal_left(const fs::path& install) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(install / ".kazvel-update-old", ec))) return true;
  for (fs::directory_iterator it(install, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (path_text(it->path().filename()).rfind(u".kazvel-update-done", 0) == 0) return true;
  }
  return false;
}

std::optional<UpdateNotice> undo_interrupted_update(const UpdatePaths& paths) { return recover(paths, {}); }

UpdateNotice remove_update_leftovers(const UpdatePaths& paths) {
  // Before the update lock is looked at: an apply step or script that looks
  // at the marks later sees this launcher, and one that looked earlier holds
  // the update lock by now, so this start ends below. Without a mark (a
  // folder this user may not write) the update cannot replace this install
  // in place either.
  if (!paths.running.empty()) mark_launcher_running(paths.running);
  FileLock lock;
  UpdateNotice notice;
  // The undo takes the lock itself, so that it keeps it to its end whatever
  // becomes of this launcher: the lock is let go while it runs, and looked
  // at again before the staging folder is touched.
  bool undo_due = true;
  for (int round = 0;; ++round) {
    const Holder holder = take_update_lock(lock, paths.lock, paths.install);
    if (holder == Holder::attempt) {
      return {true, u"Update in progress",
              u"An update of the launcher is being installed. The launcher starts again by itself when it is done."};
    }
    if (holder == Holder::undo) {
      return {true, u"Update in progress",
              u"An interrupted update of the launcher is still being undone. Start the launcher again in a minute."};
    }
    if (holder == Holder::download) {
      // Another launcher is downloading an update into the staging folder,
      // which stays; what this start told is told once.
      std::error_code ec;
      if (!notice.title.empty() && !paths.work.empty()) fs::remove(update_outcome_file(paths.work), ec);
      return notice;
    }
    if (!undo_due || round >= 3 || paths.install.empty() || !update_journal_left(paths.install)) break;
    lock.release();
    const std::optional<UpdateNotice> told =
        recover(paths, paths.work.empty() ? fs::path() : update_outcome_file(paths.work));
    undo_due = !told;
    if (told) notice = *told;
  }
  if (!paths.work.empty()) {
    const fs::path outcome = update_outcome_file(paths.work);
    if (notice.title.empty()) {
      std::error_code ec;
      if (fs::is_regular_file(fs::symlink_status(outcome, ec))) notice = notice_of(read_file(outcome));
    }
    std::error_code ec;
    fs::remove_all(paths.work, ec);
  }
  return notice;
}

UpdateNotice update_outcome_notice(const std::u16string& code, const std::u16string& version,
                                   const std::u16string& path) {
  const std::u16string what = version.empty() ? u"the update" : u"version " + version;
  const std::u16string where = shown(path);
  if (code.empty() || code == u"installed") return {};
  if (code == u"undone") {
    return {false, u"The update was interrupted",
            format(u"Installing %ls was cut short, so it was undone: the launcher is as it was before and can "
                   u"install the update again.",
                   what)};
  }
  if (code == u"undo") {
    const std::u16string stop = where.empty() ? u"undoing it did not finish" : u"undoing it stopped at " + where;
    return {false, u"The update could not be undone",
            format(u"Installing %ls was cut short, and %ls. The launcher tries again each time it starts; free "
                   u"some disk space or close programs that use its files, then start it again.",
                   what, stop)};
  }
  std::u16string reason;
  if (code == u"folder") {
    reason = format(u"the new version has a file named %ls where this install has a folder.", where);
  } else if (code == u"file") {
    reason = format(u"the new version has a folder named %ls where this install has a file or a link.", where);
  } else if (code == u"name") {
    reason = format(u"the new version has a file whose name cannot be written here: %ls.", where);
  } else if (code == u"special") {
    reason = format(u"the new version holds %ls, which is neither a file nor a folder.", where);
  } else if (code == u"write") {
    reason = format(u"%ls could not be written. The disk may be full, or the folder may not be writable.", where);
  } else if (code == u"gone") {
    reason = u"its downloaded files were removed before they could be installed.";
  } else if (code == u"running") {
    reason = u"the launcher did not close within a minute.";
  } else if (code == u"others") {
    // "<pid> <job>", as the script found them in the other launcher's mark.
    const std::size_t space = path.find(u' ');
    const std::u16string pid = path.substr(0, space);
    const std::u16string job = space == std::u16string::npos ? std::u16string() : trim(where.substr(space + 1));
    const bool number = !pid.empty() && pid.size() <= 9 && pid.find_first_not_of(u"0123456789") == std::u16string::npos;
    std::u16string who;
    if (number) who = job.empty() ? u": process " + pid : format(u": process %ls, which runs %ls", pid, job);
    reason = format(u"another launcher of this install was running%ls. Close it, then install the update again.", who);
  } else {
    reason = u"the update stopped without saying why.";
  }
  const std::u16string name = version.empty() ? u"The update" : u"Version " + version;
  return {false, u"The update was not installed",
          format(u"%ls was not installed, and the launcher is as it was before: %ls", name, reason)};
}

}  // namespace kvl
