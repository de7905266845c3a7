// Whether the programs a setup or build runs are on the tool PATH: five
// fixed rows with the file found (or empty), an install hint and whether the
// build needs the tool. Only looks; installs and reports nothing.
#pragma once

#include <string>
#include <vector>

namespace kvl {

struct ToolCheck {
  std::u16string name;  // "cmake", "ninja", "compiler", "python", "nodtool"
  std::u16string path;  // empty when none of the row's files was found
  std::u16string hint;
  bool required = false;
};

// Always the five rows, in that order; reads the cached tool PATH.
std::vector<ToolCheck> check_tools();

}  // namespace kvl
