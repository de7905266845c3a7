// The container formats behind DiscImage, one file each. Only
// DiscImage::open makes them.
#pragma once

#include "project/disc_image.h"

#include <span>
#include <vector>

namespace kvl {

// Where a format reads its bytes: the image file, or a buffer in memory that
// answers as a file of that size would (DiscImage::open_memory).
class ImageBytes {
 public:
  explicit ImageBytes(FileReader file) : file_(std::move(file)) {}
  explicit ImageBytes(std::span<const std::uint8_t> memory) : memory_(memory) {}

  // As FileReader::read_at.
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got,
               std::u16string* error) const;
  // As FileWriter::copy_from; bytes in memory are never copied this way (0).
  std::uint64_t copy_to(FileWriter& out, std::uint64_t offset, std::uint64_t length) const;

 private:
  FileReader file_;
  std::span<const std::uint8_t> memory_;
};

// A plain image: the disc's bytes one for one. logical_size may exceed the
// file (a CISO whose map stores nothing is read this way); bytes past the
// file read as zeros.
// What a read says when the file gave fewer bytes than it held when it was
// opened: someone cut or rewrote the image while it was read, and zeros in
// place of the lost bytes would make a wrong disc that looks right.
std::u16string image_changed_text(std::uint64_t offset, std::size_t missing);

std::unique_ptr<DiscImage> make_iso_image(ImageBytes bytes, std::uint64_t file_size,
                                          std::uint64_t logical_size);

// A CISO: equal blocks, the stored ones back to back from 0x8000. stored[b]
// is block b's place among the stored blocks, or -1 when it is not stored;
// blocks past the end of the map are not stored either. file_size is the
// file's size when it was opened.
std::unique_ptr<DiscImage> make_ciso_image(ImageBytes bytes, std::uint32_t block_size,
                                           std::vector<std::int64_t> stored, std::uint64_t file_size,
                                           std::uint64_t logical_size);

}  // namespace kvl
