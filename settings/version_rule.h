// The launcher's version rule: a version text read as a list of numbers, and
// whether one version is strictly newer than another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// What stands before the first "-" or "+", each run of digits one number
// (capped: digits stop counting once a number reached 100000).
std::vector<std::int32_t> parse_version(std::u16string_view text);
// Missing positions count as 0; a candidate without numbers is never newer.
bool is_newer(std::u16string_view candidate, std::u16string_view current);

// The launcher's own version text ("--version" prints it).
std::u16string own_version();

}  // namespace kvl
