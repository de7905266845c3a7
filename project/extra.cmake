# The game templates under project/templates/ are data kept byte for byte;
# they are turned into C++ arrays here so the launcher carries them inside
# itself. A template edit re-runs this step.
file(GLOB_RECURSE kvl_template_files RELATIVE ${CMAKE_SOURCE_DIR}/project/templates
     CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/project/templates/*)
list(SORT kvl_template_files)
set(kvl_arrays "")
set(kvl_entries "")
set(kvl_index 0)
foreach(rel ${kvl_template_files})
  file(READ ${CMAKE_SOURCE_DIR}/project/templates/${rel} hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR byte_count "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing zero keeps an empty file a valid array; the size excludes it.
  string(APPEND kvl_arrays "const unsigned char d${kvl_index}[] = {${bytes}0x00};\n")
  string(APPEND kvl_entries "    {\"${rel}\", d${kvl_index}, ${byte_count}},\n")
  math(EXPR kvl_index "${kvl_index} + 1")
endforeach()
set(kvl_template_cpp ${KVL_GENERATED_DIR}/project_template_data.cpp)
file(CONFIGURE OUTPUT ${kvl_template_cpp} CONTENT
"// Generated from project/templates/ by project/extra.cmake.
#include \"project/template_data.h\"

namespace kvl {
namespace {
${kvl_arrays}}  // namespace

const EmbeddedFile embedded_templates[] = {
${kvl_entries}};
const std::size_t embedded_template_count = ${kvl_index};

}  // namespace kvl
" @ONLY)
target_sources(kvl_${name} PRIVATE ${kvl_template_cpp})

# libcurl carries the HTTP download (project/http_download.cpp).
find_package(CURL REQUIRED)
target_link_libraries(kvl_${name} PUBLIC CURL::libcurl)
