// The Codes page's guide fetch: started on the UI thread, run on the page's
// fetch thread, its result posted back to the UI thread.
#include <system_error>

#include "codes/geckos_screen.h"
#include "codes/guide_fetch.h"
#include "core/text.h"
#include "project/tool_path.h"

namespace kvl {

namespace fs = std::filesystem;

void GeckosScreen::fetch_online() {
  if (!state->project || host->demo_mode() || fetching) return;
  const Project& project = *state->project;
  const std::u16string disc = project.disc_id();
  CodeGuide guide;
  if (!find_guide(disc, &guide)) {
    status = format(u"No code guide is known for %ls.", disc);
    host->redraw();
    return;
  }
  const std::filesystem::path curl = find_curl();
  if (curl.empty()) {
    status = u"curl was not found, and the launcher uses it to reach the guide.";
    host->redraw();
    return;
  }
  const fs::path cache = gecko_online_path(project.root, disc);
  std::error_code ec;
  fs::create_directories(cache.parent_path(), ec);
  if (ec) {
    status = u"geckos/ could not be written, so the list cannot be kept.";
    host->redraw();
    return;
  }
  fs::path download = cache;
  download += ".part";
  if (fetcher.joinable()) fetcher.join();

  stop_requested.exchange(false);
  fetching = true;
  status = u"Fetching the codes for this disc…";
  host->log(format(u"[launcher] geckos: asking %ls for the codes\n", guide.label));
  host->redraw();

  // The thread owns copies of everything it needs; of the page it reads only
  // the Host pointer (fixed for the page's life) and the stop flag, which
  // stop() sets before it joins.
  fetcher = std::thread([this, hooks = host, curl, guide, cache, download] {
    const GuideFetchOutcome outcome = fetch_guide(curl, guide, cache, download, stop_requested);
    hooks->post([this, outcome, label = guide.label] { on_fetch_result(outcome, label); });
  });
}

void GeckosScreen::on_fetch_result(const GuideFetchOutcome& outcome, const std::u16string& label) {
  fetching = false;
  if (stop_requested) return;
  if (outcome.ok) {
    fetch_failed = false;
    load_codes();
    status = format(u"%zu code(s) from %ls.", outcome.count, label);
    host->log(format(u"[launcher] geckos: %zu code(s) from %ls\n", outcome.count, label));
  } else {
    fetch_failed = true;
    // The status and the Activity log say the same thing, and it is what
    // happened: no network is no guide without codes.
    switch (outcome.failure) {
      case GuideFetchOutcome::no_codes:
        status = format(u"%ls gave no codes this launcher could read. Press Refresh list to try again.", label);
        host->log(u"[launcher] geckos: the guide gave no codes this launcher could read\n");
        break;
      case GuideFetchOutcome::not_kept:
        status = u"geckos/ could not be written, so the list cannot be kept.";
        host->log(u"[launcher] geckos: the guide's codes could not be written to geckos/\n");
        break;
      default:
        status = format(u"%ls could not be fetched. Press Refresh list to try again.", label);
        host->log(u"[launcher] geckos: the guide could not be fetched\n");
        break;
    }
  }
  host->redraw();
}

void GeckosScreen::stop() {
  stop_requested.exchange(true);
  if (fetcher.joinable()) fetcher.join();
}

}  // namespace kvl
