// Every codetype with random fields: every line the translator writes must be
// one of the runtime's operation forms, within 511 characters, every baked
// write must have its write32 line, a code it calls skipped must be empty, and
// assessing the code must count what the translation writes.
#include "codes/translate.h"

#include "core/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>
#include <string>

namespace kvl {
namespace {

// Addresses in the translator's output are eight upper-case hex digits in the 0x80 or 0x81 range.
const std::string kAddr = "(8[01][0-9A-F]{6})";
// A decimal count with no leading zeros.
const std::string kCount = "(0|[1-9][0-9]*)";
// The closing flag of many forms: - for a plain address, p for one taken from the pointer.
const std::string kFlag = "[-p]";

struct Form {
  std::regex pattern;
  const char* name;
};

// Built once on first use. check_line's capture group numbers refer to these patterns, so if32 and
// if16 find their address in group 2, after the comparison in group 1.
const std::vector<Form>& forms() {
  static const std::vector<Form> all = {
      {std::regex("^write8 " + kAddr + " [0-9A-F]{2} " + kCount + " " + kFlag + "$"), "write8"},
      {std::regex("^write16 " + kAddr + " [0-9A-F]{4} " + kCount + " " + kFlag + "$"), "write16"},
      {std::regex("^write32 " + kAddr + " [0-9A-F]{8} 1 " + kFlag + "$"), "write32"},
      {std::regex("^string " + kAddr + " " + kCount + " " + kFlag + " ([0-9A-F]*)$"), "string"},
      {std::regex("^if (eq|ne|gt|lt) 32 " + kAddr + " [0-9A-F]{8} - " + kFlag + "$"), "if32"},
      {std::regex("^if (eq|ne|gt|lt) 16 " + kAddr + " [0-9A-F]{4} [0-9A-F]{4} " + kFlag + "$"),
       "if16"},
      {std::regex("^(else|endif|end|stop)$"), "plain"},
      {std::regex("^(base|ptr)(load|set|store) (set|add|setoff|addoff) [0-9A-F]{8}$"), "address"},
      {std::regex("^repeat " + kCount + " " + kCount + "$"), "repeat"},
      {std::regex("^endrepeat " + kCount + "$"), "endrepeat"},
  };
  return all;
}

// Checks one line; empty result when it fits its form and the form's limits.
std::string check_line(const std::string& line) {
  if (line.size() > 511) return "longer than 511 characters";
  for (const Form& form : forms()) {
    std::smatch m;
    if (!std::regex_match(line, m, form.pattern)) continue;
    const std::string name = form.name;
    // Reads capture group i as a hex number for the alignment checks.
    auto addr = [&](int i) { return std::stoul(m[i].str(), nullptr, 16); };
    // In write8 and write16, group 1 is the address and group 2 the fill count, which must be 1 to
    // 4096.
    if (name == "write8" || name == "write16") {
      unsigned long count = std::stoul(m[2].str());
      if (count < 1 || count > 4096) return "fill count out of range";
      if (name == "write16" && (addr(1) & 1)) return "odd write16 address";
    }
    if (name == "write32" && (addr(1) & 3)) return "unaligned write32";
    // The count is in bytes and each byte is two hex digits, so count 3 needs six digits, such as
    // 112233.
    if (name == "string" && std::stoul(m[2].str()) * 2 != m[3].str().size())
      return "string count does not match its bytes";
    if (name == "if32" && (addr(2) & 3)) return "unaligned 32-bit condition";
    if (name == "if16" && (addr(2) & 1)) return "odd 16-bit condition";
    // The first repeat field is the block number, at most 15, and the second is the count, at most
    // 65535; repeat 2 5 passes.
    if (name == "repeat" && (std::stoul(m[1].str()) > 15 || std::stoul(m[2].str()) > 65535))
      return "repeat field out of range";
    if (name == "endrepeat" && std::stoul(m[1].str()) > 15) return "block out of range";
    return "";
  }
  // Reached only when no pattern matches the whole line.
  return "matches no operation form";
}

// Eight upper-case hex digits; the ninth byte holds snprintf's terminating NUL.
std::string hex_word(std::uint32_t w) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", w);
  return buf;
}

TEST(GeckoTranslate, SweepOfAllCodetypes) {
  // A fixed seed makes every run build the same 10240 codes: 256 codetypes times 40 trials.
  std::mt19937 rng(20261214);
  auto word = [&] { return static_cast<std::uint32_t>(rng()); };
  for (unsigned ct = 0; ct < 256; ++ct) {
    for (int trial = 0; trial < 40; ++trial) {
      std::string text;
      // The codetype fills the top byte, so ct 0x42 with random bits 0xABCDEF gives 0x42ABCDEF.
      std::uint32_t w0 = (ct << 24) | (word() & 0x00FFFFFF);
      std::uint32_t w1 = word();
      // Small counts for the codetypes that read data lines, sometimes huge ones.
      if (trial % 3 == 0) w1 &= (trial % 2) ? 0x3FF : 0x1F;
      // The mask clears bit 12 and the low four bits, so 0x42001001 becomes 0x42000000.
      if (trial % 4 == 1) w0 &= 0xFFFFEFF0;  // no register fields
      text += hex_word(w0) + " " + hex_word(w1) + "\n";
      // Zero to 39 data lines follow, about half of them forced into codetype 0x04 writes.
      const int extra = static_cast<int>(rng() % 40);
      for (int i = 0; i < extra; ++i) {
        std::uint32_t a = word();
        if (rng() % 2) a = (a & 0x00FFFFFF) | (0x04u << 24);  // plenty of plain writes
        text += hex_word(a) + " " + hex_word(word()) + "\n";
      }
      SCOPED_TRACE(text);
      GeckoProgram program = translate_gecko(utf8_to_wide(text), u"N");

      std::istringstream lines(program.ops);
      std::string line;
      while (std::getline(lines, line)) ASSERT_EQ(check_line(line), "") << line;
      // Every op line, the last one included, ends in a newline, so counting newlines counts ops.
      ASSERT_TRUE(program.ops.empty() || program.ops.back() == '\n');
      // Each baked write must appear verbatim as an unconditional write32 with the - flag.
      for (const BakedWrite& w : program.baked)
        ASSERT_NE(program.ops.find("write32 " + hex_word(w.address) + " " + hex_word(w.value) +
                                   " 1 -\n"),
                  std::string::npos);
      // A warning that skips the code voids it, so neither ops nor baked writes may remain.
      for (const std::u16string& warning : program.warnings)
        if (warning.ends_with(u"the code is skipped")) {
          ASSERT_TRUE(program.ops.empty());
          ASSERT_TRUE(program.baked.empty());
        }
      // A listed code's row shows what the translation writes.
      const GeckoAssessment assessed = assess_gecko(utf8_to_wide(text), u"N");
      ASSERT_EQ(assessed.op_count, static_cast<std::uint64_t>(std::count(program.ops.begin(), program.ops.end(), '\n')));
      // assess_gecko must agree with the translation: one op per line, runnable when anything is
      // written, and the first warning as its problem.
      ASSERT_EQ(assessed.runnable, !program.ops.empty() || !program.baked.empty());
      ASSERT_EQ(assessed.problem, program.warnings.empty() ? std::u16string() : program.warnings.front());
    }
  }
}

}  // namespace
}  // namespace kvl
