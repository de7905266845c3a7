// Hands out code names that no earlier name in the same list has: the name
// itself, else "NAME (2)", "NAME (3)" and so on. Linear over a whole list,
// however many names repeat, because guide pages come from the network.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "codes/name_table.h"

namespace kvl {

class UniqueNames {
 public:
  bool contains(const std::u16string& name) const { return taken_.contains(name); }
  // Marks a name as taken as it stands.
  void add(const std::u16string& name) { take(name); }
  // The same for a name whose text the caller keeps alive and in place for
  // as long as this lives: no copy of it is made.
  void add_kept(std::u16string_view name) { taken_.try_emplace(name, true); }
  // Room for `count` names without the table growing.
  void reserve(std::size_t count) { taken_.reserve(count); }
  // The first free candidate for `base`, now taken.
  std::u16string claim(const std::u16string& base);

 private:
  // Keeps the name and marks it taken; false when it was already.
  bool take(const std::u16string& name);

  std::deque<std::u16string> names_;  // a deque never moves them: the table holds views
  NameTable<bool> taken_;
  // Names are only ever added, so a suffix found taken stays taken: the next
  // search for the same base may start where the last one ended.
  std::unordered_map<std::u16string, std::size_t> next_suffix_;
};

}  // namespace kvl
