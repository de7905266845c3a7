// The instruction code table of RFC 3284 (section 5.6): 256 entries of two
// half-instructions each. Deltas that bring their own table are refused, so
// this default is the only table the decoder knows.
#pragma once

#include <array>
#include <cstdint>

namespace kvl::vcdiff {

enum InstructionType : std::uint8_t { kNoop = 0, kAdd = 1, kRun = 2, kCopy = 3 };

struct HalfInstruction {
  std::uint8_t type = kNoop;
  std::uint8_t size = 0;   // 0: the size follows in the instruction section
  std::uint8_t mode = 0;   // COPY address mode, 0 to 8
};

struct CodeEntry {
  HalfInstruction first;
  HalfInstruction second;
};

using CodeTable = std::array<CodeEntry, 256>;

const CodeTable& default_code_table();

}  // namespace kvl::vcdiff
