// The codetype rows: the handling of each codetype byte and its message name.
#include "codes/codetypes.h"
#include "codes/translate.h"

namespace kvl {
namespace {

// An inclusive span of codetype bytes that share one kind. A single codetype has `first` equal to
// `last`.
struct KindRange {
  std::uint8_t first;
  std::uint8_t last;
  GeckoKind kind;
};

// The odd codetype of each condition pair is the same condition on an
// address at or above 0x81000000, so 0x27/0x37 stay 32-bit and 0x2F/0x3F are
// 16-bit conditions like their even neighbours.
constexpr KindRange kKinds[] = {
    {0x00, 0x00, GeckoKind::Write8},        {0x10, 0x10, GeckoKind::Write8},
    {0x02, 0x02, GeckoKind::Write16},       {0x12, 0x12, GeckoKind::Write16},
    {0x04, 0x04, GeckoKind::Write32},       {0x14, 0x14, GeckoKind::Write32},
    {0x06, 0x06, GeckoKind::StringWrite},   {0x16, 0x16, GeckoKind::StringWrite},
    {0x20, 0x27, GeckoKind::Condition32},   {0x30, 0x37, GeckoKind::Condition32},
    {0x28, 0x2F, GeckoKind::Condition16},   {0x38, 0x3F, GeckoKind::Condition16},
    {0x40, 0x40, GeckoKind::BaseOrPointer}, {0x42, 0x42, GeckoKind::BaseOrPointer},
    {0x44, 0x44, GeckoKind::BaseOrPointer}, {0x48, 0x48, GeckoKind::BaseOrPointer},
    {0x4A, 0x4A, GeckoKind::BaseOrPointer}, {0x4C, 0x4C, GeckoKind::BaseOrPointer},
    {0x46, 0x46, GeckoKind::NextCodeAddress}, {0x4E, 0x4E, GeckoKind::NextCodeAddress},
    {0x60, 0x60, GeckoKind::Repeat},        {0x70, 0x70, GeckoKind::Repeat},
    {0x62, 0x62, GeckoKind::EndRepeat},     {0x72, 0x72, GeckoKind::EndRepeat},
    {0xC0, 0xC0, GeckoKind::Assembly},      {0xC2, 0xC2, GeckoKind::Assembly},
    {0xC4, 0xC4, GeckoKind::Assembly},      {0xF2, 0xF2, GeckoKind::Assembly},
    {0xE0, 0xE0, GeckoKind::Terminator},    {0xE2, 0xE2, GeckoKind::EndifElse},
    {0xF0, 0xF0, GeckoKind::Stop},
};

// One codetype byte and its message name. Only even bytes have rows, so an odd byte such as 0x21
// finds no match and is named "unknown".
struct NameRow {
  std::uint8_t codetype;
  const char16_t* name;
};

// This table is wider than kKinds. A byte such as 0x08 or 0x80 gets a name here, while
// gecko_codetype_kind reports it as Unsupported, so a message can name a codetype that is not
// handled.
constexpr NameRow kNames[] = {
    {0x02, u"16-bit write"},
    {0x04, u"32-bit write"},
    {0x06, u"string write"},
    {0x08, u"serial write"},
    {0x20, u"if equal (32-bit)"},
    {0x22, u"if not equal (32-bit)"},
    {0x24, u"if greater (32-bit)"},
    {0x26, u"if less (32-bit)"},
    {0x28, u"if equal (16-bit)"},
    {0x2A, u"if not equal (16-bit)"},
    {0x2C, u"if greater (16-bit)"},
    {0x2E, u"if less (16-bit)"},
    {0x40, u"base address load"},
    {0x42, u"base address set"},
    {0x44, u"base address store"},
    {0x46, u"base address of next code"},
    {0x48, u"pointer address load"},
    {0x4A, u"pointer address set"},
    {0x4C, u"pointer address store"},
    {0x4E, u"pointer address of next code"},
    {0x60, u"repeat set"},
    {0x62, u"repeat execute"},
    {0x64, u"return"},
    {0x66, u"goto"},
    {0x68, u"gosub"},
    {0x80, u"gecko register set"},
    {0x82, u"gecko register load"},
    {0x84, u"gecko register store"},
    {0x86, u"gecko register operate (immediate)"},
    {0x88, u"gecko register operate"},
    {0x8A, u"memory copy"},
    {0x8C, u"memory copy (pointer)"},
    {0xA0, u"gecko if equal"},
    {0xA2, u"gecko if not equal"},
    {0xA4, u"gecko if greater"},
    {0xA6, u"gecko if less"},
    {0xA8, u"counter if equal"},
    {0xAA, u"counter if not equal"},
    {0xAC, u"counter if greater"},
    {0xAE, u"counter if less"},
    {0xC0, u"insert assembly"},
    {0xC2, u"insert assembly"},
    {0xC4, u"insert assembly and link"},
    {0xC6, u"write branch"},
    {0xCC, u"switch"},
    {0xCE, u"address range check"},
    {0xE2, u"endif"},
    {0xF2, u"insert assembly (exclusive or)"},
    {0xF6, u"brainslug search"},
};

}  // namespace

// A linear scan in table order that returns the first span holding the byte. No two spans overlap,
// so row order does not change the result. For example, 0x2D falls in 0x28–0x2F and gives
// Condition16.
GeckoKind gecko_codetype_kind(std::uint8_t codetype) {
  for (const KindRange& row : kKinds)
    if (codetype >= row.first && codetype <= row.last) return row.kind;
  // This is reached for any byte outside every span, for example 0x08, 0x17 or 0x80.
  return GeckoKind::Unsupported;
}

// Only an exact byte match counts. 0xC0 and 0xC2 both give "insert assembly".
std::u16string gecko_codetype_name(std::uint8_t codetype) {
  for (const NameRow& row : kNames)
    if (row.codetype == codetype) return row.name;
  // The fallback for any byte without a row, 0x00 among them.
  return u"unknown";
}

}  // namespace kvl
