// The box-art download, run on the games screen's fetch thread: one curl at
// a time, each into a ".part" file that only a finished download replaces
// the cover with.
#include <system_error>

#include "app/box_art.h"
#include "core/platform.h"
#include "core/process.h"
#include "project/capped_download.h"
#include "project/curl_args.h"

namespace kvl {

namespace {

// curl's exit code when a download is larger than its --max-filesize.
constexpr int kCurlTooLarge = 63;

}  // namespace

ProcessArgs cover_curl_args(const fs::path& part, const std::u16string& url) {
  std::vector<ProcessArg> args{u"-fsSL", u"--max-time", u"12", u"--connect-timeout", u"5"};
  for (std::u16string& guard : curl_guard_args(kMaxCoverBytes)) args.push_back(std::move(guard));
  args.insert(args.end(), {u"-o", part, url});
  return args;
}

int fetch_cover_files(const fs::path& curl, const fs::path& covers,
                      const std::vector<CoverFetchJob>& jobs, const std::atomic<bool>& stop,
                      bool* stopped, std::vector<std::u16string>* refused) {
  int stored = 0;
  if (stopped) *stopped = false;
  for (const CoverFetchJob& job : jobs) {
    if (stop.load()) {
      if (stopped) *stopped = true;
      return stored;
    }
    // The address comes from the build's settings; it is still checked, since
    // curl would read anything that looks like an option as one.
    if (!is_download_url(job.url)) continue;
    const fs::path part = covers / to_path(job.folder + u".part");
    // Standard error is curl's only output here; it is not shown. A stop
    // ends the download at once rather than after curl's own time limit.
    const CappedResult r = run_capped_curl({curl, cover_curl_args(part, job.url), part, kMaxCoverBytes}, {}, &stop);
    const int code = r.stopped ? -1 : r.code;
    std::error_code ec;
    const bool arrived = code == 0 && fs::is_regular_file(part, ec) && !ec;
    // Checked before it takes the cover's name: a file the grid would refuse
    // would otherwise stay in covers/ and be fetched again at every start.
    CoverImage probe;
    const bool is_cover = arrived && load_cover_file(part, probe);
    if (is_cover) {
      fs::rename(part, covers / to_path(job.folder + u".png"), ec);
      if (!ec) ++stored;
    } else {
      fs::remove(part, ec);
    }
    if ((arrived && !is_cover) || code == kCurlTooLarge) {
      if (refused) refused->push_back(job.folder);
    }
  }
  if (stop.load() && stopped) *stopped = true;
  return stored;
}

}  // namespace kvl
