/*
 * Holds the page's listed codes and two name lists: toggle and is_on work on edited only, commit
 * copies edited into applied and revert copies applied back, so Apply and a cancel are plain
 * assignments. Every lookup is a linear scan by exact name.
 */
#include "codes/gecko_selection.h"

#include <algorithm>

namespace kvl {

void GeckoSelection::clear() {
  codes.clear();
  applied.clear();
  edited.clear();
}

void GeckoSelection::revert() { edited = applied; }

void GeckoSelection::commit() { applied = edited; }

bool GeckoSelection::toggle(const std::u16string& name) {
  auto code = std::find_if(codes.begin(), codes.end(),
                           [&](const GeckoCode& c) { return c.name == name; });
  // A code that cannot run is neither switched on nor off.
  if (code == codes.end() || !code->runnable) return false;
  // Erasing keeps the others' order; a name switched on goes last.
  auto on = std::find(edited.begin(), edited.end(), name);
  if (on != edited.end())
    edited.erase(on);
  else
    edited.push_back(name);
  return true;
}

bool GeckoSelection::is_on(const std::u16string& name) const {
  return std::find(edited.begin(), edited.end(), name) != edited.end();
}

std::uint64_t clamp_to_code_count(const GeckoSelection& selection, std::uint64_t count) {
  return std::min<std::uint64_t>(count, selection.codes.size());
}

}  // namespace kvl
