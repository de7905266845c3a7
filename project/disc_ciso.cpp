// A CISO: the disc cut into equal blocks, only the blocks that hold data
// stored, back to back after the 0x8000-byte header.
#include "project/disc_image_formats.h"

#include <algorithm>

namespace kvl {

namespace {

constexpr std::uint64_t kDataStart = 0x8000;

class CisoImage final : public DiscImage {
 public:
  CisoImage(std::ifstream stream, std::uint32_t block_size, std::vector<std::int64_t> stored,
            std::uint64_t logical_size)
      : stream_(std::move(stream)),
        block_size_(block_size),
        stored_(std::move(stored)),
        logical_size_(logical_size) {}

  std::uint64_t logical_size() const override { return logical_size_; }
  std::uint64_t stored_size() const override { return logical_size_; }
  bool is_ciso() const override { return true; }

 private:
  bool read_inside(std::uint64_t offset, std::span<std::uint8_t> out,
                   std::u16string* error) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const std::uint64_t pos = offset + done;
      const std::uint64_t block = pos / block_size_;
      const std::uint64_t within = pos % block_size_;
      const std::size_t piece = static_cast<std::size_t>(
          std::min<std::uint64_t>(out.size() - done, block_size_ - within));
      std::uint8_t* dst = out.data() + done;
      const std::int64_t index = block < stored_.size() ? stored_[block] : -1;
      if (index < 0) {
        std::fill(dst, dst + piece, std::uint8_t{0});
      } else {
        stream_.clear();
        stream_.seekg(static_cast<std::streamoff>(
            kDataStart + static_cast<std::uint64_t>(index) * block_size_ + within));
        stream_.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(piece));
        const bool complete = stream_.gcount() == static_cast<std::streamsize>(piece);
        stream_.clear();
        if (!complete) {
          if (error) *error = u"the CISO is shorter than its block table says";
          return false;
        }
      }
      done += piece;
    }
    return true;
  }

  std::ifstream stream_;
  std::uint64_t block_size_;
  std::vector<std::int64_t> stored_;
  std::uint64_t logical_size_;
};

}  // namespace

std::unique_ptr<DiscImage> make_ciso_image(std::ifstream stream, std::uint32_t block_size,
                                           std::vector<std::int64_t> stored,
                                           std::uint64_t logical_size) {
  return std::make_unique<CisoImage>(std::move(stream), block_size, std::move(stored),
                                     logical_size);
}

}  // namespace kvl
