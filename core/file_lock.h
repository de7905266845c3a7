// A lock on a file, held across processes for the life of the object: one job
// at a time changes a game folder or the install. The system releases it when
// the holder dies, so a lock left by a killed launcher never blocks the next;
// the lock file itself stays and means nothing on its own. The shell's
// `flock` takes the same lock, so a script can hold it too.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvl {

class FileLock {
 public:
  enum class Result { Taken, Busy, Failed };

  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Takes the lock on `file` (created when missing; an existing folder is
  // locked as it is) without waiting. Busy
  // when another holder has it, this process included; Failed with *error
  // ("cannot lock <path>: <system message>") when the file cannot be had.
  Result try_lock(const std::filesystem::path& file, std::u16string* error = nullptr);
  bool held() const { return fd_ >= 0; }
  // Replaces what the lock file holds with `text`, a note for whoever finds
  // the lock busy (who holds it, what for); false when not held or not written.
  bool write_note(std::string_view text);
  void release();

 private:
  int fd_ = -1;
};

}  // namespace kvl
