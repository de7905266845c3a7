// libFuzzer target for the disc image reader and the file-table walk, fed a
// whole image held in memory (a plain ISO, or a CISO from its "CISO" magic)
// and read the way the extractor plans an extraction: the disc header,
// main.dol's header, the file table, its offset shift, the walk and the paths
// made safe. Beyond "no crash, no read outside the image, no sanitizer report"
// it checks what the extractor relies on: every refusal comes with an error
// text, a path the walk hands on never leaves the disc folder once made safe,
// and the heap held stays within the file table's cap plus a bound tied to the
// size of the image.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/alloc_bound.h"
#include "fuzz/checks.h"
#include "project/disc_file_table.h"
#include "project/disc_image.h"

namespace {

using kvl::fuzz::check;

// A reader's refusal must say why: the error starts empty and must not stay so.
bool read_or_explain(kvl::DiscImage& image, std::uint64_t offset, std::uint64_t length,
                     std::vector<std::uint8_t>& out) {
  std::u16string error;
  const bool ok = image.read_at(offset, length, out, &error);
  check(ok ? out.size() == length : !error.empty());
  return ok;
}

bool inside(const kvl::DiscImage& image, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t end = image.stored_size();
  return length == 0 || (offset <= end && length <= end - offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The table is read whole up to its cap; everything else grows with the image.
  kvl::fuzz::AllocBound bound(kvl::kMaxFstSize + (std::size_t{1} << 20) + 512 * size);
  std::u16string error;
  auto image = kvl::DiscImage::open_memory({data, size}, &error);
  if (!image) {
    check(!error.empty());
    return 0;
  }
  check(image->logical_size() >= size);

  std::vector<std::uint8_t> header;
  if (!read_or_explain(*image, 0, kvl::kDiscHeaderSize, header)) return 0;
  const kvl::DiscHeader disc = kvl::parse_disc_header(header);

  std::vector<std::uint8_t> dol_header;
  if (!read_or_explain(*image, disc.dol_offset, kvl::kDolHeaderSize, dol_header)) return 0;
  const std::uint64_t dol_size = kvl::dol_length(dol_header);
  if (dol_size != 0 && inside(*image, disc.dol_offset, dol_size)) {
    std::vector<std::uint8_t> dol;
    read_or_explain(*image, disc.dol_offset, std::min<std::uint64_t>(dol_size, 1 << 16), dol);
  }

  if (disc.fst_size > kvl::kMaxFstSize || !inside(*image, disc.fst_offset, disc.fst_size)) return 0;
  std::vector<std::uint8_t> table;
  if (!read_or_explain(*image, disc.fst_offset, disc.fst_size, table)) return 0;

  error.clear();
  const int shift = kvl::fst_offset_shift(table, *image, image->logical_size(), &error);
  check(shift == 0 || shift == 2 || (shift == -1 && !error.empty()));

  std::vector<std::uint8_t> apploader;
  if (read_or_explain(*image, kvl::kApploaderOffset, kvl::kApploaderHeaderSize, apploader))
    check(kvl::apploader_length(apploader) >= 32);

  std::vector<kvl::FstFile> files;
  error.clear();
  if (!kvl::walk_fst(table, files, &error)) {
    check(!error.empty());
    return 0;
  }
  table = {};

  std::vector<std::u16string> paths = {u"sys/boot.bin", u"sys/bi2.bin", u"sys/apploader.img",
                                       u"sys/main.dol", u"sys/fst.bin"};
  for (kvl::FstFile& file : files) {
    check(file.path.starts_with(u"files/"));
    if (!kvl::make_safe_relative_path(file.path)) continue;
    kvl::fuzz::check_inside_folder(file.path);
    paths.push_back(file.path);
  }
  const std::ptrdiff_t clash = kvl::find_path_clash(paths);
  check(clash >= -1 && clash < static_cast<std::ptrdiff_t>(paths.size()));

  // A few files' first bytes, from where the extractor would read them.
  if (shift >= 0) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < files.size() && i < 8; ++i) {
      const std::uint64_t at = files[i].offset << shift;
      if (inside(*image, at, files[i].length) && at < image->logical_size())
        read_or_explain(*image, at, std::min<std::uint64_t>(files[i].length, 4096), bytes);
    }
  }
  return 0;
}
