// A window's source segment as the decoder sees it: zero ranges and byte
// overlays from the segment's start, then the source reader. Only the ranges
// that the window's copies touch are read, byte for byte what reading the
// whole segment would give.
#pragma once

#include "mods/vcdiff.h"
#include "mods/vcdiff_window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl::vcdiff {

class SourceSegment {
 public:
  // Lays the segment [position, position + length) out from its first byte:
  // while a zero range (first in order) or else a byte overlay covers the
  // position, its bytes come from there; from the first position that none
  // covers, everything comes from the source reader, ranges and overlays that
  // begin further on notwithstanding.
  void plan(const PatchConfig& config, std::uint64_t position, std::uint64_t length);

  // Merges the touched ranges into runs (closing small gaps while the extra
  // reading stays within waste_budget bytes) and fills them. False when the
  // source reader fails.
  bool load(std::vector<SourceRange>& ranges, std::uint64_t waste_budget, PatchReader read_source,
            void* context);

  SourceView view() const { return {runs_.data(), runs_.size(), pool_.data()}; }

 private:
  struct Piece {
    std::uint64_t begin = 0;            // relative to the segment
    std::uint64_t end = 0;
    const std::string* overlay = nullptr;   // null: zeros
    std::uint64_t overlay_skip = 0;         // overlay byte at `begin`
  };

  bool fill(std::uint64_t begin, std::uint64_t end, std::uint8_t* dst, PatchReader read_source,
            void* context) const;

  std::uint64_t position_ = 0;
  std::uint64_t prefix_end_ = 0;   // where the source reader takes over
  std::vector<Piece> pieces_;
  std::vector<SourceRun> runs_;
  std::vector<std::uint8_t> pool_;
};

}  // namespace kvl::vcdiff
