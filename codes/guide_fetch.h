// One download of a disc's code guide: curl on the calling thread (the
// Codes page's fetch thread), the page read into codes, and the cache list
// written anew from those codes only, never from the raw download.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codes/guides.h"
#include "core/process.h"

namespace kvl {

// A guide page is text: anything past this is not one.
inline constexpr std::uint64_t kGuideMaxBytes = 4u << 20;

struct GuideFetchOutcome {
  // What went wrong, so that the page says what happened: the download
  // failed, the page held no code, or the cache could not be written.
  enum Failure { none, not_fetched, no_codes, not_kept };
  bool ok = false;          // codes read and the cache written
  std::uint64_t count = 0;  // codes read from the page and kept
  Failure failure = not_fetched;
};

// curl's arguments for one guide: the time limits, https only (also on
// redirects) with the size cap, the download file and the address.
ProcessArgs guide_curl_args(const std::u16string& url, const std::filesystem::path& download);

// Writes `cache` anew from the codes read from a guide page; an empty list
// leaves it as it was.
GuideFetchOutcome cache_guide_codes(std::vector<GeckoCode> codes, const std::filesystem::path& cache);

// Downloads the guide to `download`, reads it and rewrites `cache` from the
// codes found (cache_guide_codes); the download file is gone afterwards in
// every outcome. Once `stop` turns true the curl process tree is ended and
// the outcome is a failure.
GuideFetchOutcome fetch_guide(const std::filesystem::path& curl, const CodeGuide& guide,
                              const std::filesystem::path& cache, const std::filesystem::path& download,
                              const std::atomic<bool>& stop);

}  // namespace kvl
