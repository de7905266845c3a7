// What a running job costs the player: the real launcher under Xvfb runs a
// setup whose tool (a stand-in nodtool) is quiet, or prints about 20 lines a
// second as a build does, while the spinner turns. Its CPU time (user +
// system from /proc, every thread) over 10 s, the median of several runs,
// printed beside the goals: quiet under 5% of one core at 1060x820 and under
// 10% at 2120x1640 (a display of twice the density), 20 lines a second under
// 8% at 1060x820.
//
//   app_job_bench [LAUNCHER] [RUNS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/control_ids.h"
#include "app/test_package.h"
#include "bench/disc_measures.h"
#include "bench/xvfb_launcher.h"
#include "core/process.h"
#include "core/text.h"

namespace {

namespace fs = std::filesystem;
using kvl::bench::cpu_ticks;
using kvl::bench::spawn;

constexpr int kMeasureSeconds = 10;

void write_script(const fs::path& path, const std::string& text) {
  { std::ofstream(path) << text; }
  fs::permissions(path, fs::perms::owner_all);
}

// xdotool's standard output, empty on failure.
std::string xdotool(const std::vector<std::u16string>& args) {
  std::string out;
  int code = -1;
  bool timed_out = false;
  if (!kvl::run_capture(u"/usr/bin/xdotool", args, &out, &code, 10000, &timed_out) || timed_out || code != 0) {
    return {};
  }
  return out;
}

// Where the state card's main button ("Set up the disc…") lies, in window
// pixels: the launcher's own layout for the same project, settings and size.
std::optional<std::pair<int, int>> main_button_at(const fs::path& project, float scale) {
  kvl::App app;
  app.headless = true;
  if (!app.canvas.init(nullptr)) return std::nullopt;
  app.canvas.resize(static_cast<int>(1060 * scale), static_cast<int>(820 * scale), scale);
  app.logical_size = kvl::LogicalSize{1060, 820};
  app.state.reload_settings();
  app.state.open_project(project, app.state.settings.game);
  app.refresh();
  app.paint();
  const std::optional<kvl::Rect> r = app.painter.find_region(kvl::kIdMainButton);
  if (!r) return std::nullopt;
  return std::make_pair(static_cast<int>((r->x + r->w / 2) * scale), static_cast<int>((r->y + r->h / 2) * scale));
}

// One run: the launcher started in a fresh project, the setup started with a
// click, then the CPU the launcher spent over the measure; negative on failure.
double measure(const fs::path& launcher, int dpi, bool chatty) {
  kvl::bench::Xvfb xvfb(dpi);
  if (xvfb.name.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return -1;
  }
  const fs::path dir = fs::temp_directory_path() / ("kvl-job-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  const fs::path appdata = dir / "appdata", bin = dir / "bin", project = dir / "project";
  fs::create_directories(appdata / "KazvelLauncher");
  fs::create_directories(bin);
  std::ofstream(appdata / "KazvelLauncher" / "settings.ini") << "checkUpdates=0\n";
  // The launcher's own folder is its project: a copy of it in a project
  // whose disc is not extracted yet.
  kvl::test::put_game_package(dir / "package");
  std::string error;
  if (!kvl::test::make_test_project(dir / "package", project, std::string(40, 'a'), &error)) {
    std::fprintf(stderr, "no project: %s\n", error.c_str());
    return -1;
  }
  fs::copy_file(launcher, project / "KazvelLauncher");
  fs::permissions(project / "KazvelLauncher", fs::perms::owner_all);
  const fs::path image = dir / "disc.rvz";
  std::ofstream(image) << "not read: the stand-in converter never opens it\n";
  const fs::path started = dir / "started";
  // Box art and updates stay at home; the file dialog answers with the image.
  write_script(bin / "curl", "#!/bin/sh\nexit 7\n");
  write_script(bin / "zenity", "#!/bin/sh\necho '" + image.string() + "'\n");
  // The converter the setup runs first: silent, or ninja's pace of lines.
  const std::string body = chatty ? "i=0\nwhile [ $i -lt 2000 ]; do i=$((i+1)); echo \"[$i/2000] Building CXX object "
                                    "recomp/func_$i.cpp.o\"; sleep 0.05; done\n"
                                  : "sleep 120\n";
  write_script(bin / "nodtool", "#!/bin/sh\ntouch '" + started.string() + "'\n" + body);

  setenv("DISPLAY", xvfb.name.c_str(), 1);
  setenv("APPDATA", appdata.c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("WAYLAND_DISPLAY");
  // SDL reads the density from the screen's size in millimetres only without
  // XRandR: Xvfb's RandR output has none, and the window would then open at
  // 1060x820 whatever the dpi.
  setenv("SDL_VIDEO_X11_XRANDR", "0", 1);
  static const std::string old_path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

  const float scale = static_cast<float>(dpi) / 96.0f;
  const std::optional<std::pair<int, int>> at = main_button_at(project, scale);
  const pid_t app = spawn({(project / "KazvelLauncher").string()});
  double result = -1;
  if (!at || app <= 0) {
    std::fprintf(stderr, "the launcher did not start or has no main button\n");
  } else {
    // The window is looked up again before each try: SDL may replace it
    // while it settles on a renderer, and the first frame may not be up yet.
    for (int attempt = 0; attempt < 40 && !fs::exists(started); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      const std::string found = xdotool({u"search", u"--onlyvisible", u"--name", u"Launcher"});
      std::size_t from = 0;
      while (from < found.size() && !fs::exists(started)) {
        std::size_t nl = found.find('\n', from);
        if (nl == std::string::npos) nl = found.size();
        const std::u16string id = kvl::utf8_to_wide(found.substr(from, nl - from));
        from = nl + 1;
        if (id.empty()) continue;
        xdotool({u"mousemove", u"--window", id, kvl::utf8_to_wide(std::to_string(at->first)),
                 kvl::utf8_to_wide(std::to_string(at->second))});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        xdotool({u"click", u"1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    }
    // The window's size in pixels, so that a density SDL did not see shows
    // as a failed run instead of a figure for the wrong size.
    const std::string geometry = xdotool({u"search", u"--onlyvisible", u"--name", u"Launcher", u"getwindowgeometry"});
    const std::string want = "Geometry: " + std::to_string(static_cast<int>(1060 * scale)) + "x" +
                             std::to_string(static_cast<int>(820 * scale));
    if (!fs::exists(started)) {
      std::fprintf(stderr, "the setup did not start\n");
    } else if (geometry.find(want) == std::string::npos) {
      std::fprintf(stderr, "the window is not %s: %s\n", want.c_str() + 10, geometry.c_str());
    } else {
      // The pointer leaves the window, so that no hover changes the picture.
      xdotool({u"mousemove", u"2870", u"1910"});
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const long long before = cpu_ticks(app);
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
      const long long after = cpu_ticks(app);
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (before >= 0 && after >= 0) result = 100.0 * kvl::bench::ticks_to_seconds(after - before) / wall;
    }
  }
  kvl::bench::end(app);
  fs::remove_all(dir);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path launcher =
      argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path().parent_path() / "KazvelLauncher";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) {
    std::fprintf(stderr, "needs Xvfb and xdotool\n");
    return 1;
  }
  struct Case {
    const char* what;
    int dpi;
    bool chatty;
    double goal;
  };
  const Case cases[] = {
      {"quiet tool, 1060x820      ", 96, false, 5},
      {"quiet tool, 2120x1640     ", 192, false, 10},
      {"20 lines a second, 1060x820", 96, true, 8},
      {"20 lines a second, 2120x1640", 192, true, 0},
  };
  std::printf("launcher under Xvfb while a setup runs, CPU of one core over %d s, median of %d runs\n",
              kMeasureSeconds, runs);
  int failed = 0;
  for (const Case& c : cases) {
    std::vector<double> figures;
    for (int i = 0; i < runs; ++i) {
      const double f = measure(launcher, c.dpi, c.chatty);
      if (f >= 0) figures.push_back(f);
    }
    if (figures.empty()) {
      std::printf("  %-30s  no figure (see above)\n", c.what);
      ++failed;
      continue;
    }
    const double m = kvl::bench::median(figures);
    std::string spread;
    for (double f : figures) {
      char one[32];
      std::snprintf(one, sizeof one, "%.1f ", f);
      spread += one;
    }
    if (c.goal > 0) {
      std::printf("  %-30s %5.2f%%  (goal under %.0f%%)  runs: %s\n", c.what, m, c.goal, spread.c_str());
    } else {
      std::printf("  %-30s %5.2f%%  (no goal)  runs: %s\n", c.what, m, spread.c_str());
    }
  }
  return failed ? 1 : 0;
}
