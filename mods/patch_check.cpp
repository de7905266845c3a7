/*
 * Checks whether an xdelta patch fits the extracted disc by serving the decoder two byte sources:
 * the patch file, and a disc image rebuilt from disc.manifest's extents over the extracted files,
 * with zeros wherever no file lies. check_patch sorts the manifest and builds zero-range
 * candidates. It opens the decoder once per candidate and keeps the candidate whose sampled
 * windows match most. read_disc_range holds one extracted file open in ExtractedDisc between calls
 * and reopens only when the covering extent changes. The decoder is reset on return so it keeps no
 * pointers to the function's locals.
 */
#include "mods/patch_check.h"

#include "core/platform.h"
#include "core/text.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kvl {

namespace {

// Each candidate is judged by decoding this many sampled windows, not the whole patch.
constexpr int kSampledWindows = 12;

// Capped rather than wrapped: offset UINT64_MAX-4 with length 10 gives UINT64_MAX, not 5.
std::uint64_t saturated_end(std::uint64_t offset, std::uint64_t length) {
  return length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
}

// fseek takes a long, so an offset above LONG_MAX fails here instead of being truncated.
bool seek(std::FILE* file, std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(LONG_MAX) &&
         std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

// Leaves the file at its end; a failure reads as length 0, which makes every later read of that
// file fail.
std::uint64_t length_of(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(file);
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// The extent that holds pos: the last one that starts at or before it, or an
// earlier one at the same offset (a zero-length file shares its offset with
// the file that follows it and must not hide that file's bytes).
std::int64_t covering_extent(const std::vector<DiscExtent>& extents, std::uint64_t pos,
                             std::size_t& next) {
  // upper_bound yields the first extent starting after pos, so it-1 is the last one starting at or
  // before it; if pos lies before every extent the loop never runs and next is 0.
  const auto it = std::upper_bound(extents.begin(), extents.end(), pos,
                                   [](std::uint64_t v, const DiscExtent& e) { return v < e.disc_offset; });
  next = static_cast<std::size_t>(it - extents.begin());
  for (auto e = it; e != extents.begin();) {
    --e;
    if (e->disc_offset != (it - 1)->disc_offset) break;
    // Cannot underflow, since e starts at or before pos.
    if (pos - e->disc_offset < e->length) return e - extents.begin();
  }
  return -1;
}

}  // namespace

bool read_file_range(void* context, std::uint64_t offset, std::uint8_t* buffer,
                     std::uint32_t length) {
  auto* delta = static_cast<DeltaFile*>(context);
  // A read starting at or past the patch's end fails, but one running over its end is zero-filled:
  // size 100, offset 90, length 16 reads 10 bytes and zeroes 6.
  if (!delta || !delta->file || offset >= delta->size || !seek(delta->file.get(), offset))
    return false;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, delta->size - offset));
  if (std::fread(buffer, 1, n, delta->file.get()) != n) return false;
  std::memset(buffer + n, 0, length - n);
  return true;
}

bool read_disc_range(void* context, std::uint64_t offset, std::uint8_t* buffer,
                     std::uint32_t length) {
  auto* disc = static_cast<ExtractedDisc*>(context);
  if (!disc) return false;
  std::uint64_t pos = offset;
  std::uint32_t left = length;
  // The request is split into pieces, each lying wholly in one extent or one gap.
  while (left > 0) {
    std::size_t next = 0;
    const std::int64_t index = covering_extent(disc->extents, pos, next);
    // A gap between files reads as zeros up to the next extent's start or the image end; a gap at
    // or beyond the image end fails.
    if (index < 0) {
      if (pos >= disc->image_size) return false;
      const std::uint64_t stop =
          next < disc->extents.size() ? disc->extents[next].disc_offset : disc->image_size;
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, stop - pos));
      std::memset(buffer, 0, n);
      buffer += n;
      pos += n;
      left -= n;
      continue;
    }
    const DiscExtent& extent = disc->extents[static_cast<std::size_t>(index)];
    // open_index is set before the open, so a failed open is remembered and the next read of this
    // extent fails at once in the branch below.
    if (disc->open_index != index) {
      disc->file.reset();
      disc->file_length = 0;
      disc->open_index = index;
      if (static_cast<std::size_t>(index) >= disc->files.size()) return false;
      disc->file.reset(open_for_reading(disc->files[static_cast<std::size_t>(index)]));
      if (!disc->file) return false;
      disc->file_length = length_of(disc->file.get());
    } else if (!disc->file) {
      return false;
    }
    const std::uint64_t inside = pos - extent.disc_offset;
    // Guards the sum below against wrapping.
    if (extent.file_offset > UINT64_MAX - inside) return false;
    const std::uint64_t file_pos = inside + extent.file_offset;
    // A piece starting past the real file's end fails; one that only runs over it is zero-filled
    // after the fread.
    if (file_pos >= disc->file_length || !seek(disc->file.get(), file_pos)) return false;
    // Bounded by what is left of this extent, so the next pass finds the following extent or gap.
    const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, extent.length - inside));
    const std::size_t have =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece, disc->file_length - file_pos));
    if (std::fread(buffer, 1, have, disc->file.get()) != have) return false;
    std::memset(buffer + have, 0, piece - have);
    buffer += piece;
    pos += piece;
    left -= piece;
  }
  return true;
}

