/*
 * Builds the RFC 3284 default instruction code table at compile time and hands it out by
 * reference. The static_asserts pin the index where each group of entries starts or ends, so a
 * miscounted loop fails the build.
 */
#include "mods/vcdiff_code_table.h"

namespace kvl::vcdiff {

namespace {

// The table as RFC 3284 lays it out, entry by entry, with its near cache of 4
// and same cache of 3 (address modes 0 to 8).
constexpr CodeTable make_default_table() {
  CodeTable table{};
  int i = 0;
  // Index 0 is RUN and index 1 is ADD, both with size 0, so their sizes follow in the instruction
  // section.
  table[i++].first = {kRun, 0, 0};
  table[i++].first = {kAdd, 0, 0};
  for (int size = 1; size <= 17; ++size) table[i++].first = {kAdd, std::uint8_t(size), 0};
  // Each mode takes 16 entries: COPY with size 0, then sizes 4 to 18. The 9 modes fill indices 19
  // to 162.
  for (int mode = 0; mode <= 8; ++mode) {
    table[i++].first = {kCopy, 0, std::uint8_t(mode)};
    for (int size = 4; size <= 18; ++size)
      table[i++].first = {kCopy, std::uint8_t(size), std::uint8_t(mode)};
  }
  // Here 6 modes × 4 add sizes × 3 copy sizes give 72 paired entries, at indices 163 to 234.
  for (int mode = 0; mode <= 5; ++mode)
    for (int add = 1; add <= 4; ++add)
      for (int copy = 4; copy <= 6; ++copy)
        table[i++] = {{kAdd, std::uint8_t(add), 0}, {kCopy, std::uint8_t(copy), std::uint8_t(mode)}};
  // The last three modes pair ADD 1–4 only with COPY 4. These 12 entries sit at indices 235 to
  // 246.
  for (int mode = 6; mode <= 8; ++mode)
    for (int add = 1; add <= 4; ++add)
      table[i++] = {{kAdd, std::uint8_t(add), 0}, {kCopy, 4, std::uint8_t(mode)}};
  // The 9 entries at 247 to 255 bring the count to exactly 256.
  for (int mode = 0; mode <= 8; ++mode)
    table[i++] = {{kCopy, 4, std::uint8_t(mode)}, {kAdd, 1, 0}};
  return table;
}

constexpr CodeTable kDefaultTable = make_default_table();

static_assert(kDefaultTable[0].first.type == kRun);
static_assert(kDefaultTable[18].first.type == kAdd && kDefaultTable[18].first.size == 17);
static_assert(kDefaultTable[19].first.type == kCopy && kDefaultTable[19].first.size == 0);
static_assert(kDefaultTable[162].first.mode == 8 && kDefaultTable[162].first.size == 18);
static_assert(kDefaultTable[163].first.size == 1 && kDefaultTable[163].second.size == 4);
static_assert(kDefaultTable[247].first.type == kCopy && kDefaultTable[247].second.type == kAdd);
static_assert(kDefaultTable[255].first.mode == 8 && kDefaultTable[255].second.size == 1);

}  // namespace

const CodeTable& default_code_table() { return kDefaultTable; }

}  // namespace kvl::vcdiff
