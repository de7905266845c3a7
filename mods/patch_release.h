// The newest GitHub release of a catalog entry's repository and the asset it
// wants: one blocking curl call to the REST API, its answer read with a plain
// string finder. Also where a project keeps its disc patch files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvl {

struct ReleaseQuery {
  std::u16string id;
  std::u16string name;
  std::u16string owner;
  std::u16string repo;
  std::u16string asset;
  std::u16string file;
};

struct PatchRelease {
  std::u16string tag;  // without one leading "v" or "V"
  std::u16string download_url;
  std::u16string asset;
  std::u16string page_url;
  std::u16string error;  // empty on success
};

// The largest answer the lookup takes from the API.
inline constexpr unsigned long long kReleaseAnswerLimit = 4ull << 20;

// Blocks until curl ends (at most about 15 s). Uses the build's API base.
PatchRelease fetch_patch_release(const ReleaseQuery& query);
// The same against another API base (scheme and host, no trailing "/").
PatchRelease fetch_patch_release(const ReleaseQuery& query, std::u16string_view api_base);

// The string value of the first occurrence of "key" at or after start; empty
// when there is none or its value is not a string. *end (when given) is set
// just past the closing quote on success only.
std::u16string find_json_string(std::u16string_view text, std::u16string_view key, std::size_t start,
                                std::size_t* end = nullptr);

// An owner or repository name goes into the request's address as it is, so
// only [A-Za-z0-9._-]+ is taken (not "." or "..").
bool is_release_name(std::u16string_view name);

// <root>/patches; nothing is created.
std::filesystem::path patches_dir(const std::filesystem::path& root);

}  // namespace kvl
