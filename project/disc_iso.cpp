// A plain ISO: the disc's bytes one for one.
#include "project/disc_image_formats.h"

#include <algorithm>

namespace kvl {

namespace {

class IsoImage final : public DiscImage {
 public:
  IsoImage(std::ifstream stream, std::uint64_t file_size, std::uint64_t logical_size)
      : stream_(std::move(stream)), file_size_(file_size), logical_size_(logical_size) {}

  std::uint64_t logical_size() const override { return logical_size_; }
  std::uint64_t stored_size() const override { return file_size_; }
  bool is_ciso() const override { return false; }

 private:
  bool read_inside(std::uint64_t offset, std::span<std::uint8_t> out,
                   std::u16string* /*error*/) override {
    // A short read is no error: what the file does not have reads as zeros.
    std::size_t got = 0;
    if (offset < file_size_) {
      stream_.clear();
      stream_.seekg(static_cast<std::streamoff>(offset));
      stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
      got = static_cast<std::size_t>(std::max<std::streamsize>(stream_.gcount(), 0));
      stream_.clear();
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::uint8_t{0});
    return true;
  }

  std::ifstream stream_;
  std::uint64_t file_size_;
  std::uint64_t logical_size_;
};

}  // namespace

std::unique_ptr<DiscImage> make_iso_image(std::ifstream stream, std::uint64_t file_size,
                                          std::uint64_t logical_size) {
  return std::make_unique<IsoImage>(std::move(stream), file_size, logical_size);
}

}  // namespace kvl
