// libFuzzer target for the JSON reader, fed the way the launcher feeds it:
// downloaded bytes decoded as UTF-8. Beyond "no crash, no hang, no sanitizer
// report" it checks what the callers rely on: success and error agree, the
// position stays inside the text, an error names a character inside or just
// past it, and a tree that was read writes back to JSON that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/json.h"
#include "core/text.h"
#include "fuzz/json_compact.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The number at the end of "<message> at character <n>".
std::size_t error_character(const std::u16string& error) {
  const std::u16string marker = u" at character ";
  const std::size_t at = error.rfind(marker);
  check(at != std::u16string::npos && at > 0);
  std::size_t n = 0;
  const std::size_t digits = at + marker.size();
  check(digits < error.size());
  for (std::size_t i = digits; i < error.size(); ++i) {
    check(error[i] >= u'0' && error[i] <= u'9');
    n = n * 10 + std::size_t(error[i] - u'0');
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text =
      kvl::utf8_to_wide(std::string_view(reinterpret_cast<const char*>(data), size));
  kvl::JsonReader reader(text);
  kvl::JsonValue value;
  const bool ok = reader.parse_value(value, 0);
  check(reader.position() <= text.size());
  check(ok == reader.error().empty());
  if (!ok) {
    const std::size_t n = error_character(reader.error());
    check(n >= 1 && n <= text.size() + 1);
    return 0;
  }
  const std::string written = kvl::json_compact::text(value);
  const std::u16string again = kvl::utf8_to_wide(written);
  kvl::JsonReader second(again);
  kvl::JsonValue copy;
  check(second.parse_value(copy, 0));
  check(second.position() == again.size());
  check(kvl::json_compact::text(copy) == written);
  return 0;
}
