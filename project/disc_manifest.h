// disc.manifest: the text file beside an extracted disc that names the disc,
// its main.dol digest and size, and the stretch of the disc every loose file
// holds, so that the disc can be read back byte for byte from the files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// One "extent" line: the disc bytes [disc_offset, disc_offset + length) are
// the bytes of the file at path (relative to the disc folder, "/" between
// parts) starting at file_offset.
struct DiscExtent {
  std::uint64_t disc_offset = 0;
  std::uint64_t length = 0;
  std::uint64_t file_offset = 0;
  std::u16string path;
};

struct DiscManifest {
  std::u16string disc_id;       // may be empty
  std::u16string dol_sha1;      // 40 lower-case hex digits when written by the extractor
  std::uint64_t image_size = 0;
  std::vector<DiscExtent> extents;   // as the file lists them (ascending disc offset)
};

// The whole file as UTF-8, every line ending in "\n"; extents are written in
// the order given (the extractor hands them sorted by disc offset).
std::string format_disc_manifest(const DiscManifest& manifest);

// Reads manifest text leniently: lines are trimmed, empty and "#" lines are
// skipped, unknown lines ignored, and an "extent" line whose numbers are not
// hexadecimal (an optional "0x" allowed) or lack a path adds nothing. The
// path is everything after the third number and its blank, so blanks inside
// it are kept; a path that is not plainly relative to the disc folder (an
// empty, "." or ".." part, a leading "/", a backslash, a colon or a control
// character) adds nothing either.
DiscManifest parse_disc_manifest(std::u16string_view text);

// Reads and parses the file; false with *error set when it cannot be read or
// is empty.
bool read_disc_manifest(const std::filesystem::path& file, DiscManifest& out,
                        std::u16string* error = nullptr);

// Writes the file whole (through a temporary file and a rename).
bool write_disc_manifest(const std::filesystem::path& file, const DiscManifest& manifest);

}  // namespace kvl
