// A lock on a file, held across processes for the life of the object: one job
// at a time changes a game folder or the install. The system releases it when
// the holder dies, so a lock left by a killed launcher never blocks the next;
// the lock file itself stays and means nothing on its own. The shell's
// `flock` takes the same lock, so a script can hold it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kvl {

class FileLock {
 public:
  enum class Result { Taken, Busy, Failed };
  // What to do where the lock cannot keep anyone out: a file system without
  // a lock service (a network share), or a lock file that is no file (a
  // named pipe, a device). Fail, or take the lock without it keeping anyone
  // out, which `guards` then tells.
  enum class NoLocks { fail, take_unguarded };
  // What may hold the lock: a regular file or a folder, a link followed for
  // reading; or only a regular file at that very name, never through a link,
  // as whoever looks for the lock there finds it.
  enum class Holds { file_or_folder, plain_file };

  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Takes the lock on `file` (created when missing; an existing folder is
  // locked as it is) without waiting. Busy when another holder has it, this
  // process included; Failed with *error ("cannot lock <path>: <system
  // message>", or for a link to nothing "cannot lock <path>: it links to
  // <target>, which is missing") when the file cannot be had. A file this
  // user may not write (read-only, another user's) and a symbolic link are
  // opened for reading only, links followed, and locked that way: nothing
  // can be written through them, so the note is left out.
  // A named pipe, a device or a socket, at the name or behind a link, is
  // never opened: a device is one file for the whole machine, whose lock any
  // process anywhere may hold, and opening one may do things of its own.
  // That fails with "cannot lock <path>: it is a named pipe (FIFO), not a
  // file" (or "it links to <target>, which is a device, not a file"), or is
  // taken unguarded when `no_locks` asks for that.
  Result try_lock(const std::filesystem::path& file, std::u16string* error = nullptr,
                  NoLocks no_locks = NoLocks::fail, Holds holds = Holds::file_or_folder);
  // After Failed: whether the system refused this user the file (EACCES,
  // EPERM), which the player mends with the file's permissions.
  bool refused_permission() const { return refused_permission_; }
  bool held() const { return held_; }
  // False while held without a lock (NoLocks::take_unguarded); the reason
  // is then the system's message for it ("No locks available").
  bool guards() const { return guards_; }
  const std::u16string& unguarded_reason() const { return unguarded_reason_; }
  // While held unguarded because the lock file is no file: what it is, as
  // "<path> is a named pipe (FIFO), not a file" or "<path> links to
  // <target>, which is a device, not a file". Empty otherwise.
  const std::u16string& no_file() const { return no_file_; }
  // Replaces what the lock file holds with `text`, a note for whoever finds
  // the lock busy (who holds it, what for); false when not held, opened for
  // reading only, or not written. A reader at any moment finds either the
  // previous note or this one, never an empty file.
  bool write_note(std::string_view text);
  void release();

 private:
  int fd_ = -1;
  bool held_ = false;
  bool writable_ = false;
  bool guards_ = true;
  bool refused_permission_ = false;
  std::u16string unguarded_reason_;
  std::u16string no_file_;
};

// The most a lock's note may hold: a process id and a line or two.
inline constexpr std::size_t kLongestLockNote = 4096;

// Reads the note in `file` into *note: only from a regular file (a link is
// followed), without waiting on it, and at most kLongestLockNote bytes. False
// with *note empty for anything else (a named pipe, a device, a folder, no
// file): whoever can put those there makes a reader neither wait nor grow.
bool read_lock_note(const std::filesystem::path& file, std::string* note);

// Whether process `pid` holds a FileLock on `file` now. A holder that may
// not write its lock file leaves an earlier holder's note in it, whose
// process id may meanwhile name another process: a note is the holder's only
// when this says so. False when it cannot be seen (another user's process, a
// system without /proc).
bool lock_held_by(const std::filesystem::path& file, std::uint32_t pid);

// For tests, which run on file systems that all lock: answers the error
// number to refuse the lock on `file` with (ENOLCK, as a network share
// without a lock service does), or 0 to take it for real. A null pointer
// restores the real call. Not to be changed while another thread takes a lock.
using LockRefusal = std::function<int(const std::filesystem::path& file)>;
void set_lock_refusal(const LockRefusal* refusal);

}  // namespace kvl
