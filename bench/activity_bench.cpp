// Activity panel speed: appending lines at compiler speed and painting the
// panel with few or many lines held. Appends are printed beside plain
// push_backs of the same lines into a deque (the floor of keeping them) and
// the one-second budget for 100 000 lines; painting beside the 16.7 ms frame
// budget, for 100 and for 4000 lines held (the two must match: only the
// visible rows are drawn). Writes activity_bench.bmp for a person to look at.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "tests/ui/bmp_writer.h"
#include "ui/activity_log.h"
#include "ui/canvas.h"
#include "ui/painter.h"

namespace {

using kvl::bench::best_ms;

std::vector<std::u16string> compiler_lines(int count) {
  std::vector<std::u16string> lines;
  lines.reserve(count);
  for (int i = 0; i < count; ++i) {
    std::string text = "[" + std::to_string(i) + "/" + std::to_string(count) +
                       "] Building CXX object CMakeFiles/game.dir/recomp/func_" + std::to_string(i * 7919) +
                       ".cpp.o\n";
    lines.emplace_back(text.begin(), text.end());
  }
  return lines;
}

}  // namespace

int main() {
  constexpr int kLines = 100000;
  const std::vector<std::u16string> lines = compiler_lines(kLines);

  const double append_ms = best_ms(5, [&] {
    kvl::ActivityLog log;
    for (const std::u16string& line : lines) log.append(line);
  });
  const double floor_ms = best_ms(5, [&] {
    std::deque<std::u16string> kept;
    for (const std::u16string& line : lines) {
      kept.emplace_back(line, 0, line.size() - 1);
      if (kept.size() > 4000) kept.pop_front();
    }
  });
  std::u16string block;
  for (const std::u16string& line : lines) block += line;
  const double block_ms = best_ms(5, [&] {
    kvl::ActivityLog log;
    log.append(block);
  });
  std::printf("append %d lines one by one     %8.2f ms   deque floor %6.2f ms (x%4.1f)   %5.1f%% of 1000 ms\n",
              kLines, append_ms, floor_ms, append_ms / floor_ms, append_ms / 10.0);
  std::printf("append %d lines in one text    %8.2f ms   deque floor %6.2f ms (x%4.1f)   %5.1f%% of 1000 ms\n",
              kLines, block_ms, floor_ms, block_ms / floor_ms, block_ms / 10.0);

  kvl::Canvas canvas;
  std::u16string error;
  if (!canvas.init(nullptr, &error)) {
    std::printf("no font: cannot time painting\n");
    return 1;
  }
  canvas.resize(1280, 800, 1.0f);
  kvl::Painter painter(&canvas);
  const kvl::PaintContext ctx{&canvas, &painter, 1280, 800};
  for (int held : {100, 4000}) {
    kvl::ActivityLog log;
    log.start();
    for (int i = 0; i < held; ++i) log.append(lines[i]);
    log.step = u"Compiling the game";
    const double paint_ms = best_ms(20, [&] {
      canvas.clear(kvl::Color::from_rgb(0x12141A));
      painter.clear_regions();
      log.advance_spinner();
      log.paint(ctx, 300, true, true);
    });
    std::printf("paint the panel, %4d lines held      %8.3f ms   %5.1f%% of 16.7 ms\n", held, paint_ms,
                paint_ms / 16.7 * 100.0);
    if (held == 4000) kvl::test::write_bmp("activity_bench.bmp", canvas.pixels().data(), 1280, 800);
  }
  return 0;
}
