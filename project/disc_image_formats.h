// The container formats behind DiscImage, one file each. Only
// DiscImage::open makes them.
#pragma once

#include "project/disc_image.h"

#include <vector>

namespace kvl {

// A plain image: the disc's bytes one for one. logical_size may exceed the
// file (a CISO whose map stores nothing is read this way); bytes past the
// file read as zeros.
std::unique_ptr<DiscImage> make_iso_image(FileReader file, std::uint64_t file_size,
                                          std::uint64_t logical_size);

// A CISO: equal blocks, the stored ones back to back from 0x8000. stored[b]
// is block b's place among the stored blocks, or -1 when it is not stored;
// blocks past the end of the map are not stored either.
std::unique_ptr<DiscImage> make_ciso_image(FileReader file, std::uint32_t block_size,
                                           std::vector<std::int64_t> stored,
                                           std::uint64_t logical_size);

}  // namespace kvl
