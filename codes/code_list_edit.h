// Adding codes to the player's own code list by editing the file's bytes:
// a code whose name the list already holds has only its code lines
// replaced, new codes go at the end, and every other line and byte (notes,
// codes switched off with "#", blank lines, text that is not UTF-8, the
// file's line ends) stays as the player left it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codes/code_lists.h"

namespace kvl {

// The names of the file's codes as the list reader gives them.
std::vector<std::u16string> code_list_names(std::string_view file);

struct CodeListEdit {
  std::string bytes;                     // the file to write
  std::vector<std::u16string> replaced;  // names whose code lines were replaced
};

// `file` is the list's bytes (empty when there is none); `codes` carry the
// names they are to be listed under, distinct among themselves.
CodeListEdit add_codes_to_list(std::string_view file, const std::vector<GeckoCode>& codes);

}  // namespace kvl
