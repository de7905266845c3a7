// An output flood through the App: a stand-in tool writes 100 000 compiler
// lines through a job into the Activity panel while the loop runs the queue
// and paints frames as the real loop does. Printed beside the same tool
// writing to /dev/null (goal: under 2x its wall time) and the 33 ms frame
// budget (goal: no turn of the loop longer).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "core/platform.h"
#include "core/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / "kvl-flood-bench";
  fs::create_directories(dir);
  const fs::path tool = dir / "flood.sh";
  {
    std::ofstream out(tool);
    out << "#!/bin/sh\n"
           "awk 'BEGIN { for (i = 1; i <= 100000; i++) printf \"[%d/100000] Building CXX object "
           "CMakeFiles/game.dir/recomp/func_%d.cpp.o\\n\", i, i * 7919 }'\n";
  }
  fs::permissions(tool, fs::perms::owner_all);

  // The peer: the same tool with its output thrown away.
  const auto peer_start = Clock::now();
  int code = -1;
  kvl::run_capture(u"/bin/sh", {u"-c", kvl::path_text(tool) + u" > /dev/null"}, nullptr, &code);
  const double peer_ms = ms_since(peer_start);

  kvl::App app;
  app.headless = true;
  if (!app.canvas.init(nullptr)) {
    std::fprintf(stderr, "no font: cannot paint\n");
    return 1;
  }
  app.canvas.resize(1060, 820, 1.0f);
  app.logical_size = kvl::LogicalSize{1060, 820};

  const std::u16string program = kvl::path_text(tool);
  const auto start = Clock::now();
  app.start_job({kvl::Task{u"Compiling the game…",
                           [program](kvl::Job& job) { return job.run_process(program, {}, {}); }}},
                {});
  double worst_turn = 0;
  int frames = 0;
  while (app.busy) {
    const auto turn = Clock::now();
    app.queue.run_all();
    if (app.window.take_redraw()) {
      app.paint();
      // The Activity panel as the main page shows it beside the covers.
      kvl::PaintContext ctx{&app.canvas, &app.painter, 1060, 820};
      app.activity.paint(ctx, 360, app.busy, app.job.is_running());
      ++frames;
    }
    worst_turn = std::max(worst_turn, ms_since(turn));
    // The real loop waits for the wake-up event here; a short sleep stands in.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double app_ms = ms_since(start);

  std::printf("output flood: 100000 lines through a job into Activity\n");
  std::printf("  tool to /dev/null      %8.1f ms\n", peer_ms);
  std::printf("  through the App        %8.1f ms  (%.2fx; goal under 2x)\n", app_ms, app_ms / peer_ms);
  std::printf("  frames painted         %8d\n", frames);
  std::printf("  longest loop turn      %8.1f ms  (goal at most 33 ms)\n", worst_turn);
  std::printf("  lines kept             %8zu  (the newest 4000)\n", app.activity.lines.size());
  fs::remove_all(dir);
  return 0;
}
