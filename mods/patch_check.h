// The patch check: opens a disc patch against the extracted disc (read back
// through disc.manifest's extents) under the zero-range candidates and keeps
// the one under which the most sampled windows match their checksum.
#pragma once

#include "mods/patch_file.h"
#include "mods/vcdiff.h"
#include "project/disc_manifest.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvl {

struct PatchFit {
  bool ok = false;          // the patch opened as a VCDIFF delta
  int windows = 0;
  int decoded = 0;
  int matched = 0;
  std::u16string message;   // for the player when something is wrong
  std::vector<ZeroRange> zero_ranges;   // the best candidate
};

// Context of read_file_range: the patch file.
struct DeltaFile {
  FileHandle file;
  std::uint64_t size = 0;
};

// Context of read_disc_range: the extracted disc seen as one image.
struct ExtractedDisc {
  std::vector<DiscExtent> extents;          // sorted by disc offset
  std::vector<std::filesystem::path> files; // one per extent
  std::uint64_t image_size = 0;
  std::int64_t open_index = -1;
  FileHandle file;
  std::uint64_t file_length = 0;
};

// PatchReader over a DeltaFile: reads past the end are zero-filled, a read
// that begins at or past it fails.
bool read_file_range(void* delta_file, std::uint64_t offset, std::uint8_t* buffer,
                     std::uint32_t length);

// PatchReader over an ExtractedDisc: space no extent covers reads as zeros up
// to the image size, and an extent whose file is short reads as zeros past the
// file's end when the read begins inside the file.
bool read_disc_range(void* extracted_disc, std::uint64_t offset, std::uint8_t* buffer,
                     std::uint32_t length);

// Never fails as a call: what went wrong is in ok and message.
PatchFit check_patch(const std::filesystem::path& patch, const std::filesystem::path& disc_dir);

// The candidates tried in order: the disc unchanged, its padding files read as
// zeros, and the space no file owns read as zeros (each only when not empty).
std::vector<std::vector<ZeroRange>> zero_range_candidates(const std::vector<DiscExtent>& sorted,
                                                          std::uint64_t image_size);

}  // namespace kvl
