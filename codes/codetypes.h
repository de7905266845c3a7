// The Gecko codetype table: how the translator handles each codetype byte and
// the name it gives it in messages (gecko_codetype_name, translate.h). The rows themselves live in
// codetype_table.cpp as data.
#pragma once

#include <cstdint>

namespace kvl {

enum class GeckoKind : std::uint8_t {
  Unsupported,
  Write8,
  Write16,
  Write32,
  StringWrite,
  Condition32,
  Condition16,
  BaseOrPointer,
  NextCodeAddress,
  Repeat,
  EndRepeat,
  Assembly,
  Terminator,
  EndifElse,
  Stop,
};

GeckoKind gecko_codetype_kind(std::uint8_t codetype);

}  // namespace kvl
