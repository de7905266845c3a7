// libFuzzer target for the Gecko code readers, fed the way the launcher feeds
// them: downloaded guide pages and pasted text decoded as UTF-8. Beyond "no
// crash, no hang, no sanitizer report" it checks what the runtime and the
// callers rely on: no operation line passes 511 printable characters, every
// baked write has its write32 line, a code called skipped emits nothing, and
// the readers give unique, non-empty names and never more text than they read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "codes/disc_codes.h"
#include "codes/guides.h"
#include "codes/translate.h"
#include "core/text.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_program(const kvl::GeckoProgram& program) {
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < program.ops.size(); ++i) {
    const char c = program.ops[i];
    if (c == '\n') {
      check(i - line_start <= 511 && i > line_start);
      line_start = i + 1;
    } else {
      check(c >= 0x20 && c < 0x7F);
    }
  }
  check(line_start == program.ops.size());
  for (const kvl::BakedWrite& w : program.baked) {
    char line[40];
    std::snprintf(line, sizeof line, "write32 %08X %08X 1 -\n", static_cast<unsigned>(w.address),
                  static_cast<unsigned>(w.value));
    check(program.ops.find(line) != std::string::npos);
  }
  for (const std::u16string& warning : program.warnings)
    if (warning.ends_with(u"the code is skipped")) check(program.ops.empty() && program.baked.empty());
}

void check_codes(const std::vector<kvl::GeckoCode>& codes, std::size_t input_size) {
  std::unordered_set<std::u16string> names;
  std::size_t text = 0;
  for (const kvl::GeckoCode& code : codes) {
    check(!code.name.empty() && names.insert(code.name).second);
    text += code.text.size();
  }
  check(text <= input_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text =
      kvl::utf8_to_wide(std::string_view(reinterpret_cast<const char*>(data), size));
  check_program(kvl::translate_gecko(text, u"N"));
  check_codes(kvl::parse_guide(text, kvl::GuideKind::Markdown), text.size());
  check_codes(kvl::parse_guide(text, kvl::GuideKind::Html), text.size());
  check(kvl::html_code_blocks(text).size() <= text.size());
  std::vector<std::u16string> warnings;
  check_codes(kvl::parse_pasted_codes(text, &warnings), text.size());
  for (const kvl::NamedCode& code : kvl::parse_code_list(text, u"Code"))
    check_program(kvl::translate_gecko(code.text, code.name));
  return 0;
}
