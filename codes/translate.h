// Turns the text of one Gecko cheat code into the operation list the
// recompiled game's runtime runs once a frame, the 32-bit writes that can be
// built into the game, and plain warnings about what cannot be carried over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#if defined(__GNUC__) || defined(__clang__)
#define KVL_PRINTF_LIKE(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define KVL_PRINTF_LIKE(fmt_index, first_arg)
#endif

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

  // Formats one operation line (at most 511 characters) and appends it with "\n".
  void add_op(const char* fmt, ...) KVL_PRINTF_LIKE(2, 3);
};

// Never fails and keeps no state; `name` only labels the warnings.
GeckoProgram translate_gecko(const std::u16string& text, const std::u16string& name);
// The same with at most `max_warnings` warnings: the operations and baked
// writes are those of the full translation.
GeckoProgram translate_gecko(const std::u16string& text, const std::u16string& name, std::size_t max_warnings);

// The name of a codetype for messages; "unknown" for one the table lacks.
std::u16string gecko_codetype_name(std::uint8_t codetype);

// The longest string write one operation line carries; longer writes become
// several string operations at consecutive addresses.
inline constexpr std::size_t kMaxStringOpBytes = 244;

}  // namespace kvl
