#include "mods/disc_ids.h"

namespace kvl {

namespace {

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

}  // namespace

// Asked for every catalog entry at every reload of the Mods page: compared
// in place, without a lowered copy of either side.
bool lists_disc(const std::vector<std::u16string>& ids, std::u16string_view disc_id) {
  for (const std::u16string& id : ids) {
    if (id.size() != disc_id.size()) continue;
    std::size_t i = 0;
    while (i < id.size() && lower(id[i]) == lower(disc_id[i])) ++i;
    if (i == id.size()) return true;
  }
  return false;
}

}  // namespace kvl
