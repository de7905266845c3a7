// The Host record holds the 22 hooks, and the fake sets every one of them
// and records what the screens ask for, posted work included.
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "ui/host_fake.h"

namespace kvl {
namespace {

TEST(HostRecord, FakeSetsAndRecordsEveryHook) {
  // The size check holds only while every member is a std::function of one shape, so adding a hook
  // of another type or any other member breaks the build here rather than at run time.
  static_assert(sizeof(Host) == 22 * sizeof(std::function<void()>), "one member per hook, nothing else");
  FakeHost fake;
  Host& h = fake.host;
  const bool set[] = {bool(h.redraw),        bool(h.post),         bool(h.clipboard_text),    bool(h.set_text_input),
                      bool(h.pick),          bool(h.close_overlay), bool(h.open_page),        bool(h.log),
                      bool(h.show_message),  bool(h.confirm),      bool(h.job_running),       bool(h.game_running),
                      bool(h.demo_mode),     bool(h.refresh),      bool(h.set_settings_note), bool(h.cancel_pending),
                      bool(h.start_job),     bool(h.elide_middle), bool(h.set_window_title),  bool(h.set_status),
                      bool(h.resume_pending), bool(h.cancel_job)};
  for (bool hook : set) EXPECT_TRUE(hook);

  int ran = 0;
  // The post hook is called from another thread; the fake only queues the work, so nothing runs
  // until run_posted on this thread, which returns how many queued items it ran.
  std::thread worker([&] { h.post([&] { ++ran; }); });
  worker.join();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(fake.run_posted(), 1);
  EXPECT_EQ(ran, 1);

  bool confirmed = false;
  // The fake keeps each confirm request; calling the stored action stands in for pressing the
  // confirm button.
  h.confirm(u"Version 1.8.0 is available", u"text", u"Update now", [&] { confirmed = true; });
  ASSERT_EQ(fake.confirms.size(), 1u);
  fake.confirms[0].action();
  EXPECT_TRUE(confirmed);

  JobOptions options;
  options.quit_after = true;
  h.start_job({Task{u"step", [](Job&) { return 0; }}}, std::move(options));
  ASSERT_EQ(fake.jobs.size(), 1u);
  EXPECT_TRUE(fake.jobs[0].options.quit_after);
  EXPECT_EQ(fake.jobs[0].tasks[0].label, u"step");

  fake.job_running = true;
  EXPECT_TRUE(h.job_running());
  h.open_page(OverlayPage::geckos, u"Geckos");
  EXPECT_EQ(fake.opened_pages.back().first, OverlayPage::geckos);
  // The elide_middle hook forwards to whatever fake.elide holds, so replacing it here changes what
  // the screen receives.
  fake.elide = [](const std::u16string& t) { return t.substr(0, 2) + u"\u2026"; };
  EXPECT_EQ(h.elide_middle(u"abcdef"), u"ab\u2026");
}

}  // namespace
}  // namespace kvl
