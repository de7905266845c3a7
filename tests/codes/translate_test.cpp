// Code text to operation lines, baked writes and warnings. Rows marked
// `mended` are where a code now runs the way the Gecko code handler runs it.
#include "codes/translate.h"

#include "core/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kvl {
namespace {

// One table case: the code text, and the exact op lines, baked writes and warnings translate_gecko
// must return for a code named N.
struct Row {
  const char* label;
  std::u16string text;
  std::string ops;
  std::vector<BakedWrite> baked;
  std::vector<std::u16string> warnings;
  // Only adds " (mended)" to the trace label; the checks are the same either way.
  bool mended = false;
};

// The warning for the C200E51C assembly line, shared by two rows that both begin with that line.
const std::u16string kAsmWarning =
    u"N: insert assembly (0xC200E51C) needs a PowerPC core to run, which a recompiled game does "
    u"not have at run time; the code is skipped";

// Builds count endif lines, each ending in a newline, for the endif-count rows.
std::string endifs(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "endif\n";
  return out;
}

// The address is the first word's low 24 bits plus 0x80000000, or plus 0x81000000 when the
// codetype's low bit is set, so 21001000 tests 81001000. In 02223258 0017FFFF the value's upper
// half is the count minus one, 0x17 + 1 = 24, while 1017FFFF asks for 0x1017 + 1 = 4120, over
// 4096. E2000001 12345678 sets base 12340000 and pointer 56780000. 2F001000 FF000001 compares 0001
// under mask FF00. A condition at odd 20001005 first closes one condition, then tests 80001004.
std::vector<Row> rows() {
  return {
      {"empty text", u"", "", {}, {}},
      {"comments and titles only", u"# note\n\"quoted\n$Name\n* star\nInfinite Time\n", "", {}, {}},
      {"plain 32-bit write is baked", u"040374B8 60000000",
       "write32 800374B8 60000000 1 -\n", {{0x800374B8, 0x60000000}}, {}},
      {"blank lines and carriage returns", u"\r\n  040374B8 60000000\r\n\r\n",
       "write32 800374B8 60000000 1 -\n", {{0x800374B8, 0x60000000}}, {}},
      {"a lone CR ends a line", u"040374B8 60000000\r040374BC 00000001\r",
       "write32 800374B8 60000000 1 -\nwrite32 800374BC 00000001 1 -\n",
       {{0x800374B8, 0x60000000}, {0x800374BC, 0x00000001}}, {}, true},
      {"write inside a condition is not baked", u"20001000 00000001\n040374B8 60000000",
       "if eq 32 80001000 00000001 - -\nwrite32 800374B8 60000000 1 -\n", {}, {}},
      {"write after the closing endif is baked again",
       u"20001000 00000001\nE2000001 00000000\n040374B8 60000000",
       "if eq 32 80001000 00000001 - -\nendif\nwrite32 800374B8 60000000 1 -\n",
       {{0x800374B8, 0x60000000}}, {}},
      {"pointer write ends in p and is never baked", u"140374B8 60000000",
       "write32 800374B8 60000000 1 p\n", {}, {}},
      {"0x prefix on the first word", u"0x04001000 00000001", "write32 80001000 00000001 1 -\n",
       {{0x80001000, 1}}, {}},
      {"codetype 0x05 is refused", u"05001234 00000001", "", {},
       {u"N: codetype 0x05 (unknown) at 0x05001234 is not supported; the code is skipped"}},
      {"codetype 0x21 conditions the 0x81 range", u"21001000 00000005",
       "if eq 32 81001000 00000005 - -\n", {}, {}},
      {"16-bit write at an odd address", u"02001001 0000FFFF", "", {},
       {u"N: a 2-byte write at 0x80001001 is not aligned; the code is skipped"}},
      {"32-bit write off a multiple of 4", u"04001002 00000000", "", {},
       {u"N: a 4-byte write at 0x80001002 is not aligned; the code is skipped"}},
      {"16-bit fill", u"02223258 0017FFFF", "write16 80223258 FFFF 24 -\n", {}, {}},
      {"fill count past 12 bits is refused", u"02223258 1017FFFF", "", {},
       {u"N: a 2-byte write at 0x80223258 is repeated 4120 times, more than the 4096 this game "
        u"can run; the code is skipped"},
       true},
      {"8-bit fill of 4096", u"00001000 0FFF0012", "write8 80001000 12 4096 -\n", {}, {}},
      {"8-bit fill of 4097 is refused", u"00001000 10000012", "", {},
       {u"N: a 1-byte write at 0x80001000 is repeated 4097 times, more than the 4096 this game "
        u"can run; the code is skipped"},
       true},
      {"string write keeps its byte count", u"06001000 00000003\n11223344 55667788",
       "string 80001000 3 - 112233\n", {}, {}},
      {"string write without its data", u"06001000 00000003", "string 80001000 0 - \n", {},
       {u"N: a string write at 0x80001000 says 3 bytes but the code ends before them"}},
      {"plain terminator", u"E0000000 00000000", "end\n", {}, {}},
      {"common terminator restores base and pointer", u"E0000000 80008000",
       "end\nbaseset set 80000000\nptrset set 80000000\n", {}, {}, true},
      {"else with no count is only an else", u"E2100000 00000000", "else\n", {}, {}, true},
      {"endif count 15", u"E200000F 00000000", endifs(15), {}, {}},
      {"endif count 16 fits the five-bit field", u"E2000010 00000000",
       endifs(16), {}, {}, true},
      {"endif count field past five bits counts none", u"E2000020 00000000", "", {}, {}, true},
      {"endifs close before the else",
       u"20001000 00000001\n20001004 00000002\nE2100001 00000000",
       "if eq 32 80001000 00000001 - -\nif eq 32 80001004 00000002 - -\nendif\nelse\n", {}, {},
       true},
      {"endif second word sets base and pointer", u"E2000001 12345678",
       "endif\nbaseset set 12340000\nptrset set 56780000\n", {}, {}, true},
      {"odd condition address closes one condition first",
       u"20001000 00000001\n20001005 00000002",
       "if eq 32 80001000 00000001 - -\nendif\nif eq 32 80001004 00000002 - -\n", {}, {}, true},
      {"0x27 is a 32-bit less-than", u"27001000 00000001", "if lt 32 81001000 00000001 - -\n",
       {}, {}, true},
      {"0x2F is a 16-bit less-than", u"2F001000 FF000001", "if lt 16 81001000 0001 FF00 -\n", {},
       {}, true},
      {"0x37 and 0x3F carry the pointer flag", u"37001000 00000001\n3F001002 00000003",
       "if lt 32 81001000 00000001 - p\nif lt 16 81001002 0003 0000 p\n", {}, {}, true},
      {"32-bit condition off a multiple of 4 is refused",
       u"22001002 00000001\n04001000 00000001\nE2000001 00000000", "", {},
       {u"N: a 32-bit condition at 0x80001002 is not aligned; the code is skipped"}, true},
      {"16-bit condition without a mask", u"28001000 00000005", "if eq 16 80001000 0005 0000 -\n",
       {}, {}},
      {"assembly refuses the whole code",
       u"C200E51C 00000002\n7C000000 00000000\n7C000000 00000000\n040374B8 60000000", "", {},
       {kAsmWarning}, true},
      {"assembly longer than the code", u"C200E51C 00000009\n04001000 00000001", "", {},
       {kAsmWarning}},
      {"0xF2 is named like its own kind", u"F2001000 00000000", "", {},
       {u"N: insert assembly (exclusive or) (0xF2001000) needs a PowerPC core to run, which a "
        u"recompiled game does not have at run time; the code is skipped"}},
      {"address with no value counts comment lines", u"# c\n* d\n04001000", "", {},
       {u"N: line 3 has an address with no value: 04001000"}},
      {"serial write is refused with its data line", u"08001000 00000001\n7C000000 00000000", "",
       {}, {u"N: codetype 0x08 (serial write) at 0x08001000 is not supported; the code is skipped"}},
      {"string write on the 0x81 range is refused with its data lines",
       u"07001000 00000009\n48000001 41000000\n05000000 00000000", "", {},
       {u"N: codetype 0x07 (unknown) at 0x07001000 is not supported; the code is skipped"}},
      {"signed first word is not a number", u"+4001000 00000001", "", {}, {}, true},
      {"signed value is not a number", u"04001000 -1", "", {},
       {u"N: line 1 has an address with no value: 04001000 -1"}, true},
      {"base and pointer modes",
       u"42000000 80001000\n4A110000 00000010\n40010000 80002000\n4C100000 80003000",
       "baseset set 80001000\nptrset addoff 00000010\nbaseload setoff 80002000\n"
       "ptrstore add 80003000\n",
       {}, {}},
      {"base code naming a register", u"42000001 80001000", "", {},
       {u"N: base address set (0x42000001) uses a gecko register, which is not supported; the "
        u"code is skipped"}},
      {"base code adding a register (bit 12)", u"42001000 80001000", "", {},
       {u"N: base address set (0x42001000) uses a gecko register, which is not supported; the "
        u"code is skipped"},
       true},
      {"base change before a write stops baking", u"42000000 80001000\n04001000 00000001",
       "baseset set 80001000\nwrite32 80001000 00000001 1 -\n", {}, {}, true},
      {"stop before a write stops baking", u"F0000000 00000000\n04001000 00000001",
       "stop\nwrite32 80001000 00000001 1 -\n", {}, {}, true},
      {"else before a write stops baking", u"E2100000 00000000\n04001000 00000001",
       "else\nwrite32 80001000 00000001 1 -\n", {}, {}, true},
      {"repeat does not stop baking", u"60000005 00000002\n04001000 00000001\n62000000 00000002",
       "repeat 2 5\nwrite32 80001000 00000001 1 -\nendrepeat 2\n", {{0x80001000, 1}}, {}},
      {"next-code address", u"46000000 00000000", "", {},
       {u"N: base address of next code (0x46000000) is not supported; the code is skipped"}},
      {"one refused line voids the code", u"04001000 00000001\n80000000 00000000", "", {},
       {u"N: codetype 0x80 (gecko register set) at 0x80000000 is not supported; the code is "
        u"skipped"},
       true},
      {"a line whose value cannot be read voids the code",
       u"040FB8E8 60000000\n040FB8EC 3A6000012\n040FB8F0 60000000", "", {},
       {u"N: line 2 has an address with no value: 040FB8EC 3A6000012"}, true},
      {"a lone address voids the code", u"04001000 00000001\n04001004", "", {},
       {u"N: line 2 has an address with no value: 04001004"}, true},
      {"assembly at the pointer address is refused with its lines",
       u"D200E51C 00000002\n91030000 540007BD\n60000000 00000000\n04001000 00000001", "", {},
       {u"N: codetype 0xD2 (unknown) at 0xD200E51C is not supported; the code is skipped"}, true},
      {"a hook at the pointer address is refused with its line",
       u"D4001000 00000001\n80030000 00000000", "", {},
       {u"N: codetype 0xD4 (unknown) at 0xD4001000 is not supported; the code is skipped"}, true},
      {"reading warnings come before translating ones",
       u"05000000 00000000\n04001000", "", {},
       {u"N: line 2 has an address with no value: 04001000",
        u"N: codetype 0x05 (unknown) at 0x05000000 is not supported; the code is skipped"}},
  };
}

// Runs every row through translate_gecko under the name N, which each expected warning begins
// with.
TEST(GeckoTranslate, Table) {
  for (const Row& row : rows()) {
    // The trace names the row, so a failed comparison points to its case.
    SCOPED_TRACE(std::string(row.label) + (row.mended ? " (mended)" : ""));
    GeckoProgram program = translate_gecko(row.text, u"N");
    EXPECT_EQ(program.ops, row.ops);
    EXPECT_EQ(program.baked, row.baked);
    EXPECT_EQ(program.warnings, row.warnings);
  }
}

// 250 bytes (0xFA) fall short of the 32 data lines' 256 bytes, so the last six data bytes are not
// part of the string.
TEST(GeckoTranslate, LongStringWriteSplitsAtConsecutiveAddresses) {
  std::u16string text = u"06001000 000000FA\n";  // 250 bytes, 32 data lines
  std::string expected_hex;
  for (int line = 0; line < 32; ++line) {
    char words[20];
    std::snprintf(words, sizeof words, "%08X %08X", 0x01010101u * line, 0xA0B0C0D0u + line);
    text += utf8_to_wide(words) + u"\n";
    // Joins the two words' sixteen digits without the space at offset 8.
    expected_hex += std::string(words, 8) + std::string(words + 9, 8);
  }
  // Keeps 500 hex digits, two per byte for the 250 bytes.
  expected_hex.resize(500);
  GeckoProgram program = translate_gecko(text, u"N");
  EXPECT_TRUE(program.warnings.empty());
  // The first op carries 244 bytes (488 digits) at 0x80001000, and the second starts 244 (0xF4)
  // bytes on, at 0x800010F4, with the remaining 6.
  const std::string first = "string 80001000 244 - " + expected_hex.substr(0, 488) + "\n";
  const std::string second = "string 800010F4 6 - " + expected_hex.substr(488) + "\n";
  EXPECT_EQ(program.ops, first + second);
  // "string 80001000 244 - " is 22 characters, and with 488 digits the line is 510, just inside
  // the 511-character limit.
  EXPECT_EQ(first.size() - 1, 510u);
}

// Names follow the codetype byte, and bytes without a listed name read unknown, as 0x00 and 0xE0
// do here.
TEST(GeckoTranslate, CodetypeNames) {
  EXPECT_EQ(gecko_codetype_name(0x00), u"unknown");
  EXPECT_EQ(gecko_codetype_name(0xE0), u"unknown");
  EXPECT_EQ(gecko_codetype_name(0xE2), u"endif");
  EXPECT_EQ(gecko_codetype_name(0x86), u"gecko register operate (immediate)");
  EXPECT_EQ(gecko_codetype_name(0xF6), u"brainslug search");
}

}  // namespace
}  // namespace kvl
