// A plain ISO: the disc's bytes one for one.
#include "project/disc_image_formats.h"

#include <algorithm>

namespace kvl {

namespace {

class IsoImage final : public DiscImage {
 public:
  IsoImage(ImageBytes bytes, std::uint64_t file_size, std::uint64_t logical_size)
      : bytes_(std::move(bytes)), file_size_(file_size), logical_size_(logical_size) {}

  std::uint64_t logical_size() const override { return logical_size_; }
  std::uint64_t stored_size() const override { return file_size_; }
  bool is_ciso() const override { return false; }

 private:
  bool read_inside(std::uint64_t offset, std::span<std::uint8_t> out,
                   std::u16string* error) override {
    // Bytes past the file as it was opened read as zeros (a CISO whose map
    // stores nothing is read this way). Bytes the file had then must come:
    // a file that has shrunk since was cut or rewritten under us.
    std::size_t got = 0;
    if (offset < file_size_ && !bytes_.read_at(offset, out, &got, error)) return false;
    const std::uint64_t held = offset < file_size_ ? std::min<std::uint64_t>(out.size(), file_size_ - offset) : 0;
    if (got < held) {
      if (error) *error = image_changed_text(offset + got, static_cast<std::size_t>(held - got));
      return false;
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::uint8_t{0});
    return true;
  }

  std::uint64_t copy_inside(std::uint64_t offset, std::uint64_t length, FileWriter& out) override {
    // Past the file the bytes are zeros that read() makes up.
    if (offset >= file_size_) return 0;
    return bytes_.copy_to(out, offset, std::min(length, file_size_ - offset));
  }

  ImageBytes bytes_;
  std::uint64_t file_size_;
  std::uint64_t logical_size_;
};

}  // namespace

std::unique_ptr<DiscImage> make_iso_image(ImageBytes bytes, std::uint64_t file_size,
                                          std::uint64_t logical_size) {
  return std::make_unique<IsoImage>(std::move(bytes), file_size, logical_size);
}

}  // namespace kvl
