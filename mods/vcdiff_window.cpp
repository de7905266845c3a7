/*
 * Decodes one VCDIFF window in two passes over the same template. The scan pass checks every size
 * and address and records which stretches of the source segment the copies read. The produce pass
 * writes the target bytes and takes segment bytes from runs that the caller has loaded for those
 * stretches. Both passes decode COPY addresses through fresh near and same caches, so they reach
 * identical addresses. A copy whose segment bytes no run covers fails the produce pass, so the
 * runs must be built from the scan's ranges.
 */
#include "mods/vcdiff_window.h"

#include "mods/vcdiff_code_table.h"

#include <algorithm>
#include <cstring>

namespace kvl::vcdiff {

namespace {

// Four recent addresses, reused round robin; COPY modes 2 to 5 add an offset to one of them.
constexpr int kNearSlots = 4;
// Three blocks of 256 slots indexed by address modulo 768; COPY modes 6 to 8 pick a block and one
// following byte picks the slot, so mode 7 with byte 5 reads same[261].
constexpr int kSameSlots = 3 * 256;

// The RFC 3284 address caches; cleared for every window.
struct AddressCache {
  std::uint64_t near[kNearSlots] = {};
  std::uint64_t same[kSameSlots] = {};
  // The slot of near that the next decoded address overwrites.
  int next_near = 0;

