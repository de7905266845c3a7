// The five built-in game templates: per game its CMakeLists.txt and the five
// recompiler tables, kept as data in project/templates/ and embedded at build
// time. The expected main.dol digests come from the build settings.
#pragma once

#include <string>
#include <vector>

namespace kvl {

struct TemplateFile {
  std::u16string path;  // relative to the game folder, "/" separated
  std::string text;     // UTF-8 bytes, written as they are
};

struct GameTemplate {
  std::u16string folder;
  std::vector<TemplateFile> files;  // CMakeLists.txt, then recomp/hle, idle, names, patches, special_calls
};

// Built on first use; game-table order.
const std::vector<GameTemplate>& project_templates();

}  // namespace kvl
