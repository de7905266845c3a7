// The hooks through which every screen calls back into the App: one record
// of 21 function objects, set by the App before any screen runs. Only `post`
// may be called from another thread. Also the two small records those hooks
// take that no lower layer has: the overlay page and the options of a job.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/job.h"
#include "ui/picker_kind.h"

namespace kvl {

// The page shown above the main page.
enum class OverlayPage : int { none = 0, dialog = 1, mods = 2, geckos = 3, players = 4, settings = 5 };

// What the App does when a job it started ends.
struct JobOptions {
  bool then_play = false;   // on success: build if needed, else play
  bool quit_after = false;  // on success: the App quits
  bool stamp_mods = false;  // on success with a project: write mods-code.stamp
  bool quiet = false;       // on failure: no generic dialog (the caller shows its own)
  std::filesystem::path game_folder;  // when set: held locked for the job's life, else not started
  std::function<void(int status)> on_done;  // called last, on the UI thread; may be empty
};

struct Host {
  std::function<void()> redraw;
  std::function<void(std::function<void()>)> post;
  std::function<std::u16string()> clipboard_text;
  std::function<void(bool on)> set_text_input;
  std::function<PickResult(PickerKind kind, const std::u16string& title,
                           const std::filesystem::path& start)>
      pick;
  std::function<void()> close_overlay;
  std::function<void(OverlayPage page, const std::u16string& title)> open_page;
  std::function<void(const std::u16string& text)> log;
  std::function<void(const std::u16string& title, const std::u16string& text)> show_message;
  std::function<void(const std::u16string& title, const std::u16string& text,
                     const std::u16string& action_label, std::function<void()> action)>
      confirm;
  std::function<bool()> job_running;
  std::function<bool()> game_running;
  std::function<bool()> demo_mode;
  std::function<void()> refresh;
  std::function<void(const std::u16string& text)> set_settings_note;
  std::function<void()> cancel_pending;
  std::function<void(std::vector<Task> tasks, JobOptions options)> start_job;
  std::function<void()> cancel_job;  // asks the running job to stop; nothing when none runs
  std::function<std::u16string(const std::u16string& text)> elide_middle;
  std::function<void(const std::u16string& title)> set_window_title;
  std::function<void(const std::u16string& text)> set_status;
  std::function<void()> resume_pending;
};

}  // namespace kvl
