#include "mods/disc_ids.h"

#include "core/text.h"

namespace kvl {

bool lists_disc(const std::vector<std::u16string>& ids, std::u16string_view disc_id) {
  const std::u16string wanted = to_lower(std::u16string(disc_id));
  for (const std::u16string& id : ids) {
    if (to_lower(id) == wanted) return true;
  }
  return false;
}

}  // namespace kvl
