// One job at a time changes a game folder, across launchers: a setup, a
// build or a mod Apply holds the folder's lock for the job's life. A second
// launcher's job on the same folder is refused, never queued, with a text
// that says what the holder runs. The system frees the lock when its holder
// dies, so a killed launcher never blocks the next one. The job held is also
// noted in this launcher's running mark, for an update of the install.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_lock.h"

namespace kvl {

// <game folder>/launcher.lock; the file stays when the lock is freed.
std::filesystem::path game_folder_lock_path(const std::filesystem::path& game_dir);

class GameFolderLock {
 public:
  GameFolderLock() = default;
  GameFolderLock(const GameFolderLock&) = delete;
  GameFolderLock& operator=(const GameFolderLock&) = delete;
  ~GameFolderLock() { release(); }

  // Takes the lock without waiting and notes this process and `what` (the
  // job's first step) in the lock file. Busy: *message says what the holder
  // runs; Failed: *message gives the system's reason, and for a lock file
  // that is there but cannot be used, what to do. Already held for the same
  // folder (a job that follows the one before it), the lock is kept as it is
  // and only the note changes. Where the file system cannot lock at all, or
  // the lock file is a named pipe or a device (which is never opened), the
  // lock is Taken without keeping anyone out (guards() false), and the first
  // such take of a folder sets *message to a line that says so; any other
  // Taken empties it.
  FileLock::Result take(const std::filesystem::path& game_dir, std::u16string_view what,
                        std::u16string* message);
  void release();
  bool held() const { return lock_.held(); }
  bool guards() const { return lock_.guards(); }

 private:
  FileLock lock_;
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> told_unguarded_;
};

// The text a refused job shows, from what the holder noted in `lock_file`:
// a note is read only from a regular file, without waiting, and only when
// the process it names holds the lock now.
std::u16string game_folder_busy_text(const std::filesystem::path& lock_file);

}  // namespace kvl
