# SDL2 for the window, stb for glyphs and images, and the logo compiled into
# the library's read-only data.
find_package(SDL2 REQUIRED)
target_link_libraries(kvl_${name} PUBLIC SDL2::SDL2)
target_include_directories(kvl_${name} PRIVATE /usr/include/stb)
# Xlib tells a clipboard SDL cannot read (too large) from an empty one, keeps
# X errors from ending the launcher and gives window managers the title;
# XRandR tells the monitors' sizes as they are now.
find_package(X11)
if(X11_FOUND AND X11_Xrandr_FOUND)
  target_link_libraries(kvl_${name} PUBLIC X11::X11 X11::Xrandr)
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/ui/clipboard_size_x11.cpp ${CMAKE_SOURCE_DIR}/ui/window_x11.cpp
               APPEND PROPERTY COMPILE_DEFINITIONS KVL_HAVE_X11)
endif()

# resources/logo.png becomes a byte array in a generated source; cmake runs
# again when the picture changes.
set(kvl_logo_png ${CMAKE_SOURCE_DIR}/resources/logo.png)
set(kvl_logo_cpp ${KVL_GENERATED_DIR}/logo_data.cpp)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kvl_logo_png})
file(READ ${kvl_logo_png} kvl_logo_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," kvl_logo_bytes "${kvl_logo_hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" kvl_logo_bytes "${kvl_logo_bytes}")
file(CONFIGURE OUTPUT ${kvl_logo_cpp} CONTENT
"// Generated from resources/logo.png by ui/extra.cmake; do not edit.
#include \"ui/logo.h\"

namespace kvl {
namespace {
const unsigned char kLogoPng[] = {
@kvl_logo_bytes@
};
}  // namespace

LogoBytes logo_png() { return LogoBytes{kLogoPng, sizeof kLogoPng}; }

}  // namespace kvl
" @ONLY)
target_sources(kvl_${name} PRIVATE ${kvl_logo_cpp})
