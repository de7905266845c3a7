// libFuzzer target for the disc.manifest reader, fed the way the mods
// subsystem feeds it: the file's bytes decoded as UTF-8. Beyond "no crash, no
// sanitizer report" it checks what the readers of the extents rely on: every
// extent's path stays below the disc folder, what the writer writes for the
// manifest read reads back as the same manifest, and the heap held stays
// within a bound tied to the size of the file.
#include <cstdint>
#include <string>

#include "core/text.h"
#include "fuzz/alloc_bound.h"
#include "fuzz/checks.h"
#include "project/disc_manifest.h"

using kvl::fuzz::check;

namespace {

bool same(const kvl::DiscManifest& a, const kvl::DiscManifest& b) {
  if (a.disc_id != b.disc_id || a.dol_sha1 != b.dol_sha1 || a.image_size != b.image_size ||
      a.extents.size() != b.extents.size())
    return false;
  for (std::size_t i = 0; i < a.extents.size(); ++i) {
    const kvl::DiscExtent& x = a.extents[i];
    const kvl::DiscExtent& y = b.extents[i];
    if (x.disc_offset != y.disc_offset || x.length != y.length || x.file_offset != y.file_offset ||
        x.path != y.path)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvl::fuzz::AllocBound bound((std::size_t{1} << 20) + 256 * size);
  const std::u16string text =
      kvl::utf8_to_wide(std::string_view(reinterpret_cast<const char*>(data), size));
  const kvl::DiscManifest manifest = kvl::parse_disc_manifest(text);
  for (const kvl::DiscExtent& e : manifest.extents) kvl::fuzz::check_inside_folder(e.path);

  const std::string written = kvl::format_disc_manifest(manifest);
  check(same(kvl::parse_disc_manifest(kvl::utf8_to_wide(written)), manifest));
  return 0;
}
