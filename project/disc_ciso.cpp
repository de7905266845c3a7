// A CISO: the disc cut into equal blocks, only the blocks that hold data
// stored, back to back after the 0x8000-byte header.
#include "project/disc_image_formats.h"

#include <algorithm>

namespace kvl {

namespace {

constexpr std::uint64_t kDataStart = 0x8000;

class CisoImage final : public DiscImage {
 public:
  CisoImage(ImageBytes bytes, std::uint32_t block_size, std::vector<std::int64_t> stored,
            std::uint64_t file_size, std::uint64_t logical_size)
      : bytes_(std::move(bytes)),
        block_size_(block_size),
        stored_(std::move(stored)),
        file_size_(file_size),
        logical_size_(logical_size) {}

  std::uint64_t logical_size() const override { return logical_size_; }
  std::uint64_t stored_size() const override { return logical_size_; }
  bool is_ciso() const override { return true; }

 private:
  // Where the disc byte at pos lies in the file, and how much of its block
  // follows it; a negative place for a block the image does not store.
  struct Place {
    std::int64_t file_offset;
    std::uint64_t rest;
  };
  Place place(std::uint64_t pos) const {
    const std::uint64_t block = pos / block_size_;
    const std::uint64_t within = pos % block_size_;
    const std::int64_t index = block < stored_.size() ? stored_[block] : -1;
    const std::int64_t file_offset =
        index < 0 ? -1
                  : static_cast<std::int64_t>(kDataStart + static_cast<std::uint64_t>(index) * block_size_ +
                                              within);
    return {file_offset, block_size_ - within};
  }

  bool read_inside(std::uint64_t offset, std::span<std::uint8_t> out,
                   std::u16string* error) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const Place at = place(offset + done);
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, at.rest));
      const std::span<std::uint8_t> dst = out.subspan(done, piece);
      if (at.file_offset < 0) {
        std::fill(dst.begin(), dst.end(), std::uint8_t{0});
      } else {
        std::size_t got = 0;
        if (!bytes_.read_at(static_cast<std::uint64_t>(at.file_offset), dst, &got, error))
          return false;
        if (got != piece) {
          // A block the file never reached is the table's fault; one it
          // reached when opened but no longer gives was cut off since.
          const auto from = static_cast<std::uint64_t>(at.file_offset);
          if (error)
            *error = from + piece <= file_size_ ? image_changed_text(from + got, piece - got)
                                                : u"the CISO is shorter than its block table says";
          return false;
        }
      }
      done += piece;
    }
    return true;
  }

  // Stored blocks go straight from the file; the copy stops at the first
  // block the image does not store, whose zeros read() makes up.
  std::uint64_t copy_inside(std::uint64_t offset, std::uint64_t length, FileWriter& out) override {
    std::uint64_t done = 0;
    while (done < length) {
      const Place at = place(offset + done);
      if (at.file_offset < 0) break;
      std::uint64_t piece = std::min(length - done, at.rest);
      // Blocks stored one after another in the file go in one call.
      while (piece < length - done) {
        const Place next = place(offset + done + piece);
        if (next.file_offset != at.file_offset + static_cast<std::int64_t>(piece)) break;
        piece = std::min(length - done, piece + next.rest);
      }
      const std::uint64_t moved = bytes_.copy_to(out, static_cast<std::uint64_t>(at.file_offset), piece);
      done += moved;
      if (moved != piece) break;
    }
    return done;
  }

  ImageBytes bytes_;
  std::uint64_t block_size_;
  std::vector<std::int64_t> stored_;
  std::uint64_t file_size_;
  std::uint64_t logical_size_;
};

}  // namespace

std::unique_ptr<DiscImage> make_ciso_image(ImageBytes bytes, std::uint32_t block_size,
                                           std::vector<std::int64_t> stored, std::uint64_t file_size,
                                           std::uint64_t logical_size) {
  return std::make_unique<CisoImage>(std::move(bytes), block_size, std::move(stored), file_size,
                                     logical_size);
}

}  // namespace kvl
