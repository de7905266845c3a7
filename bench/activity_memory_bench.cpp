// The launcher's memory while a tool floods its output: the real App (no
// window, the canvas painted as the loop paints it) runs a job whose stand-in
// tool prints 300 MB without a line feed, then 400 MB of compiler-length
// lines, then 400 MB of 5000-byte lines. Printed per run: the resting and the
// peak resident memory of this process (VmRSS, VmHWM reset before each run),
// the rise beside the goal (under 64 MB), and the last lines the Activity
// panel holds, which must be the tool's own end and "[launcher] done".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "core/platform.h"
#include "core/text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A figure of /proc/self/status in MiB ("VmRSS", "VmHWM"); -1 when unread.
double status_mib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
  }
  return -1;
}

// Starts the peak over from the present resident size (Linux 4.0 on).
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

// 99 bytes and a line feed, as a build prints them.
constexpr const char* kCompilerLine =
    "[1234/5678] Building CXX object CMakeFiles/game.dir/recomp/funcs/func_80012345.cpp.o -c -O2 flags!!";

struct Run {
  const char* what;
  std::string script;
};

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / "kvl-memory-bench";
  fs::create_directories(dir);

  kvl::App app;
  app.headless = true;
  if (!app.canvas.init(nullptr)) {
    std::fprintf(stderr, "no font: cannot paint\n");
    return 1;
  }
  app.canvas.resize(1060, 820, 1.0f);
  app.logical_size = kvl::LogicalSize{1060, 820};
  kvl::PaintContext ctx{&app.canvas, &app.painter, 1060, 820};
  const auto paint = [&] {
    app.paint();
    app.activity.paint(ctx, 360, app.busy, app.job.is_running());
  };
  paint();

  const Run runs[] = {
      {"300 MB without a line feed", "head -c 300000000 /dev/zero | tr '\\0' x\n"},
      {"400 MB of 100-byte lines", "yes '" + std::string(kCompilerLine) + "' | head -n 4000000\necho last line of the tool\n"},
      {"400 MB of 5000-byte lines",
       "line=$(head -c 4999 /dev/zero | tr '\\0' y)\nyes \"$line\" | head -n 80000\n"
       "echo last line of the tool\n"},
  };
  bool all_met = true;
  std::printf("Activity memory while a tool floods its output (goal: peak under 64 MB over resting)\n");
  for (const Run& run : runs) {
    const fs::path tool = dir / "flood.sh";
    {
      std::ofstream out(tool);
      out << "#!/bin/sh\n" << run.script;
    }
    fs::permissions(tool, fs::perms::owner_all);
    app.activity.clear();
    paint();
    const double resting = status_mib("VmRSS");
    const bool peak_reset = reset_peak();
    const std::u16string program = kvl::path_text(tool);
    const auto start = Clock::now();
    app.start_job({kvl::Task{u"Compiling the game…",
                             [program](kvl::Job& job) { return job.run_process(program, {}, {}); }}},
                  {});
    while (app.busy) {
      app.queue.run_all();
      if (app.window.take_redraw()) paint();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    paint();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double peak = peak_reset ? status_mib("VmHWM") : -1;
    const double after = status_mib("VmRSS");
    const double rise = peak - resting;
    const bool met = peak_reset && rise < 64.0;
    all_met = all_met && met;
    std::printf("%s (%.1f s)\n", run.what, seconds);
    std::printf("  resting %8.1f MiB   peak %8.1f MiB   rise %7.1f MiB  %s   after %8.1f MiB\n", resting, peak, rise,
                !peak_reset ? "(peak not resettable here)" : met ? "(met)" : "(NOT met)", after);
    const auto& lines = app.activity.lines;
    std::printf("  lines kept %zu; the last two:\n", lines.size());
    for (std::size_t i = lines.size() >= 2 ? lines.size() - 2 : 0; i < lines.size(); ++i) {
      std::string text = kvl::wide_to_utf8(lines[i]);
      if (text.size() > 60) text = text.substr(0, 20) + " ... " + text.substr(text.size() - 35);
      std::printf("    %s\n", text.c_str());
    }
  }
  fs::remove_all(dir);
  std::printf("%s\n", all_met ? "all runs within the goal" : "a run is over the goal");
  return 0;
}
