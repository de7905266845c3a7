/*
 * Finds, decodes and caches the cover pictures of the game grid, and maps a game folder to its
 * box-art file name. Covers::get tries the paths from cover_candidates once per cover_key and
 * keeps whatever it got, valid or not, so a game with no readable cover is not searched again
 * until clear. load_cover_file is also the test a downloaded file must pass before it takes the
 * cover's name.
 */
#include "app/box_art.h"

#include <system_error>

#include "core/platform.h"
#include "core/text.h"
#include "kvl_build_settings.h"
#include "ui/file_bytes.h"
#include "ui/image.h"

namespace kvl {
namespace {

struct BoxArtRow {
  std::u16string_view folder;
  std::u16string_view file;
};

// Spaces are written %20, as the download address needs them.
constexpr BoxArtRow kBoxArt[] = {
    {u"kazvel", u"Kazvel%20-%20Skarnfall%20(USA).png"},
    {u"kazvel2", u"Kazvel%20-%20Skarnfall%202%20(USA).png"},
    {u"bdr3", u"Kazvel%20-%20Brask%20Dravmora!%203%20(Japan).png"},
    {u"bdr4", u"Kazvel%20-%20Brask%20Dravmora!%204%20(Japan).png"},
    {u"kazveleu", u"Kazvel%20-%20Skarnfall%20-%20European%20Version%20(Europe)%20(En,Fr,De,Es,It).png"},
};

// A file system error counts as "not a regular file" instead of throwing.
bool is_regular(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && !ec;
}

}  // namespace

bool load_cover_file(const fs::path& file, CoverImage& out) {
  // Reset first, so every false return below leaves `out` invalid.
  out = CoverImage{};
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  // The size is checked before reading, so an oversized file is never loaded; the bytes read are
  // checked again because the file may change between the two steps.
  if (ec || size == 0 || size > kMaxCoverBytes) return false;
  std::vector<unsigned char> bytes;
  if (!read_file_bytes(file, bytes) || bytes.empty() || bytes.size() > kMaxCoverBytes) return false;
  if (!decode_image(bytes.data(), bytes.size(), &out.width, &out.height, out.pixels, kMaxCoverSide)) {
    // A failed decode may have filled part of `out`, so it is reset again.
    out = CoverImage{};
    return false;
  }
  out.valid = true;
  return true;
}

const CoverImage* Covers::get(const std::u16string& key, const std::vector<fs::path>& candidates) {
  auto found = decoded.find(key);
  if (found == decoded.end()) {
    CoverImage picture;
    for (const fs::path& file : candidates) {
      if (is_regular(file) && load_cover_file(file, picture)) break;
    }
    // Stored even when no candidate decoded, so a missing cover costs one search per key, not one
    // per frame.
    found = decoded.emplace(key, std::move(picture)).first;
  }
  return found->second.valid ? &found->second : nullptr;
}

const CoverImage& Covers::placeholder() {
  if (!placeholder_image.valid) placeholder_image = make_placeholder_cover();
  return placeholder_image;
}

std::u16string cover_key(const fs::path& root, std::u16string_view folder) {
  return path_text(root / to_path(folder));
}

std::vector<fs::path> cover_candidates(const fs::path& root, std::u16string_view folder) {
  const fs::path covers = root / "covers";
  const fs::path game = root / to_path(folder);
  const std::u16string name(folder);
  return {covers / to_path(name + u".png"), covers / to_path(name + u".jpg"),
          covers / to_path(name + u".jpeg"), game / "cover.png",
          game / "cover.jpg",              game / "cover.jpeg"};
}

std::u16string boxart_file_name(std::u16string_view folder) {
  for (const BoxArtRow& row : kBoxArt) {
    if (row.folder == folder) return std::u16string(row.file);
  }
  return {};
}

std::u16string boxart_base() {
  return utf8_to_wide(build::boxart_base);
}

}  // namespace kvl
