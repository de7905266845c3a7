/*
 * Presents one window's source segment to the decoder. plan lays out the leading pieces that come
 * from zero ranges and overlays. load then merges the touched ranges into runs, packs them into
 * one pool and fills each run through fill, which serves the pieces before calling the source
 * reader. plan must run before load, because fill reads pieces_ and prefix_end_. Piece and range
 * offsets are relative to the segment's start.
 */
#include "mods/vcdiff_source.h"

#include <algorithm>
#include <cstring>

namespace kvl::vcdiff {

namespace {

// Gaps up to this size between two touched ranges are read rather than
// costing one more call to the source reader.
constexpr std::uint64_t kMergeGap = 64 * 1024;

bool covers(std::uint64_t offset, std::uint64_t size, std::uint64_t p) {
  // This is written as a subtraction so that offset + size cannot overflow. A size of 0 covers
  // nothing.
  return p >= offset && p - offset < size;
}

// End of [offset, offset + size) clipped to limit, without overflow.
std::uint64_t clipped_end(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
  // The caller guarantees offset <= limit. For example, offset 10, size 100 and limit 50 give 50.
  return size > limit - offset ? limit : offset + size;
}

}  // namespace

void SourceSegment::plan(const PatchConfig& config, std::uint64_t position, std::uint64_t length) {
  position_ = position;
  pieces_.clear();
  const std::uint64_t end = position + length;
  std::uint64_t p = position;
  while (p < end) {
    Piece piece;
    piece.begin = p - position;
    const auto zero = std::find_if(config.zero_ranges.begin(), config.zero_ranges.end(),
                                   [p](const ZeroRange& z) { return covers(z.offset, z.size, p); });
    if (zero != config.zero_ranges.end()) {
      piece.end = clipped_end(zero->offset, zero->size, end) - position;
    } else {
      const auto overlay =
          std::find_if(config.byte_overlays.begin(), config.byte_overlays.end(),
                       [p](const ByteOverlay& o) { return covers(o.offset, o.bytes.size(), p); });
      // The first uncovered position ends the prefix; everything from here on comes from the
      // reader.
      if (overlay == config.byte_overlays.end()) break;
      piece.end = clipped_end(overlay->offset, overlay->bytes.size(), end) - position;
      piece.overlay = &overlay->bytes;
      // For an overlay at 100 with p at 104, the first 4 overlay bytes are skipped.
      piece.overlay_skip = p - overlay->offset;
    }
    pieces_.push_back(piece);
    p = position + piece.end;
  }
  prefix_end_ = p - position;
}

bool SourceSegment::load(std::vector<SourceRange>& ranges, std::uint64_t waste_budget,
                         PatchReader read_source, void* context) {
  runs_.clear();
  // The caller's vector is reordered in place.
  std::sort(ranges.begin(), ranges.end(),
            [](const SourceRange& a, const SourceRange& b) { return a.begin < b.begin; });
  std::uint64_t waste = 0;
  for (const SourceRange& r : ranges) {
    if (!runs_.empty()) {
      SourceRun& last = runs_.back();
      // Overlapping or adjacent ranges merge at no cost.
      if (r.begin <= last.end) {
        last.end = std::max(last.end, r.end);
        continue;
      }
      const std::uint64_t gap = r.begin - last.end;
      // waste never exceeds waste_budget, so the subtraction cannot wrap. With a 100 KiB budget
      // and gaps of 60 KiB then 50 KiB, the first is closed and the second starts a new run.
      if (gap <= kMergeGap && gap <= waste_budget - waste) {
        waste += gap;
        last.end = r.end;
        continue;
      }
    }
    runs_.push_back({r.begin, r.end, 0});
  }
  std::size_t total = 0;
  for (SourceRun& run : runs_) {
    run.pool_offset = total;
    total += static_cast<std::size_t>(run.end - run.begin);
  }
  pool_.resize(total);
  for (const SourceRun& run : runs_)
    if (!fill(run.begin, run.end, pool_.data() + run.pool_offset, read_source, context)) return false;
  return true;
}

bool SourceSegment::fill(std::uint64_t begin, std::uint64_t end, std::uint8_t* dst,
                         PatchReader read_source, void* context) const {
  std::uint64_t p = begin;
  if (p < prefix_end_) {
    // This finds the first piece starting after p, and the step back gives the piece holding p.
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), p,
                               [](std::uint64_t v, const Piece& piece) { return v < piece.begin; });
    --it;   // pieces start at 0 and tile [0, prefix_end_)
    for (; p < end && p < prefix_end_; ++it) {
      const std::uint64_t n = std::min(end, it->end) - p;
      if (it->overlay)
        std::memcpy(dst, it->overlay->data() + it->overlay_skip + (p - it->begin), n);
      else
        std::memset(dst, 0, n);
      dst += n;
      p += n;
    }
  }
  if (p >= end) return true;
  const std::uint64_t n = end - p;
  // The reader's length is 32-bit, so a longer tail fails.
  if (!read_source || n > UINT32_MAX) return false;
  // Adding position_ turns the segment offset into a source offset.
  return read_source(context, position_ + p, dst, static_cast<std::uint32_t>(n));
}

}  // namespace kvl::vcdiff
