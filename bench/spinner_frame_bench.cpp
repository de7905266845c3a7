// One frame while a job runs, painted on the UI thread: the whole frame, as
// every spinner step cost before, against a spinner step and a few new
// Activity lines, which repaint only their boxes. Best of many runs, at the
// default size and at twice the density; the window's upload is not counted
// here (app_job_bench measures the launcher as a whole).
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "bench/best_of.h"
#include "core/platform.h"
#include "core/text.h"

namespace {

void measure(int width, int height, float scale) {
  kvl::App app;
  app.headless = true;
  if (!app.canvas.init(nullptr)) {
    std::fprintf(stderr, "no font: cannot paint\n");
    return;
  }
  app.canvas.resize(width, height, scale);
  app.logical_size = kvl::LogicalSize{width / scale, height / scale};
  // The launcher's own folder as the project, as the idle benchmark has it.
  if (const std::filesystem::path dir = kvl::launcher_dir(); !dir.empty()) {
    app.state.open_project(dir, u"");
  }
  app.refresh();
  // A job in hand with the details shown, as a setup or build looks.
  app.busy = true;
  app.activity.start();
  app.activity.step = u"Compiling the game…";
  for (int i = 0; i < 200; ++i) {
    app.activity.append(kvl::utf8_to_wide("[" + std::to_string(i) + "/2000] Building CXX object recomp/func.cpp.o\n"));
  }
  app.paint();
  app.window.take_damage();

  const double full = kvl::bench::best_ms(50, [&] { app.paint(); });
  Uint32 tick = 1000;
  const double spinner = kvl::bench::best_ms(200, [&] {
    tick += 33;
    app.advance_spinner(tick);
    app.paint_requested();
  });
  int line = 0;
  const double lines = kvl::bench::best_ms(200, [&] {
    app.append_output(kvl::utf8_to_wide("[" + std::to_string(++line) + "/2000] Building CXX object recomp/f.cpp.o\n"));
    app.paint_requested();
  });
  app.busy = false;
  std::printf("  %4dx%-4d  full frame %7.3f ms   spinner step %7.3f ms (%5.1fx less)   a new line %7.3f ms\n", width,
              height, full, spinner, full / spinner, lines);
}

}  // namespace

int main() {
  std::printf("one frame while a job runs, painted (best of many runs)\n");
  measure(1060, 820, 1.0f);
  measure(2120, 1640, 2.0f);
  return 0;
}
