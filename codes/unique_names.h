// Hands out code names that no earlier name in the same list has: the name
// itself, else "NAME (2)", "NAME (3)" and so on. Linear over a whole list,
// however many names repeat, because guide pages come from the network.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kvl {

class UniqueNames {
 public:
  bool contains(const std::u16string& name) const { return taken_.count(name) != 0; }
  // Marks a name as taken as it stands.
  void add(const std::u16string& name) { taken_.insert(name); }
  // The first free candidate for `base`, now taken.
  std::u16string claim(const std::u16string& base);

 private:
  std::unordered_set<std::u16string> taken_;
  // Names are only ever added, so a suffix found taken stays taken: the next
  // search for the same base may start where the last one ended.
  std::unordered_map<std::u16string, std::size_t> next_suffix_;
};

}  // namespace kvl
