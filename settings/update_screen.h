// The self-update controller: the release check on its own thread, the
// header's update banner (control 11), the prompt and the install job.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/settings.h"
#include "settings/release_info.h"
#include "settings/update_install.h"
#include "settings/update_recovery.h"
#include "ui/host.h"
#include "ui/screen.h"

namespace kvl {

class UpdateScreen : public Screen {
 public:
  UpdateScreen(Host* host, Settings* settings);
  ~UpdateScreen() override { join(); }
  UpdateScreen(const UpdateScreen&) = delete;
  UpdateScreen& operator=(const UpdateScreen&) = delete;

  bool owns_action(int id) override;  // 11
  void on_action(int id) override;

  // Starts a release check; nothing while one runs, or when not manual and
  // the settings do not ask for checks.
  void start(bool manual);
  // On the UI thread, with what the check thread posted.
  void finish_check(const ReleaseCheck& check, bool manual);
  void show_prompt();
  void install();
  void open_release_page();
  void set_release(ReleaseInfo info);
  std::u16string status_text() const;
  void join();

  UpdateState state = UpdateState::idle;
  ReleaseInfo release;
  ReleaseChecksum checksum;  // of `release`'s download
  std::u16string error;  // the last failure
  // Why the launcher will not install `release` itself (no checksum, or the
  // download did not match it); empty when nothing stands against it.
  std::u16string refusal;
  // The start-up told the player how the last update attempt ended: the
  // automatic check then shows no prompt over that message (the banner
  // still offers the release).
  bool told_at_start = false;

  // Seams: the own version, the lookup (run on the check thread) and the
  // folders an install uses. The App keeps the defaults.
  std::u16string version;
  std::function<ReleaseCheck()> fetch;
  std::function<UpdatePaths()> paths;

 private:
  Host* host_;
  Settings* settings_;
  std::thread worker_;
  // The update lock, kept from the apply step until this launcher ends, when
  // the apply script takes it over.
  std::shared_ptr<FileLock> install_lock_ = std::make_shared<FileLock>();
};

}  // namespace kvl
