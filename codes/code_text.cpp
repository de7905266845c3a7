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
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    }
  }
  return out;
}

std::u16string clean_code_name(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u' ';
  }
  return trim(std::move(out));
}

std::u16string_view trim_view(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  std::size_t end = text.size();
  while (end > 0 && blank(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && blank(text[begin])) ++begin;
  return text.substr(begin, end - begin);
}

}  // namespace kvl
