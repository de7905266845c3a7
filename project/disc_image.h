// A GameCube disc image opened for reading, whatever its container: a plain
// ISO or a CISO. DiscImage::open picks the format from the file's first bytes;
// every read then returns exactly the bytes asked for, zeros where the image
// stores nothing. One image is read by one thread at a time.
#pragma once

#include "core/file_copy.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

class DiscImage {
 public:
  virtual ~DiscImage() = default;

  // Null with *error set when the file cannot be opened, measured or is a
  // CISO with a block size of zero.
  static std::unique_ptr<DiscImage> open(const std::filesystem::path& path, std::u16string* error);
  // The same over an image held in memory, which must outlive the result;
  // copy_direct then always answers 0. For tests and the fuzzer.
  static std::unique_ptr<DiscImage> open_memory(std::span<const std::uint8_t> bytes,
                                                std::u16string* error);

  // The size of the disc as the image presents it; reads must start below it.
  virtual std::uint64_t logical_size() const = 0;
  // How far the image really reaches: the file's size for a plain ISO, the
  // span of the block map for a CISO. A disc region ending past it was cut
  // off the image.
  virtual std::uint64_t stored_size() const = 0;
  virtual bool is_ciso() const = 0;

  // Fills all of out from the disc bytes at offset. Fails when the read starts
  // at or past logical_size(), when a CISO block lies past the file's end,
  // when the file cannot be read, or when it gives fewer bytes than it held
  // when it was opened (it was cut or rewritten meanwhile).
  // An empty read always succeeds.
  bool read(std::uint64_t offset, std::span<std::uint8_t> out, std::u16string* error);

  // The same into a vector resized to exactly length bytes; also fails when
  // that much memory cannot be had. A length of 0 always succeeds.
  bool read_at(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out,
               std::u16string* error);

  // Has the kernel append to out up to length disc bytes from offset, the
  // same bytes read() gives, and returns how many it appended. It stops
  // short, down to 0, where the bytes must pass through memory (stretches the
  // image does not store, file systems that cannot copy between the two
  // files); the caller then goes on with read() and out.write().
  std::uint64_t copy_direct(std::uint64_t offset, std::uint64_t length, FileWriter& out);

 protected:
  // What each format does: out is not empty and offset lies below logical_size().
  virtual bool read_inside(std::uint64_t offset, std::span<std::uint8_t> out,
                           std::u16string* error) = 0;
  // As copy_direct: length is not 0 and offset lies below logical_size().
  virtual std::uint64_t copy_inside(std::uint64_t offset, std::uint64_t length, FileWriter& out) = 0;
};

// A GameCube disc begins with its six-character ID (GKVEQZ). Six units that
// are not all printable ASCII, such as the zeros a PC DVD image begins with,
// are no disc ID: the image is not a GameCube disc.
bool is_disc_id(std::u16string_view id);

// True when the image must be converted to ISO before it can be read here:
// anything whose name does not end in ".iso" or ".ciso" (any letter case).
bool needs_conversion(const std::filesystem::path& image);

}  // namespace kvl
