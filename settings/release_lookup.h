// The release lookup: the GitHub API's answer for the launcher's newest
// release read with a small string scanner, the download chosen for this
// platform, its published checksum, and the curl run that asks for it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "settings/release_info.h"

namespace kvl {

// The string value of the first "key" at or after `start` whose ":" is
// followed by a string; escapes are not translated (a backslash keeps the
// character after it). Empty on any miss; *end (when given) is set to just
// after the closing quote only on success.
std::u16string json_string_after(std::u16string_view text, const char16_t* key, std::size_t start,
                                 std::size_t* end = nullptr);

// Only [0-9A-Za-z._+-] kept; "." and ".." become empty. Tags and asset names
// become folder and file names that are written and deleted.
std::u16string release_safe_name(std::u16string_view name);

// "linux" here: the asset is the ".tar.xz" one; any other word wants ".zip".
std::u16string release_platform_word();

// Reads the tag, the page and the best asset for the platform word.
ReleaseInfo parse_release(std::u16string_view answer, std::u16string_view platform);
// The chosen asset's checksum source in the same answer.
ReleaseChecksum parse_release_checksum(std::u16string_view answer, const ReleaseInfo& release);

// Where a lookup asks and what it compares against; the defaults come from
// the build settings.
struct ReleaseSource {
  std::u16string api_base;    // e.g. https://api.github.com
  std::u16string repository;  // owner/name
  std::u16string version;     // the launcher's own
  std::u16string platform;
};
ReleaseSource default_release_source();

// Runs curl and blocks until it ends (its own limits bound the wait).
ReleaseCheck fetch_latest_release();
ReleaseCheck fetch_latest_release(const ReleaseSource& source);

}  // namespace kvl