  // here = segment length + bytes produced so far.
  bool decode(std::uint8_t mode, std::uint64_t here, const std::uint8_t*& p,
              const std::uint8_t* end, std::uint64_t& address) {
    std::uint64_t n = 0;
    if (mode == 0) {
      if (!read_varint(p, end, address)) return false;
    } else if (mode == 1) {
      // Mode 1 counts back from here: with here 1000 and n 10 the address is 990; an n above here
      // would wrap, so it fails.
      if (!read_varint(p, end, n) || n > here) return false;
      address = here - n;
    } else if (mode < 2 + kNearSlots) {
      if (!read_varint(p, end, n)) return false;
      const std::uint64_t base = near[mode - 2];
      // A sum that would wrap past 64 bits is rejected, so a huge offset cannot land on a small
      // address.
      if (n > UINT64_MAX - base) return false;
      address = base + n;
    } else if (mode < 2 + kNearSlots + 3) {
      // The same modes read one raw byte, not a varint.
      if (p >= end) return false;
      address = same[(mode - 6) * 256 + *p++];
    } else {
      return false;
    }
    // In every mode, including absolute ones, a copy may only read the segment or bytes this
    // window has already produced.
    if (address >= here) return false;
    // Every accepted address updates both caches, so the two passes stay in step only by decoding
    // the same stream in the same order.
    near[next_near] = address;
    next_near = (next_near + 1) % kNearSlots;
    same[address % kSameSlots] = address;
    return true;
  }
};

// Finds the run that holds [begin, begin + size); copies always lie inside
// one run because the runs were merged from the copies themselves.
const SourceRun* find_run(const SourceView& view, std::uint64_t begin, std::uint64_t size,
                          std::size_t& hint) {
  // The run found last time is tried first; begin >= r.begin is tested before the subtractions, so
  // none of them underflows.
  if (hint < view.run_count) {
    const SourceRun& r = view.runs[hint];
    if (begin >= r.begin && begin - r.begin <= r.end - r.begin && size <= r.end - begin) return &r;
  }
  const SourceRun* first = view.runs;
  const SourceRun* last = view.runs + view.run_count;
  // Finds the first run starting after begin, so the one before it is the last run starting at or
  // before begin; runs must be sorted by begin. With runs [0,100) and [200,300), begin 250 and
  // size 30 step back to [200,300), and 50 <= 100 - 30 fits.
  const SourceRun* it = std::upper_bound(first, last, begin,
                                         [](std::uint64_t v, const SourceRun& r) { return v < r.begin; });
  if (it == first) return nullptr;
  --it;
  // size is compared first so that end - begin - size cannot underflow.
  if (size > it->end - it->begin || begin - it->begin > it->end - it->begin - size) return nullptr;
  hint = static_cast<std::size_t>(it - first);
  return it;
}

// With kProduce false only ranges is written; with it true, out is written and source read; the
// unused pointers are null.
template <bool kProduce>
bool run(const Sections& s, std::uint64_t source_length, std::uint64_t target_length,
         std::vector<SourceRange>* ranges, const SourceView* source, std::uint8_t* out,
         std::uint64_t& produced) {
  // "here" is source_length + produced; it must stay representable.
  if (source_length > UINT64_MAX - target_length) return false;
  const CodeTable& table = default_code_table();
  const std::uint8_t* ip = s.instructions;
  const std::uint8_t* const iend = s.instructions + s.instructions_size;
  const std::uint8_t* dp = s.data;
  const std::uint8_t* const dend = s.data + s.data_size;
  const std::uint8_t* ap = s.addresses;
  const std::uint8_t* const aend = s.addresses + s.addresses_size;
  AddressCache cache;
  std::size_t run_hint = 0;
  std::uint64_t pos = 0;

  while (ip < iend) {
    // Each instruction byte names a code table entry of up to two halves, run in order.
    const CodeEntry& entry = table[*ip++];
    for (const HalfInstruction* half : {&entry.first, &entry.second}) {
      if (half->type == kNoop) continue;
      std::uint64_t size = half->size;
      // A table size of 0 means that the size follows as a varint in the instruction section
      // itself.
      if (size == 0 && !read_varint(ip, iend, size)) return false;
      // pos never passes target_length, so this bound keeps pos + size within the window and every
      // write inside out.
      if (size > target_length - pos) return false;
      switch (half->type) {
        case kAdd:
          if (size > static_cast<std::uint64_t>(dend - dp)) return false;
          // An empty window has no output buffer at all; memcpy and memset
          // take no null pointer, even for no bytes.
          if constexpr (kProduce) {
            if (size > 0) std::memcpy(out + pos, dp, size);
          }
          dp += size;
          break;
        case kRun:
          // RUN repeats one data byte size times and consumes only that byte.
          if (dp >= dend) return false;
          if constexpr (kProduce) {
            if (size > 0) std::memset(out + pos, *dp, size);
          }
          ++dp;
          break;
        case kCopy: {
          std::uint64_t address = 0;
          // Addresses below source_length are in the segment; those above it are the window's own
          // output, offset by source_length.
          if (!cache.decode(half->mode, source_length + pos, ap, aend, address)) return false;
          if constexpr (!kProduce) {
            // Only the segment part is recorded: a 50-byte copy at 980 with a 1000-byte segment
            // records [980, 1000).
            if (size > 0 && address < source_length) {
              const std::uint64_t end = address + std::min(size, source_length - address);
              // Copies mostly run on through the source: extend the last
              // range rather than growing the list.
              if (!ranges->empty() && address >= ranges->back().begin && address <= ranges->back().end)
                ranges->back().end = std::max(ranges->back().end, end);
              else
                ranges->push_back({address, end});
            }
          } else {
            std::uint8_t* dst = out + pos;
            std::uint64_t left = size;
            // A copy that starts in the segment takes its segment part first, then continues from
            // offset 0 of the window's output.
            if (address < source_length && left > 0) {
              const std::uint64_t n = std::min(left, source_length - address);
              const SourceRun* r = find_run(*source, address, n, run_hint);
              if (!r) return false;
              std::memcpy(dst, source->pool + r->pool_offset + (address - r->begin), n);
              dst += n;
              left -= n;
              address = source_length;
            }
            if (left > 0) {
              // The copy may overlap its own output: the bytes repeat with the
              // period of the distance, so each memcpy may take everything
              // written since the copy's source start.
              const std::uint8_t* src = out + (address - source_length);
              while (left > 0) {
                // src stays fixed while dst advances, so the distance grows. With distance 1 and 5
                // bytes left, the chunks are 1, 2 and 2 bytes, and none overlaps its source. The
                // distance is never 0, because the address was checked to be below here.
                const std::uint64_t n = std::min<std::uint64_t>(left, dst - src);
                std::memcpy(dst, src, n);
                dst += n;
                left -= n;
              }
            }
          }
          break;
        }
        default:
          return false;
      }
      pos += size;
    }
  }
  // The number of bytes the instructions produced, which may be fewer than target_length.
  produced = pos;
  return true;
}

}  // namespace

bool scan_instructions(const Sections& sections, std::uint64_t source_length,
                       std::uint64_t target_length, std::vector<SourceRange>& ranges,
                       std::uint64_t& produced) {
  // ranges describe this window alone; each copy merges only with the last range, so they may be
  // unsorted and may overlap.
  ranges.clear();
  return run<false>(sections, source_length, target_length, &ranges, nullptr, nullptr, produced);
}

bool run_instructions(const Sections& sections, std::uint64_t source_length,
                      std::uint64_t target_length, const SourceView& source, std::uint8_t* out) {
  std::uint64_t produced = 0;
  // Succeeds only when the instructions fill the window exactly; a shorter stream leaves part of
  // out unwritten and fails.
  return run<true>(sections, source_length, target_length, nullptr, &source, out, produced) &&
         produced == target_length;
}

}  // namespace kvl::vcdiff
