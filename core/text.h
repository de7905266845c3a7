// Wide text (UTF-16) and the conversions and small operations every unit uses.
// UTF-8 is the form at every file, pipe, clipboard and window boundary; inside,
// text is std::u16string. Nothing here fails on its input.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// Never fails: a broken sequence becomes U+FFFD.
std::u16string utf8_to_wide(std::string_view bytes);
// The same, appended to `out` (lets a hot loop reuse one buffer).
void append_utf8_to_wide(std::u16string& out, std::string_view bytes);
// The same into `out`, which has room for bytes.size() units; returns the
// number of units written.
size_t decode_utf8(std::string_view bytes, char16_t* out);
// A lone surrogate is written in its own three-byte form.
std::string wide_to_utf8(std::u16string_view text);
// One element per scalar value or lone surrogate.
std::vector<int> to_code_points(std::u16string_view text);

// One value handed to format(); built implicitly from the argument types the
// launcher formats, so a wrong type cannot read garbage off the stack.
struct FormatArg {
  enum class Kind { Signed, Unsigned, Double, Wide, Narrow };
  Kind kind;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
  std::u16string_view w;
  std::string_view n;

  FormatArg(int v) : kind(Kind::Signed), i(v) {}
  FormatArg(long v) : kind(Kind::Signed), i(v) {}
  FormatArg(long long v) : kind(Kind::Signed), i(v) {}
  FormatArg(unsigned v) : kind(Kind::Unsigned), u(v) {}
  FormatArg(unsigned long v) : kind(Kind::Unsigned), u(v) {}
  FormatArg(unsigned long long v) : kind(Kind::Unsigned), u(v) {}
  FormatArg(double v) : kind(Kind::Double), d(v) {}
  FormatArg(const char16_t* v) : kind(Kind::Wide), w(v ? v : u"(null)") {}
  FormatArg(const std::u16string& v) : kind(Kind::Wide), w(v) {}
  FormatArg(std::u16string_view v) : kind(Kind::Wide), w(v) {}
  FormatArg(const char* v) : kind(Kind::Narrow), n(v ? v : "(null)") {}
  FormatArg(const std::string& v) : kind(Kind::Narrow), n(v) {}
  FormatArg(std::string_view v) : kind(Kind::Narrow), n(v) {}
};

// printf-style formatting of wide text ("%ls" takes wide text, "%s" UTF-8).
// Output longer than 4095 units is cut to its first 4095.
std::u16string format_args(std::u16string_view fmt, std::initializer_list<FormatArg> args);

template <typename... Args>
std::u16string format(std::u16string_view fmt, const Args&... args) {
  return format_args(fmt, {FormatArg(args)...});
}

// White space is U+0009..U+000D and U+0020.
std::u16string trim(std::u16string text);
// The same white space cut from bytes of any encoding (it is all ASCII).
std::string_view trim_bytes(std::string_view bytes);
// Empty pieces are dropped.
std::vector<std::u16string> split(std::u16string_view text, char16_t separator);
std::u16string join(const std::vector<std::u16string>& items, std::u16string_view separator);
// The value of an ASCII hexadecimal digit, -1 for any other character.
inline int hex_digit_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
inline bool is_hex_digit(char16_t c) { return hex_digit_value(c) >= 0; }

// Lowers A-Z only.
std::u16string to_lower(std::u16string text);
bool ends_with_ci(std::u16string_view text, std::u16string_view suffix);

}  // namespace kvl
