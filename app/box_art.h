// Box art of the cover grid: the decoded covers cached per game and project,
// the generated placeholder, the search for a game's cover file, and the
// download of missing covers with curl (run on the games screen's fetch thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.h"

namespace kvl {

// One decoded picture, or the placeholder.
struct CoverImage {
  bool valid = false;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row-major, top row first
};

// Covers come from the network, so a file or picture larger than any box art
// could be is refused before it is read or decoded. The download cap is the same.
constexpr std::uint64_t kMaxCoverBytes = 8u << 20;
constexpr int kMaxCoverSide = 4096;

// Decodes a cover file within the limits above; false leaves `out` invalid.
bool load_cover_file(const std::filesystem::path& file, CoverImage& out);

// The 300 x 400 dark gradient with its orange glow, always valid.
CoverImage make_placeholder_cover();

// The cache the games screen owns; UI thread only.
class Covers {
 public:
  // The picture stored for the key, valid or not, is found once: the first
  // candidate that is a regular file and decodes. Null when not valid.
  const CoverImage* get(const std::u16string& key, const std::vector<std::filesystem::path>& candidates);
  // Built on first use.
  const CoverImage& placeholder();
  // Forgets every decoded cover; the placeholder stays.
  void clear() { decoded.clear(); }

  std::map<std::u16string, CoverImage> decoded;
  CoverImage placeholder_image;
};

// The cache key of a game of a project: the game folder's path text.
std::u16string cover_key(const std::filesystem::path& root, std::u16string_view folder);
// Where a game's cover may be, in the order tried: the covers folder's
// <folder>.png, .jpg, .jpeg, then the game folder's cover.png, .jpg, .jpeg.
std::vector<std::filesystem::path> cover_candidates(const std::filesystem::path& root,
                                                    std::u16string_view folder);

// The box-art repository's file name of a game folder (exact match); empty
// when the game has no box art to fetch.
std::u16string boxart_file_name(std::u16string_view folder);
// The build's box-art base address.
std::u16string boxart_base();

struct CoverFetchJob {
  std::u16string folder;
  std::u16string url;
};

// curl's arguments for one cover: fail on error answers, quiet, follow
// redirects within the time limits, https only with the size cap, into `part`.
ProcessArgs cover_curl_args(const std::filesystem::path& part, const std::u16string& url);

// Downloads the jobs in order into <covers>/<folder>.part and moves each
// good one to <folder>.png. A job whose address is not a download address is
// skipped. A download that arrives but is no cover (too large, or a picture
// that does not decode within the limits above) is removed, and its folder
// added to *refused when given. Once `stop` is set no new download starts and
// the one under way is ended at once; *stopped then tells so. Returns the
// number stored.
int fetch_cover_files(const std::filesystem::path& curl, const std::filesystem::path& covers,
                      const std::vector<CoverFetchJob>& jobs, const std::atomic<bool>& stop,
                      bool* stopped, std::vector<std::u16string>* refused = nullptr);

}  // namespace kvl
