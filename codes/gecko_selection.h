// The Codes page's list state: the codes listed for the disc, the names
// switched on and saved for the game (applied), and the names switched on in
// the panel (edited). Clicking a row changes only the edited names; Apply
// commits them. Names are compared whole and case-sensitively.
#pragma once

#include "codes/code_lists.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

struct GeckoSelection {
  std::vector<GeckoCode> codes;
  std::vector<std::u16string> applied;
  std::vector<std::u16string> edited;  // in the order they were switched on

  void clear();
  void revert();  // edited = applied
  void commit();  // applied = edited
  // Switches a runnable code's name on or off; false when nothing changed.
  bool toggle(const std::u16string& name);
  bool is_on(const std::u16string& name) const;
};

std::uint64_t clamp_to_code_count(const GeckoSelection& selection, std::uint64_t count);

}  // namespace kvl