std::vector<std::vector<ZeroRange>> zero_range_candidates(const std::vector<DiscExtent>& sorted,
                                                          std::uint64_t image_size) {
  // Candidate 0 is always the empty set: no ranges forced to zero.
  std::vector<std::vector<ZeroRange>> candidates(1);
  std::vector<ZeroRange> padding;
  for (const DiscExtent& e : sorted)
    if (to_lower(e.path).find(u"padding") != std::u16string::npos)
      padding.push_back({e.disc_offset, e.length});
  if (!padding.empty()) candidates.push_back(std::move(padding));

  std::vector<ZeroRange> gaps;
  std::uint64_t pos = 0;
  for (const DiscExtent& e : sorted) {
    if (e.disc_offset > pos) gaps.push_back({pos, e.disc_offset - pos});
    // max keeps pos at the furthest end seen, so a short extent inside a longer one opens no false
    // gap.
    pos = std::max(pos, saturated_end(e.disc_offset, e.length));
  }
  if (pos < image_size) gaps.push_back({pos, image_size - pos});
  if (!gaps.empty()) candidates.push_back(std::move(gaps));
  return candidates;
}

PatchFit check_patch(const std::filesystem::path& patch, const std::filesystem::path& disc_dir) {
  PatchFit fit;
  std::u16string no_extents_reason;
  DiscManifest manifest;
  const std::u16string text = read_file(disc_dir / "disc.manifest");
  // An empty read of the manifest is taken as a disc not yet extracted.
  if (text.empty()) {
    no_extents_reason = u"The disc has not been extracted yet.";
  } else {
    manifest = parse_disc_manifest(text);
    // Ties put the shorter extent first, so the longer one is found for a
    // position both start at.
    std::stable_sort(manifest.extents.begin(), manifest.extents.end(),
                     [](const DiscExtent& a, const DiscExtent& b) {
                       return a.disc_offset != b.disc_offset ? a.disc_offset < b.disc_offset
                                                             : a.length < b.length;
                     });
    if (manifest.extents.empty()) {
      no_extents_reason = u"The disc manifest lists no files.";
    } else if (manifest.image_size == 0) {
      // Without a recorded size, the image is taken to end where the last sorted extent ends.
      const DiscExtent& last = manifest.extents.back();
      manifest.image_size = saturated_end(last.disc_offset, last.length);
    }
  }

  DeltaFile delta;
  delta.file.reset(open_for_reading(patch));
  if (!delta.file) {
    fit.message = u"That file could not be read.";
    return fit;
  }
  delta.size = length_of(delta.file.get());
  // The patch is opened first, so an unreadable file is reported ahead of a missing manifest.
  if (manifest.extents.empty()) {
    fit.message = no_extents_reason;
    return fit;
  }

  const auto candidates = zero_range_candidates(manifest.extents, manifest.image_size);
  ExtractedDisc disc;
  disc.image_size = manifest.image_size;
  // Zero-length files hold no bytes; leaving them out keeps them from
  // shadowing a file at the same offset.
  for (DiscExtent& e : manifest.extents) {
    if (e.length == 0) continue;
    disc.files.push_back(disc_dir / to_path(e.path));
    disc.extents.push_back(std::move(e));
  }

  PatchConfig config;
  config.delta = patch.string();
  PatchCallbacks callbacks;
  callbacks.read_delta = read_file_range;
  callbacks.delta_context = &delta;
  callbacks.read_source = read_disc_range;
  callbacks.source_context = &disc;

  // The decoder must not keep pointers to this call's files once it returns.
  struct Release {
    ~Release() { open_vcdiff(PatchConfig{}, PatchCallbacks{}); }
  } release;

  bool kept = false;
  PatchSample best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    config.zero_ranges = candidates[i];
    if (!open_vcdiff(config, callbacks)) {
      // Only the first candidate's failure rejects the file; others that fail to open are skipped.
      if (i == 0) {
        fit.message = vcdiff_needs_secondary_decompression()
                          ? u"This patch uses secondary compression, which the launcher cannot "
                            u"read. Make it with xdelta3 -S none."
                          : u"That file is not an xdelta patch the game can read.";
        return fit;
      }
      continue;
    }
    const PatchSample sample = sample_windows(kSampledWindows);
    // Strictly greater: on a tie the earlier candidate, the one with fewer forced zeros, stays.
    if (!kept || sample.matched > best.matched) {
      kept = true;
      best = sample;
      fit.zero_ranges = candidates[i];
    }
  }
  if (!kept) {
    fit.message = u"That file is not an xdelta patch the game can read.";
    return fit;
  }
  fit.ok = true;
  fit.windows = best.windows;
  fit.decoded = best.decoded;
  fit.matched = best.matched;
  // fit.ok stays true here; the message tells the caller nothing matched.
  if (fit.decoded == 0) fit.message = u"The patch decodes against no part of this disc.";
  return fit;
}

}  // namespace kvl
