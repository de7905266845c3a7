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

std::vector<std::u16string> cover_curl_args(const fs::path& part, const std::u16string& url) {
  std::vector<std::u16string> args{u"-fsSL", u"--max-time", u"12", u"--connect-timeout", u"5"};
  for (std::u16string& guard : curl_guard_args(kMaxCoverBytes)) args.push_back(std::move(guard));
  args.insert(args.end(), {u"-o", path_text(part), url});
  return args;
}

int fetch_cover_files(const std::u16string& curl, const fs::path& covers,
                      const std::vector<CoverFetchJob>& jobs, const std::atomic<bool>& stop,
                      bool* stopped) {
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
    if (code == 0 && fs::is_regular_file(part, ec) && !ec) {
      fs::rename(part, covers / to_path(job.folder + u".png"), ec);
      if (!ec) ++stored;
    } else {
      fs::remove(part, ec);
    }
  }
  if (stop.load() && stopped) *stopped = true;
  return stored;
}

}  // namespace kvl
