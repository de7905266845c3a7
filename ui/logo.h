// The built-in logo: a 256 x 256 RGBA PNG drawn by resources/tools/make_logo.py
// and compiled into the program's read-only data at build time.
#pragma once

#include <cstddef>

namespace kvl {

struct LogoBytes {
  const unsigned char* data;
  std::size_t size;
};

LogoBytes logo_png();

}  // namespace kvl
