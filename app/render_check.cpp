// The render check: one page of the launcher drawn without a window and
// written to a BMP file.
#include "app/app.h"

#include <cstdio>

namespace kvl {

int App::render_to(const std::string& /*output*/, float /*scale*/, const std::string& /*command*/,
                   int /*width*/, int /*height*/) {
  std::fputs("usage: KazvelLauncher --render <output.bmp> [command] [WIDTHxHEIGHT]\n", stderr);
  return 1;
}

}  // namespace kvl
