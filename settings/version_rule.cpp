/*
 * Reads version texts as lists of numbers and compares them position by position. is_newer parses
 * both texts with parse_version, so anything after "-" or "+" never changes the order.
 */
#include "settings/version_rule.h"

#include <algorithm>

#include "core/text.h"
#include "kvl_build_settings.h"

namespace kvl {

std::vector<std::int32_t> parse_version(std::u16string_view text) {
  const std::size_t cut = text.find_first_of(u"-+");
  if (cut != std::u16string_view::npos) text = text.substr(0, cut);
  std::vector<std::int32_t> numbers;
  bool in_run = false;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') {
      in_run = false;
      continue;
    }
    if (!in_run) {
      numbers.push_back(0);
      in_run = true;
    }
    std::int32_t& n = numbers.back();
    // Digits stop counting past 99999, which keeps n within int32; "1234567" reads as 123456.
    if (n <= 99999) n = n * 10 + (c - u'0');
  }
  return numbers;
}

bool is_newer(std::u16string_view candidate, std::u16string_view current) {
  const std::vector<std::int32_t> a = parse_version(candidate);
  const std::vector<std::int32_t> b = parse_version(current);
  if (a.empty()) return false;
  // The shorter list is padded with zeros, so "1.2" against "1.2.0" finds no difference and
  // returns false.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::int32_t x = i < a.size() ? a[i] : 0;
    const std::int32_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::u16string own_version() { return utf8_to_wide(build::version); }

}  // namespace kvl
