/*
 * Checks for a newer release on a worker thread and decides, on the host's thread, whether to
 * offer an in-place install or only the release page. start copies the lookup into a thread whose
 * result goes through host->post to finish_check, which sets the state, release and checksum and
 * may call show_prompt. show_prompt and install test the same four conditions: a download address,
 * a replaceable install folder, no stored refusal and a published checksum. When any fails they
 * fall back to the release page. install runs update_tasks as a job that quits the launcher when
 * done, and keeps a checksum refusal from that job in `refusal`.
 */
#include "settings/update_screen.h"

#include <memory>
#include <utility>

#include "core/platform.h"
#include "core/text.h"
#include "project/curl_args.h"
#include "settings/release_lookup.h"
#include "settings/version_rule.h"
#include "ui/screen_ids.h"

namespace kvl {
namespace {

// Shown whenever the checksum is empty, which includes every release given through set_release.
const char16_t kNoChecksumReason[] =
    u"This release publishes no checksum for its download, so the launcher cannot check it and does not "
    u"install it itself.";

}  // namespace

// `paths` keeps the function, not its result, so each prompt and install calls it again.
UpdateScreen::UpdateScreen(Host* host, Settings* settings)
    : version(own_version()),
      fetch([] { return fetch_latest_release(); }),
      paths(default_update_paths),
      host_(host),
      settings_(settings) {}

bool UpdateScreen::owns_action(int id) { return screen_owns_id(ScreenKind::update, id); }

void UpdateScreen::on_action(int id) {
  if (id == 11) show_prompt();
}

void UpdateScreen::start(bool manual) {
  // A second check while one runs is dropped, and an automatic one is also dropped when the player
  // turned checks off.
  if (state == UpdateState::checking) return;
  if (!manual && !settings_->check_updates) return;
  // No request is made for such a build; the failed state carries the reason to status_text.
  if (version == u"0.0.0") {
    state = UpdateState::failed;
    error = u"This build was not made from a release tag.";
    if (manual) host_->show_message(u"Updates", error);
    host_->redraw();
    return;
  }
  // The previous worker is joined first, because assigning a new thread to a joinable std::thread
  // calls std::terminate.
  join();
  state = UpdateState::checking;
  error.clear();
  host_->log(format(u"[launcher] checking for updates (version %ls)\n", version));
  // The thread reads only the host pointer and its own copy of the lookup.
  Host* host = host_;
  std::function<ReleaseCheck()> lookup = fetch;
  worker_ = std::thread([this, host, lookup, manual] {
    ReleaseCheck check = lookup();
    // finish_check runs on the host's thread through post, so the screen's members are only
    // written there.
    host->post([this, check = std::move(check), manual] { finish_check(check, manual); });
  });
  host_->redraw();
}

void UpdateScreen::finish_check(const ReleaseCheck& check, bool manual) {
  if (check.status == 1) {
    state = UpdateState::up_to_date;
    host_->log(u"[launcher] this is the newest release\n");
    if (manual) host_->set_settings_note(u"GitHub was checked: this is the newest release.");
  } else if (check.status == 2) {
    state = UpdateState::available;
    // A refusal belongs to one download: while the same tag and address come back it stays, and
    // that release is still only offered through its page.
    if (release.tag != check.release.tag || release.download_url != check.release.download_url) refusal.clear();
    release = check.release;
    checksum = check.checksum;
    host_->log(format(u"[launcher] version %ls is available (this is %ls)\n", release.tag, version));
    // An automatic check that finds the tag in skipped_update stays silent, while a manual one
    // prompts anyway; neither prompts while a job runs.
    if (!host_->job_running() && (manual || (settings_->skipped_update != release.tag && !told_at_start))) {
      show_prompt();
    }
  } else if (check.status == 0) {
    state = UpdateState::failed;
    error = check.error;
    host_->log(u"[launcher] update check failed: " + error + u"\n");
    if (manual) host_->show_message(u"Cannot check for updates", error);
  }
  host_->redraw();
}

void UpdateScreen::show_prompt() {
  if (release.tag.empty()) return;
  const UpdatePaths where = paths();
  const bool writable = can_replace_in_place(where.install);
  const std::u16string title = format(u"Version %ls is available", release.tag);
  // An address the download step would refuse is no download at all.
  const bool has_download = is_download_url(release.download_url);
  // install() tests these again, since a check or job may change them between the prompt and the
  // click.
  if (has_download && writable && refusal.empty() && !checksum.empty()) {
    std::u16string text = format(
        u"You have version %ls. The launcher can download version %ls, replace this copy and start it again.",
        version, release.tag);
    if (!where.install.empty()) text += u"\n\nIt replaces:\n" + host_->elide_middle(display_path(where.install));
    host_->confirm(title, text, u"Update now", [this] { install(); });
    return;
  }
  std::u16string reason;
  // The reasons are chosen in this order; with neither a download nor a page address there is no
  // button to offer, so only a message is shown.
  if (!has_download) {
    reason = u"This release has no download for this system, so the launcher cannot install it itself.";
    if (!is_download_url(release.page_url)) {
      host_->show_message(title, format(u"You have version %ls. ", version) + reason);
      return;
    }
  } else if (!refusal.empty()) {
    reason = refusal;
  } else if (checksum.empty()) {
    reason = kNoChecksumReason;
  } else {
    reason = u"This copy of the launcher sits in a folder it cannot write to, so it cannot replace itself.";
  }
  host_->confirm(title, format(u"You have version %ls. ", version) + reason + u" The release page has the download.",
                 u"Open release page", [this] { open_release_page(); });
}

void UpdateScreen::install() {
  if (host_->job_running()) return;
  if (release.tag.empty()) return;
  if (host_->game_running()) {
    host_->show_message(u"Close the game first",
                        u"The update restarts the launcher, which would end the game. Stop it, then install the update.");
    return;
  }
  UpdatePaths where = paths();
  where.hold = install_lock_;
  if (!is_download_url(release.download_url) || !refusal.empty() || checksum.empty() ||
      !can_replace_in_place(where.install)) {
    open_release_page();
    return;
  }
  // A refused checksum is told to the player with its reason, in place of
  // the App's general failure dialog; so is what holds the update back for
  // now (another launcher of this install runs), which leaves the update on
  // offer for a later try.
  auto refused = std::make_shared<std::u16string>();
  auto held_back = std::make_shared<std::u16string>();
  JobOptions options;
  // On success the job ends the launcher, which the apply script then starts again.
  options.quit_after = true;
  const std::u16string tag = release.tag;
  // Holding back wins over a refusal, and a refusal is kept only while `release` still has this
  // tag, since a check finishing during the job may have replaced it.
  options.on_done = [this, refused, held_back, tag](int status) {
    if (status == 0) return;
    if (!held_back->empty()) {
      host_->show_message(u"The update was not installed", *held_back);
      return;
    }
    if (refused->empty() || release.tag != tag) return;
    refusal = *refused;
    show_prompt();
  };
  host_->start_job(update_tasks(release, checksum, where, refused, held_back), std::move(options));
}

void UpdateScreen::open_release_page() {
  // Only a web address is handed to the system's opener.
  if (release.page_url.empty() || !is_download_url(release.page_url)) {
    host_->show_message(u"Updates", u"This release has no page to open.");
    return;
  }
  std::u16string why;
  if (!open_url(release.page_url, &why)) host_->show_message(u"Cannot open", why.empty() ? release.page_url : why);
}

void UpdateScreen::set_release(ReleaseInfo info) {
  release = std::move(info);
  // With the checksum cleared, show_prompt and install offer only the release page for this
  // release.
  checksum = {};
  refusal.clear();
  state = UpdateState::available;
}

std::u16string UpdateScreen::status_text() const {
  switch (state) {
    case UpdateState::checking: return u"Asking GitHub for the newest release…";
    case UpdateState::up_to_date: return u"Version " + version + u" is the newest release.";
    case UpdateState::available: return u"Version " + release.tag + u" is available.";
    case UpdateState::failed: return u"Version " + version + u". " + error;
    default: return u"Version " + version + u".";
  }
}

void UpdateScreen::join() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace kvl
