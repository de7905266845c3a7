// While a job runs the loop paints only what changed: the spinner's bars and
// the Activity lines, each under the canvas's clip. Across a job's life
// (spinner turns, lines arriving, a percentage, the step title changing, the
// details hidden, a dialog opening, the end) the frame the partial repaints
// leave must be, pixel for pixel, what a full repaint draws at that moment.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/control_ids.h"
#include "tests/app/app_fixture.h"
#include "tests/app/flow_test_util.h"

namespace kvl::test {
namespace {

// What the job's worker is asked to do next; the test waits for the effect.
struct Remote {
  std::atomic<int> lines{0};        // lines to print now
  std::atomic<int> percent{-100};   // a progress to report, -100 for none
  std::atomic<bool> next_step{false};
  std::atomic<bool> done{false};
};

int serve(Job& job, Remote& remote, bool last) {
  int printed = 0;
  while (!job.is_cancelled()) {
    for (int n = remote.lines.exchange(0); n > 0; --n) {
      job.log(u"[" + utf8_to_wide(std::to_string(++printed)) + u"/400] Building CXX object recomp/func_8000.cpp.o\n");
    }
    const int percent = remote.percent.exchange(-100);
    if (percent != -100) job.progress(percent);
    if (!last && remote.next_step.exchange(false)) return 0;
    if (remote.done.load()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 130;
}

class PartialRepaint : public AppTest {
 protected:
  void start(int width, int height, float scale) {
    ASSERT_TRUE(app->canvas.init(nullptr)) << "install fonts-dejavu-core";
    app->canvas.resize(width, height, scale);
    app->logical_size = LogicalSize{width / scale, height / scale};
    open_project(make_project("proj", true, false));
    // The box art and the Geckos guide are fetched in the background; their
    // answers (a failing curl) are in before the job, so that every repaint
    // below is the job's own.
    ASSERT_TRUE(pump_until([&] { return !app->geckos.fetching && !app->games.fetching; }));
    app->geckos.stop();
    app->games.stop();
    app->queue.run_all();
    app->paint();
    app->window.take_damage();
    app->start_job({Task{u"Configuring the build…", [this](Job& job) { return serve(job, remote, false); }},
                    Task{u"Compiling the game…", [this](Job& job) { return serve(job, remote, true); }}},
                   {});
    ASSERT_TRUE(pump_until([&] { return app->activity.step == u"Configuring the build…"; }));
    // The job's start refreshed the pages, which asks the guide again.
    ASSERT_TRUE(pump_until([&] { return !app->geckos.fetching; }));
    app->geckos.stop();
    app->queue.run_all();
  }

  template <class Ready>
  bool pump_until(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      app->queue.run_all();
    }
    return true;
  }

  // One turn of the loop's painting, then the frame compared with a full
  // repaint; the partial frame is put back so the next turns build on it.
  App::Painted turn_and_compare(const char* what) {
    SCOPED_TRACE(what);
    const App::Painted painted = app->paint_requested();
    const std::vector<std::uint32_t> partial = app->canvas.pixels();
    app->paint();
    const std::vector<std::uint32_t>& full = app->canvas.pixels();
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < full.size(); ++i) wrong += partial[i] != full[i];
    EXPECT_EQ(wrong, 0u) << "pixels that differ from a full repaint";
    std::copy(partial.begin(), partial.end(), app->canvas.pixel_data());
    return painted;
  }

  void spin(int turns, const char* what) {
    for (int i = 0; i < turns; ++i) {
      tick += 33;
      app->advance_spinner(tick);
      EXPECT_EQ(turn_and_compare(what), App::Painted::areas);
    }
  }

  void print(int lines) {
    const std::size_t before = app->activity.lines.size();
    remote.lines = lines;
    ASSERT_TRUE(pump_until([&] { return app->activity.lines.size() >= before + lines; }));
  }

  void life_of_a_job() {
    EXPECT_EQ(turn_and_compare("job started"), App::Painted::full);
    spin(12, "spinner turns");
    print(3);
    EXPECT_EQ(turn_and_compare("first lines"), App::Painted::areas);
    spin(2, "spinner after lines");
    print(60);  // more than the box shows: the view moves on
    tick += 33;
    app->advance_spinner(tick);
    EXPECT_EQ(turn_and_compare("lines and a spinner step together"), App::Painted::areas);

    remote.percent = 40;
    ASSERT_TRUE(pump_until([&] { return app->activity.progress == 40; }));
    EXPECT_EQ(turn_and_compare("a percentage"), App::Painted::areas);
    remote.percent = 0;
    ASSERT_TRUE(pump_until([&] { return app->activity.progress == -1; }));
    EXPECT_EQ(turn_and_compare("back to the spinner"), App::Painted::areas);

    remote.next_step = true;
    ASSERT_TRUE(pump_until([&] { return app->activity.step == u"Compiling the game…"; }));
    EXPECT_EQ(turn_and_compare("the step title changes"), App::Painted::full);
    spin(3, "spinner in the second step");

    app->click(kIdDetails);
    EXPECT_EQ(turn_and_compare("details hidden"), App::Painted::full);
    spin(3, "spinner with the details hidden");
    print(5);
    EXPECT_EQ(turn_and_compare("lines while the log is hidden"), App::Painted::nothing);
    app->click(kIdDetails);
    EXPECT_EQ(turn_and_compare("details shown again"), App::Painted::full);

    app->show_message(u"The game was not built", u"Activity holds the build's output.", u"Close");
    EXPECT_EQ(turn_and_compare("a dialog opens"), App::Painted::full);
    spin(3, "spinner under the dialog");
    print(4);
    EXPECT_EQ(turn_and_compare("lines under the dialog"), App::Painted::areas);
    app->click(kIdDialogPrimary);
    EXPECT_EQ(turn_and_compare("the dialog closes"), App::Painted::full);

    remote.done = true;
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(turn_and_compare("the job ends"), App::Painted::full);
  }

  std::filesystem::path bin = [this] {
    put_script(temp / "bin", "curl", "exit 7\n");
    return temp / "bin";
  }();
  StandInPath path{bin};
  Remote remote;
  Uint32 tick = 100000;
};

TEST_F(PartialRepaint, MatchesAFullRepaintAcrossAJobAtTheDefaultSize) {
  start(1060, 820, 1.0f);
  life_of_a_job();
}

TEST_F(PartialRepaint, MatchesAFullRepaintAcrossAJobAtDoubleScale) {
  start(2120, 1640, 2.0f);
  life_of_a_job();
}

}  // namespace
}  // namespace kvl::test
