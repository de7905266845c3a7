// The GameCube disc layout the extractor reads: the header fields, the length
// of main.dol and of the apploader, and the file table (FST) walked into a
// flat list of files with safe relative paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvl {

class DiscImage;

constexpr std::uint64_t kDiscHeaderSize = 0x440;
constexpr std::uint64_t kBi2Offset = 0x440;
constexpr std::uint64_t kBi2Size = 0x2000;
constexpr std::uint64_t kApploaderOffset = 0x2440;
constexpr std::uint64_t kApploaderHeaderSize = 0x20;
constexpr std::uint64_t kDolHeaderSize = 0x100;
constexpr std::uint32_t kGameCubeMagic = 0xC2339F3D;   // big-endian at 0x1C
// The file table is read whole, with a size taken from the header. A real
// disc's table is well under 1 MiB; a larger one is damaged or crafted, and
// must not make the extraction hold gigabytes.
constexpr std::uint64_t kMaxFstSize = std::uint64_t{32} << 20;

// Fields of the 0x440-byte disc header (big-endian on the disc).
struct DiscHeader {
  std::u16string disc_id;   // bytes 0..5 as UTF-8
  std::uint32_t magic = 0;
  std::uint32_t dol_offset = 0;
  std::uint32_t fst_offset = 0;
  std::uint32_t fst_size = 0;
};
DiscHeader parse_disc_header(std::span<const std::uint8_t> header);   // at least 0x440 bytes

// The largest end of a section with a non-zero size; 0 when there is none.
std::uint64_t dol_length(std::span<const std::uint8_t> dol_header);   // at least 0x100 bytes
std::uint64_t apploader_length(std::span<const std::uint8_t> header);   // at least 0x20 bytes

// One file of the table, in table order.
struct FstFile {
  std::u16string path;        // "files/" + folders + name, "/" between parts
  std::uint64_t offset = 0;   // as stored, before the offset shift
  std::uint64_t length = 0;
};

// Appends one FstFile per file entry. The walk keeps its own stack, so a table
// that nests as deep as it has entries cannot exhaust the thread's stack; a
// next index that does not move forward, a folder that ends past its parent's
// end, a path longer than any file system takes or more path text in all than
// a disc can hold ends it as a failure.
bool walk_fst(std::span<const std::uint8_t> table, std::vector<FstFile>& files,
              std::u16string* error);

// Bits (0 or 2) by which stored file offsets are shifted left to give disc
// offsets, or -1 with *error set (also when the largest file end lies past
// image_size). A disc with the GameCube magic word stores byte offsets; for
// any other the table's sizes and a probe of the image decide.
int fst_offset_shift(std::span<const std::uint8_t> table, DiscImage& image,
                     std::uint64_t image_size, std::u16string* error);

// Drops empty, "." and ".." parts and rejoins with "/". False, the path left
// as it was, when nothing remains or a part holds a backslash, a colon or a
// control character (a line feed would forge a line of disc.manifest).
bool make_safe_relative_path(std::u16string& path);

// The index of the first path that clashes with an earlier one: the same file
// in any letter case, or a file where another path needs a folder (and the
// reverse); -1 when there is none.
std::ptrdiff_t find_path_clash(const std::vector<std::u16string>& paths);

}  // namespace kvl
