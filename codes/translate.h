// Turns the text of one Gecko cheat code into the operation list the
// recompiled game's runtime runs once a frame, the 32-bit writes that can be
// built into the game, and plain warnings about what cannot be carried over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// One write that may be built into the game: address is a multiple of 4.
struct BakedWrite {
  std::uint32_t address = 0;
  std::uint32_t value = 0;
  bool operator==(const BakedWrite&) const = default;
};

struct GeckoProgram {
  std::string ops;                      // operation lines, each ending in "\n"
  std::vector<BakedWrite> baked;        // in the order their codes stand
  std::vector<std::u16string> warnings; // reading warnings first, then translating
};

// Never fails and keeps no state; `name` only labels the warnings.
GeckoProgram translate_gecko(const std::u16string& text, const std::u16string& name);
// The same with at most `max_warnings` warnings: the operations and baked
// writes are those of the full translation.
GeckoProgram translate_gecko(const std::u16string& text, const std::u16string& name, std::size_t max_warnings);

// What a listed code's row shows of its translation: the number of operation
// lines, whether anything runs, and the first warning. The same as
// translate_gecko gives, without writing the lines: a list of many thousand
// codes is assessed whole at every reading.
struct GeckoAssessment {
  std::uint64_t op_count = 0;
  bool runnable = false;  // an operation or a baked write
  std::u16string problem; // the first warning, empty for none
};
// With `warnings`, every warning of the translation goes there, in order.
GeckoAssessment assess_gecko(const std::u16string& text, const std::u16string& name,
                             std::vector<std::u16string>* warnings = nullptr);

// Whether the translator takes `line` (one line, without its line end) as
// part of the code: a pair of words, or an address with no readable value,
// which refuses the whole code. Every other line, a blank, a comment or a
// note, it passes over wherever it stands.
bool gecko_reads_line(std::u16string_view line);

// The name of a codetype for messages; "unknown" for one the table lacks.
std::u16string gecko_codetype_name(std::uint8_t codetype);

// The longest string write one operation line carries; longer writes become
// several string operations at consecutive addresses.
inline constexpr std::size_t kMaxStringOpBytes = 244;

}  // namespace kvl
