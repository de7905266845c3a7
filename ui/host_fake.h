// A stand-in for the App behind the Host hooks, for the tests of every layer
// that holds a Host pointer: each hook records its call and answers from a
// field the test sets. Posted functions wait until run_posted().
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ui/host.h"

namespace kvl {

class FakeHost {
 public:
  struct PickCall {
    PickerKind kind;
    std::u16string title;
    std::filesystem::path start;
  };
  struct Message {
    std::u16string title, text, action_label;
    std::function<void()> action;  // confirm dialogs only
  };
  struct StartedJob {
    std::vector<Task> tasks;
    JobOptions options;
  };

  FakeHost() {
    host.redraw = [this] { ++redraws; };
    host.post = [this](std::function<void()> fn) {
      std::lock_guard<std::mutex> hold(post_lock_);
      posted_.push_back(std::move(fn));
    };
    host.clipboard_text = [this] { return clipboard; };
    host.set_text_input = [this](bool on) {
      text_input = on;
      ++text_input_calls;
    };
    host.pick = [this](PickerKind kind, const std::u16string& title, const std::filesystem::path& start) {
      picks.push_back(PickCall{kind, title, start});
      return next_pick;
    };
    host.close_overlay = [this] { ++overlay_closes; };
    host.open_page = [this](OverlayPage page, const std::u16string& title) {
      opened_pages.emplace_back(page, title);
    };
    host.log = [this](const std::u16string& text) { logs.push_back(text); };
    host.show_message = [this](const std::u16string& title, const std::u16string& text) {
      messages.push_back(Message{title, text, u"", nullptr});
    };
    host.confirm = [this](const std::u16string& title, const std::u16string& text,
                          const std::u16string& label, std::function<void()> action) {
      confirms.push_back(Message{title, text, label, std::move(action)});
    };
    host.job_running = [this] { return job_running; };
    host.game_running = [this] { return game_running; };
    host.demo_mode = [this] { return demo_mode; };
    host.refresh = [this] { ++refreshes; };
    host.set_settings_note = [this](const std::u16string& text) { settings_note = text; };
    host.cancel_pending = [this] { ++pending_cancels; };
    host.start_job = [this](std::vector<Task> tasks, JobOptions options) {
      jobs.push_back(StartedJob{std::move(tasks), std::move(options)});
    };
    host.cancel_job = [this] {
      ++job_cancels;
      if (on_cancel_job) on_cancel_job();
    };
    host.elide_middle = [this](const std::u16string& text) { return elide ? elide(text) : text; };
    host.set_window_title = [this](const std::u16string& title) { window_title = title; };
    host.set_status = [this](const std::u16string& text) { status = text; };
    host.resume_pending = [this] { ++pending_resumes; };
  }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Runs what was posted so far, in posting order, on the calling thread.
  int run_posted() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> hold(post_lock_);
      now.swap(posted_);
    }
    for (auto& fn : now) fn();
    return static_cast<int>(now.size());
  }

  Host host;  // hand &host to the screen under test

  // Answers the test sets.
  std::u16string clipboard;
  PickResult next_pick;
  bool job_running = false, game_running = false, demo_mode = false;
  std::function<std::u16string(const std::u16string&)> elide;  // empty: text unchanged

  // What the screen did.
  int redraws = 0;
  bool text_input = false;
  int text_input_calls = 0;
  std::vector<PickCall> picks;
  int overlay_closes = 0;
  std::vector<std::pair<OverlayPage, std::u16string>> opened_pages;
  std::vector<std::u16string> logs;
  std::vector<Message> messages, confirms;
  int refreshes = 0;
  std::u16string settings_note;
  int pending_cancels = 0, pending_resumes = 0;
  std::vector<StartedJob> jobs;
  int job_cancels = 0;
  std::function<void()> on_cancel_job;  // what a cancel does, when a test runs a real job
  std::u16string window_title, status;

 private:
  std::mutex post_lock_;
  std::vector<std::function<void()>> posted_;
};

}  // namespace kvl
