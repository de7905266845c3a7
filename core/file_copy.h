// Part of the platform seam: files opened for large copies. A FileReader reads
// at any offset straight into the caller's memory; a FileWriter writes its
// file front to back and can have the kernel copy a stretch of a reader's
// file into it, which moves the bytes without bringing them through this
// process (GNU cp does the same).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kvl {

// Whether `path`, links followed, is a regular file, found without opening
// it (opening a named pipe waits for a writer). When it is not, *what says
// what it is ("a folder", "a named pipe (FIFO)", "a device", "a socket") or,
// when it cannot be looked at, the system's reason ("No such file or
// directory", "Too many levels of symbolic links"); *missing tells the first
// of those reasons apart.
bool is_regular_file_path(const std::filesystem::path& path, std::u16string* what, bool* missing = nullptr);

class FileReader {
 public:
  FileReader() = default;
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Opens a regular file for reading, telling the system that reads go front
  // to back, and never waits to open. False with *error when it cannot:
  // "cannot open <path>: <system message>", or "<path> is a folder, not a
  // regular file" (a named pipe, a device, a socket alike).
  bool open(const std::filesystem::path& path, std::u16string* error);
  bool is_open() const { return fd_ >= 0; }
  // The file's size now; false when it cannot be read or is no plain file.
  bool size(std::uint64_t* size) const;

  // Fills out from offset up to the end of the file; *got tells how much
  // (fewer only where the file ends). False with *error ("cannot read
  // <path>: <system message>") on a read failure.
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got,
               std::u16string* error) const;

 private:
  friend class FileWriter;
  int fd_ = -1;
  std::filesystem::path path_;
};

class FileWriter {
 public:
  FileWriter() = default;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();   // closes without reporting; call close() to learn the outcome

  // Creates or truncates the file; false when it cannot.
  bool create(const std::filesystem::path& path);
  // Appends all of bytes; false on any failure.
  bool write(std::span<const std::uint8_t> bytes);
  // Has the kernel append up to length bytes of in's file from offset, and
  // returns how many it appended: fewer, down to 0, when the file systems
  // cannot copy between these files (then later calls return 0 at once),
  // when in's file ends first, or on a failure. The caller writes the rest
  // itself, which also reports a real failure.
  std::uint64_t copy_from(const FileReader& in, std::uint64_t offset, std::uint64_t length);
  // Closes the file; false when a write failure shows only now.
  bool close();
  // The system's reason for the last failure of create, write or close
  // ("No space left on device"); empty when none failed.
  std::u16string error_text() const;

 private:
  bool failed(int code);
  int fd_ = -1;
  bool kernel_copy_ = true;
  int error_ = 0;
};

// For tests: the kernel copy moves at most this many more bytes in all
// (negative: no limit, the default; 0: never), as on a file system that
// lacks it or stops short midway, so that the path finishing the job with
// plain reads and writes runs. Not to be changed while another thread copies.
void set_kernel_copy_allowance(std::int64_t bytes);

// For tests: writers may put at most this many more bytes on disk in all,
// by writes and kernel copies alike (negative: no limit, the default); past
// it a write fails with the system's "no space" error, as on a full disk.
// Not to be changed while another thread writes.
void set_write_allowance(std::int64_t bytes);

}  // namespace kvl
