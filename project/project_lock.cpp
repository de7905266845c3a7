#include "project/project_lock.h"

#include <algorithm>
#include <system_error>

#include "core/launcher_marks.h"
#include "core/platform.h"
#include "core/text.h"

namespace kvl {

namespace fs = std::filesystem;

fs::path game_folder_lock_path(const fs::path& game_dir) { return game_dir / "launcher.lock"; }

FileLock::Result GameFolderLock::take(const fs::path& game_dir, std::u16string_view what,
                                      std::u16string* message) {
  const fs::path file = game_folder_lock_path(game_dir);
  // Taking it again would drop it first, and a child that another thread is
  // starting in that instant holds a copy of the old descriptor until it
  // reaches its program: the new take would find the lock busy, held by
  // nobody who runs a job.
  const bool kept = lock_.held() && folder_ == game_dir;
  std::u16string error;
  const FileLock::Result result =
      kept ? FileLock::Result::Taken : lock_.try_lock(file, &error, FileLock::NoLocks::take_unguarded);
  folder_ = result == FileLock::Result::Taken ? game_dir : fs::path();
  if (result == FileLock::Result::Taken) {
    std::u16string line(what);
    for (char16_t& c : line)
      if (c < 0x20) c = u' ';
    // A lock file opened for reading only takes no note.
    lock_.write_note(wide_to_utf8(format(u"%u\n%ls\n", current_pid(), line)));
    note_launcher_job(this, format(u"%ls (%ls)", line, path_text(game_dir)));
    if (message) message->clear();
    if (!lock_.guards() && std::find(told_unguarded_.begin(), told_unguarded_.end(), game_dir) == told_unguarded_.end()) {
      told_unguarded_.push_back(game_dir);
      // A pipe or a device at the lock file's name is left alone: the jobs
      // run, as on a file system without locks, and the player learns what
      // to remove.
      if (message && !lock_.no_file().empty())
        *message = format(u"%ls, so jobs in %ls run without the lock: another launcher working in the same game "
                          u"folder is not kept out. Remove %ls to have the lock again.",
                          lock_.no_file(), path_text(game_dir), path_text(file));
      else if (message)
        *message = format(u"%ls cannot be locked on this file system (%ls), so jobs there run without the lock: "
                          u"another launcher working in the same game folder is not kept out.",
                          path_text(game_dir), lock_.unguarded_reason());
    }
  } else {
    note_launcher_job(this, {});  // a lock held before for another folder is gone
  }
  if (result != FileLock::Result::Taken && message) {
    *message = result == FileLock::Result::Busy ? game_folder_busy_text(file) : error;
    // A lock file that is there and still cannot be used (another user's,
    // unreadable, a link to nothing) stops every job until it goes.
    std::error_code ec;
    if (result == FileLock::Result::Failed && fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec)
      *message += format(u". Remove %ls and try again.", path_text(file));
  }
  return result;
}

void GameFolderLock::release() {
  if (lock_.held()) note_launcher_job(this, {});
  lock_.release();
  folder_.clear();
}

std::u16string game_folder_busy_text(const fs::path& lock_file) {
  std::string note;
  read_lock_note(lock_file, &note);
  const std::u16string text = utf8_to_wide(note);
  std::u16string holder;
  const std::size_t first = text.find(u'\n');
  if (first != std::u16string::npos) {
    const std::u16string pid = text.substr(0, first);
    std::size_t end = text.find(u'\n', first + 1);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string what = trim(text.substr(first + 1, end - first - 1));
    const bool number = !pid.empty() && pid.size() <= 9 && pid.find_first_not_of(u"0123456789") == std::u16string::npos;
    // A holder that cannot write the file leaves the note as it found it:
    // an earlier holder's, whose process may be gone or its number taken by
    // another. Only the process that holds the lock now is named.
    std::uint32_t id = 0;
    for (const char16_t c : number ? pid : std::u16string()) id = id * 10 + static_cast<std::uint32_t>(c - u'0');
    const bool holds = number && id != 0 && lock_held_by(lock_file, id);
    if (holds && !what.empty()) holder = format(u"It runs: %ls (process %ls)\n\n", what, pid);
  }
  return u"Another launcher is already working in this game folder, so this job was not started.\n\n" + holder +
         u"One job at a time changes a game folder. Try again once that one has finished.";
}

}  // namespace kvl
