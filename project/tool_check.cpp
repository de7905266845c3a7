/*
 * Checks each row of the platform's tool table against the tool PATH and returns the rows in table
 * order. For each row, the file names are tried in order, and the first one that find_tool
 * resolves becomes the row's path; the path stays empty when none resolves.
 */
#include "project/tool_check.h"

#include "core/platform.h"
#include "project/tool_path.h"

namespace kvl {

namespace {

struct ToolRow {
  const char16_t* name;
  const char16_t* files[3];  // tried in order; unused places are null
  const char16_t* hint;
  bool required;
};

#ifdef _WIN32
const ToolRow kRows[] = {
    {u"cmake", {u"cmake"}, u"winget install Kitware.CMake", true},
    {u"ninja", {u"ninja"}, u"winget install Ninja-build.Ninja", true},
    {u"compiler", {u"g++", u"clang++", u"cl"}, u"install WinLibs MinGW-w64 (bundled with the release build)", true},
    {u"python", {u"python", u"python3"}, u"winget install Python.Python.3.12", true},
    {u"nodtool", {u"nodtool"},
     u"bundled with the release, or cargo install --locked nodtool (only for RVZ/WIA/GCZ images)", false},
};
#else
const ToolRow kRows[] = {
    {u"cmake", {u"cmake"}, u"sudo apt install cmake", true},
    {u"ninja", {u"ninja"}, u"sudo apt install ninja-build", true},
    {u"compiler", {u"g++", u"clang++", u"cl"}, u"sudo apt install g++ (or clang)", true},
    {u"python", {u"python", u"python3"}, u"sudo apt install python3", true},
    {u"nodtool", {u"nodtool"}, u"cargo install --locked nodtool (only for RVZ/WIA/GCZ images)", false},
};
#endif

}  // namespace

std::vector<ToolCheck> check_tools() {
  std::vector<ToolCheck> rows;
  for (const ToolRow& row : kRows) {
    ToolCheck check{row.name, {}, row.hint, row.required};
    for (const char16_t* file : row.files) {
      // Places that the row's initializer leaves out are null, so cmake, with one name, stops
      // after its first try.
      if (!file) break;
      // tool_file_name adds the system's executable suffix first; each try overwrites path, so
      // when the last try fails the path is left empty.
      check.path = path_text(find_tool(tool_file_name(file)));
      if (!check.path.empty()) break;
    }
    rows.push_back(std::move(check));
  }
  return rows;
}

}  // namespace kvl
