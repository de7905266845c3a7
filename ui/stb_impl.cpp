// The one unit that compiles stb_truetype and stb_image. Only the PNG and
// JPEG decoders are built, so every other image format is refused by the
// decoder itself; no stdio loading (files are read by our own code).
#define STB_TRUETYPE_IMPLEMENTATION
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// A second guard beside the size check in decode_image: the decoders
// themselves refuse anything larger.
#define STBI_MAX_DIMENSIONS 8192

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#endif
#include <stb_truetype.h>
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
