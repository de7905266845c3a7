// Main page speed: a whole frame in its busiest state (ready, five decoded
// 600x850 covers, the details shown with 4000 log lines, a dialog open) at
// 1920x1080 and 3840x2160 beside the 4 ms and 12 ms goals (canvas work alone,
// the 16.7 ms frame budget behind them); five covers decoded after the cache
// is cleared beside 100 ms; and `--render` of the main page as a whole
// process beside 0.3 s. Writes main_page_bench.bmp for a person to look at.
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/render_output.h"
#include "bench/best_of.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/png_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using kvl::bench::best_ms;

void size_frame(kvl::App& app, int width, int height) {
  const float zoom = std::fmin(std::fmax(std::fmin(width / 1060.0f, height / 820.0f), 1.0f), 2.0f);
  app.canvas.resize(width, height, zoom);
  app.logical_size = kvl::LogicalSize{width / zoom, height / zoom};
}

}  // namespace

int main() {
  kvl::test::TempDir dir;
  ::setenv("APPDATA", (dir / "appdata").c_str(), 1);
  const kvl::fs::path root = dir / "project";
  const char* folders[] = {"kazvel", "kazvel2", "bdr3", "bdr4", "kazveleu"};
  for (int i = 0; i < 5; ++i) {
    kvl::test::write_bytes(root / "covers" / (std::string(folders[i]) + ".png"),
                           kvl::test::make_png(600, 850, 0xFF203040u + 0x00200000u * i));
  }

  kvl::App app;
  app.demo = true;
  app.headless = true;
  std::u16string error;
  if (!app.canvas.init(nullptr, &error)) {
    std::printf("no font: %s\n", kvl::wide_to_utf8(error).c_str());
    return 1;
  }
  app.state.open_project(root, u"kazvel");
  app.state.status.dol_present = app.state.status.dol_matches = app.state.status.built = true;
  app.activity.details_shown = true;
  for (int i = 0; i < 4000; ++i) {
    app.activity.append(u"[" + kvl::utf8_to_wide(std::to_string(i)) + u"/4000] Building CXX object recomp/func_" +
                        kvl::utf8_to_wide(std::to_string(i * 7919)) + u".cpp.o\n");
  }
  app.show_message(u"The step did not finish",
                   u"See Activity for the command and the output it printed. The details there usually name the "
                   u"missing file or tool.",
                   u"Close");

  const double decode_ms = best_ms(5, [&] {
    app.games.covers.clear();
    for (const kvl::GameInfo& row : app.games.games()) app.games.cover_for(row);
  });
  std::printf("decode 5 covers of 600x850       %8.2f ms   goal 100 ms\n", decode_ms);

  const struct {
    int w, h;
    double goal;
  } sizes[] = {{1920, 1080, 4}, {3840, 2160, 12}};
  for (const auto& s : sizes) {
    size_frame(app, s.w, s.h);
    app.paint();
    const double ms = best_ms(20, [&] { app.paint(); });
    std::printf("paint the busiest frame %4dx%-4d %8.2f ms   goal %.0f ms (frame budget 16.7 ms)\n", s.w, s.h, ms,
                s.goal);
    if (s.w == 1920) {
      kvl::write_frame_bmp("main_page_bench.bmp", app.canvas.pixels().data(), app.canvas.width(),
                           app.canvas.height());
    }
  }

  const kvl::fs::path exe = kvl::launcher_dir().parent_path() / "KazvelLauncher";
  const std::u16string out = kvl::path_text(dir / "render.bmp");
  const double render_ms = best_ms(3, [&] {
    int code = 0;
    kvl::run_capture(kvl::path_text(exe), {u"--render", out, u"main"}, nullptr, &code, 30000);
  });
  std::printf("--render main as a process       %8.2f ms   goal 300 ms\n", render_ms);
  return 0;
}
