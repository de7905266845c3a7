#include "codes/unique_names.h"

namespace kvl {
namespace {

// Built by joining rather than with format(), which cuts long results: a cut
// candidate could equal the one before it and the search would never end.
std::u16string numbered(const std::u16string& base, std::size_t n) {
  std::u16string name = base;
  name += u" (";
  for (char c : std::to_string(n)) name.push_back(static_cast<char16_t>(c));
  name += u")";
  return name;
}

}  // namespace

bool UniqueNames::take(const std::u16string& name) {
  if (taken_.contains(name)) return false;
  taken_.try_emplace(names_.emplace_back(name), true);
  return true;
}

std::u16string UniqueNames::claim(const std::u16string& base) {
  if (take(base)) return base;
  std::size_t& n = next_suffix_.try_emplace(base, 2).first->second;
  for (;; ++n) {
    std::u16string candidate = numbered(base, n);
    if (take(candidate)) {
      ++n;
      return candidate;
    }
  }
}

}  // namespace kvl
