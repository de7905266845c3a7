/*
 * Opens a disc image from a file or a memory buffer and builds the matching DiscImage. It reads up
 * to the first 0x8000 bytes to choose between a plain ISO and a CISO, and builds the CISO's block
 * map from them. The public read, read_at and copy_direct check empty lengths and offsets against
 * logical_size() before calling each format's read_inside or copy_inside. ImageBytes serves reads
 * from the open file when there is one, otherwise from the memory span.
 */
#include "project/disc_image.h"

#include "core/platform.h"
#include "core/text.h"
#include "project/disc_image_formats.h"

#include <algorithm>
#include <new>

namespace kvl {

namespace {

// A CISO header is the "CISO" tag, a little-endian block size, then one map byte per block up to
// 0x8000, so the map holds at most 0x8000 - 8 = 32760 blocks.
constexpr std::size_t kCisoHeaderSize = 0x8000;
constexpr std::size_t kCisoMapStart = 8;

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

bool DiscImage::read(std::uint64_t offset, std::span<std::uint8_t> out, std::u16string* error) {
  if (out.empty()) return true;
  // Only the start is checked here; a read that starts inside but runs past the end goes on to the
  // format.
  if (offset >= logical_size()) {
    if (error)
      *error = format(u"read of %zu bytes at %#llx is past the end of the image", out.size(),
                      static_cast<unsigned long long>(offset));
    return false;
  }
  return read_inside(offset, out, error);
}

namespace {

// The format from the first bytes, for a file or a buffer alike.
std::unique_ptr<DiscImage> open_bytes(ImageBytes bytes, std::uint64_t file_size,
                                      std::u16string* error) {
  auto fail = [error](std::u16string text) -> std::unique_ptr<DiscImage> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  std::vector<std::uint8_t> header(kCisoHeaderSize, 0);
  std::size_t n = 0;
  // A short file is no failure: n says how many header bytes it gave.
  if (!bytes.read_at(0, header, &n, error)) return nullptr;

  // Under 8 bytes or no "CISO" tag: a plain image whose logical size is the file's size.
  if (n < kCisoMapStart || header[0] != 'C' || header[1] != 'I' || header[2] != 'S' ||
      header[3] != 'O')
    return make_iso_image(std::move(bytes), file_size, file_size);

  const std::uint32_t block_size = le32(&header[4]);
  if (block_size == 0) return fail(u"the CISO header has a block size of zero");
  std::vector<std::int64_t> stored(n - kCisoMapStart, -1);
  std::int64_t next = 0;
  // Only a map byte of 1 marks a stored block, numbered in map order: a map of 1, 0, 1 gives 0,
  // -1, 1.
  for (std::size_t i = 0; i < stored.size(); ++i)
    if (header[kCisoMapStart + i] == 1) stored[i] = next++;
  // The whole span of the map counts as the disc, whatever its real length.
  const std::uint64_t span = static_cast<std::uint64_t>(block_size) * stored.size();
  // With a block size of 4 and a map of 3 entries the span is 12; a 20-byte file then gives a
  // logical size of 20.
  const std::uint64_t logical_size = std::max(file_size, span);
  // A map that stores no block is read as a plain image over the whole span.
  if (next == 0) return make_iso_image(std::move(bytes), file_size, logical_size);
  return make_ciso_image(std::move(bytes), block_size, std::move(stored), file_size, logical_size);
}

}  // namespace

std::u16string image_changed_text(std::uint64_t offset, std::size_t missing) {
  return format(
      u"the image changed or ended early while it was read: %zu bytes at %#llx are missing\n\n"
      u"Let whatever is writing the image finish, and extract again.",
      missing, static_cast<unsigned long long>(offset));
}

bool ImageBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got,
                         std::u16string* error) const {
  if (file_.is_open()) return file_.read_at(offset, out, got, error);
  // Past the buffer's end n is 0 and the copy starts from the beginning, so no iterator is formed
  // past the end.
  const std::size_t n =
      offset >= memory_.size()
          ? 0
          : static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), memory_.size() - offset));
  std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(n == 0 ? 0 : offset), n, out.begin());
  *got = n;
  return true;
}

std::uint64_t ImageBytes::copy_to(FileWriter& out, std::uint64_t offset,
                                  std::uint64_t length) const {
  // Memory images answer 0, which sends the caller on to read().
  return file_.is_open() ? out.copy_from(file_, offset, length) : 0;
}

std::unique_ptr<DiscImage> DiscImage::open(const std::filesystem::path& path,
                                           std::u16string* error) {
  FileReader file;
  if (!file.open(path, error)) return nullptr;
  std::uint64_t file_size = 0;
  if (!file.size(&file_size)) {
    if (error) *error = format(u"cannot measure %ls", path_text(path));
    return nullptr;
  }
  return open_bytes(ImageBytes(std::move(file)), file_size, error);
}

std::unique_ptr<DiscImage> DiscImage::open_memory(std::span<const std::uint8_t> bytes,
                                                  std::u16string* error) {
  return open_bytes(ImageBytes(bytes), bytes.size(), error);
}

std::uint64_t DiscImage::copy_direct(std::uint64_t offset, std::uint64_t length,
                                     FileWriter& out) {
  // These checks give copy_inside its preconditions.
  if (length == 0 || offset >= logical_size()) return 0;
  return copy_inside(offset, length, out);
}

bool DiscImage::read_at(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out,
                        std::u16string* error) {
  try {
    // A huge length can throw here; it becomes an error instead of ending the program.
    out.assign(static_cast<std::size_t>(length), 0);
  } catch (const std::exception&) {
    out.clear();
    if (error)
      *error = format(u"cannot hold %llu bytes of the disc in memory",
                      static_cast<unsigned long long>(length));
    return false;
  }
  return read(offset, out, error);
}

bool is_disc_id(std::u16string_view id) {
  // Each unit must lie in 0x21..0x7E: no blank, control character or non-ASCII.
  return id.size() == 6 && std::all_of(id.begin(), id.end(), [](char16_t c) { return c > u' ' && c < 0x7F; });
}

bool needs_conversion(const std::filesystem::path& image) {
  const std::u16string name = path_text(image.filename());
  const std::size_t dot = name.rfind(u'.');
  // The extension runs from the last dot and is lowercased, so "game.ISO" needs no conversion; a
  // name without a dot does.
  const std::u16string ext = dot == std::u16string::npos ? u"" : to_lower(name.substr(dot));
  return ext != u".iso" && ext != u".ciso";
}

}  // namespace kvl
