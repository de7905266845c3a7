/*
 * Holds the text rules that the code readers share: unifying line ends, cleaning a code name, and
 * trimming blanks as a view. clean_code_name returns a fresh string from append_clean_code_name,
 * which trims with trim_view, turns control characters into blanks and then trims the blanks this
 * makes.
 */
#include "codes/code_text.h"

#include "core/text.h"

namespace kvl {

std::u16string unify_line_ends(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r') {
      out.push_back(text[i]);
    } else {
      out.push_back(u'\n');
      // A CR followed by LF is consumed as one line end, so "a\r\nb" and "a\rb" both give "a\nb".
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    }
  }
  return out;
}

std::u16string clean_code_name(std::u16string_view name) {
  std::u16string out;
  append_clean_code_name(out, name);
  return out;
}

void append_clean_code_name(std::u16string& out, std::u16string_view name) {
  // Blanks at the ends go first; a control character, now a blank, may
  // make more of them.
  const std::size_t at = out.size();
  out += trim_view(name);
  for (std::size_t i = at; i < out.size(); ++i) {
    if (out[i] < 0x20 || (out[i] >= 0x7F && out[i] <= 0x9F)) out[i] = u' ';
  }
  std::size_t end = out.size();
  while (end > at && out[end - 1] == u' ') --end;
  std::size_t begin = at;
  while (begin < end && out[begin] == u' ') ++begin;
  // The tail is cut first so that `begin`, an offset from the front, still points at the same
  // character for the second erase.
  out.erase(end);
  out.erase(at, begin - at);
}

std::u16string_view trim_view(std::u16string_view text) {
  // Tab, LF, VT, FF, CR and space.
  auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  std::size_t end = text.size();
  while (end > 0 && blank(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && blank(text[begin])) ++begin;
  return text.substr(begin, end - begin);
}

}  // namespace kvl
