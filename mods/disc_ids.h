// The disc IDs a mod or a catalog entry names, and whether a given disc is
// among them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// Disc IDs compare ignoring the case of A-Z.
bool lists_disc(const std::vector<std::u16string>& ids, std::u16string_view disc_id);

}  // namespace kvl
