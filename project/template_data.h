// The files of project/templates/, embedded into the program at build time
// (project/extra.cmake generates the arrays). Paths are relative to that
// folder with "/" separators, e.g. "kazvel/recomp/hle.txt".
#pragma once

#include <cstddef>

namespace kvl {

struct EmbeddedFile {
  const char* path;
  const unsigned char* data;
  std::size_t size;
};

extern const EmbeddedFile embedded_templates[];
extern const std::size_t embedded_template_count;

}  // namespace kvl
