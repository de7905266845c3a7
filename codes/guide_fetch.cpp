#include "codes/guide_fetch.h"

#include <algorithm>
#include <system_error>

#include "core/platform.h"
#include "core/job.h"
#include "project/capped_download.h"
#include "project/curl_args.h"

namespace kvl {

namespace fs = std::filesystem;

ProcessArgs guide_curl_args(const std::u16string& url, const fs::path& download) {
  std::vector<ProcessArg> args{u"-fsSL", u"--max-time", u"25", u"--connect-timeout", u"8"};
  for (std::u16string& a : curl_guard_args(kGuideMaxBytes)) args.push_back(std::move(a));
  args.push_back(u"-o");
  args.push_back(download);
  args.push_back(url);
  return args;
}

namespace {

// curl's exit code, or -1 when it could not start or was stopped. Its output
// (only error texts: the page goes to the file) is not shown anywhere.
int run_curl(const fs::path& curl, const ProcessArgs& args, const fs::path& download,
             const std::atomic<bool>& stop) {
  const CappedResult r = run_capped_curl({curl, args, download, kGuideMaxBytes}, {}, &stop);
  return r.stopped || r.code == kJobNotStarted ? -1 : r.code;
}

}  // namespace

GuideFetchOutcome cache_guide_codes(std::vector<GeckoCode> codes, const fs::path& cache) {
  GuideFetchOutcome outcome;
  // A code the list file cannot hold would vanish from the cache, and the
  // count would then name rows that never show. Every other code is kept,
  // however many: the download's cap bounds them, and a code the player
  // switched on must not drop out of the list.
  std::erase_if(codes, [](const GeckoCode& c) { return !code_list_keeps(c.text); });
  outcome.count = codes.size();
  if (!codes.empty()) outcome.ok = save_gecko_list(cache, codes);
  outcome.failure = outcome.ok ? GuideFetchOutcome::none
                    : codes.empty() ? GuideFetchOutcome::no_codes
                                    : GuideFetchOutcome::not_kept;
  return outcome;
}

GuideFetchOutcome fetch_guide(const fs::path& curl, const CodeGuide& guide, const fs::path& cache,
                              const fs::path& download, const std::atomic<bool>& stop) {
  GuideFetchOutcome outcome;
  std::error_code ec;
  const int code = is_download_url(guide.url) ? run_curl(curl, guide_curl_args(guide.url, download), download, stop) : -1;
  // curl before 8.4 cannot stop a transfer of unannounced length at the cap,
  // so the file's size is checked again.
  if (code == 0 && !stop && fs::is_regular_file(download, ec) && file_size_or_zero(download) <= kGuideMaxBytes) {
    outcome = cache_guide_codes(parse_guide(read_file(download), guide.kind), cache);
  }
  fs::remove(download, ec);
  return outcome;
}

}  // namespace kvl
