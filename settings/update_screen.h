// The self-update controller: the release check on its own thread, the
// header's update banner (control 11), the prompt and the install job.
#pragma once

#include <string>

#include "core/settings.h"
#include "settings/release_info.h"
#include "ui/host.h"
#include "ui/screen.h"

namespace kvl {

class UpdateScreen : public Screen {
 public:
  UpdateScreen(Host* host, Settings* settings) : host_(host), settings_(settings) {}
  ~UpdateScreen() override { join(); }
  UpdateScreen(const UpdateScreen&) = delete;
  UpdateScreen& operator=(const UpdateScreen&) = delete;

  bool owns_action(int id) override;  // 11
  void on_action(int id) override;

  // Starts a release check; nothing while one runs, or when not manual and
  // the settings do not ask for checks.
  void start(bool manual);
  void show_prompt();
  void install();
  void set_release(ReleaseInfo info);
  void join();

  UpdateState state = UpdateState::idle;
  ReleaseInfo release;

 private:
  Host* host_;
  Settings* settings_;
};

// Removes the whole update staging folder; errors are ignored.
void remove_update_leftovers();

}  // namespace kvl
