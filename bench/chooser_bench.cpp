// Own chooser listing speed: a folder of 10 000 entries listed, filtered and
// sorted, beside a bare directory read of the same folder (the floor of
// asking the file system) and the 50 ms budget. Also paints the chooser over
// that folder beside the 16.7 ms frame budget and writes chooser_bench.bmp,
// then again with a 10-million-character paste in the path field.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/best_of.h"
#include "tests/ui/bmp_writer.h"
#include "ui/canvas.h"
#include "ui/host_fake.h"
#include "ui/picker.h"

namespace {

namespace fs = std::filesystem;
using kvl::bench::best_ms;

// 10 000 entries: 500 folders, then files of mixed case, half of them disc images.
bool make_tree(const fs::path& dir) {
  std::error_code ec;
  for (int i = 0; i < 500; ++i) {
    if (!fs::create_directory(dir / ("Folder " + std::to_string(i * 37 % 500)), ec)) return false;
  }
  const char* endings[] = {".iso", ".ISO", ".txt", ".Rvz", ".png", ".ciso", ".bin", ".xdelta"};
  for (int i = 0; i < 9500; ++i) {
    const std::string name = (i % 2 ? "Kazvel " : "kazvel ") + std::to_string(i * 7919 % 9500) + endings[i % 8];
    std::ofstream(dir / name).put('x');
  }
  return true;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "kvl-chooser-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::printf("cannot make a temporary folder\n");
    return 1;
  }
  const fs::path dir = pattern;
  if (!make_tree(dir)) {
    std::printf("cannot fill %s\n", pattern.c_str());
    return 1;
  }

  std::size_t seen = 0;
  const double floor_ms = best_ms(7, [&] {
    seen = 0;
    for (const auto& entry : fs::directory_iterator(dir)) seen += entry.path().filename().native().size() > 0;
  });
  kvl::FakeHost fake;
  kvl::PickerScreen picker(&fake.host);
  for (kvl::PickerKind kind : {kvl::PickerKind::disc_image, kvl::PickerKind::folder}) {
    picker.choose(kind, u"Choose your own disc image", dir, nullptr);
    const double list_ms = best_ms(7, [&] { picker.relist(); });
    std::printf("list %zu entries, %-11s -> %5zu rows  %7.2f ms   directory read %6.2f ms (x%4.1f)   %5.1f%% of 50 ms\n",
                seen, kind == kvl::PickerKind::folder ? "folders" : "disc images", picker.state().entries.size(),
                list_ms, floor_ms, list_ms / floor_ms, list_ms / 50.0 * 100.0);
  }

  kvl::Canvas canvas;
  std::u16string error;
  if (canvas.init(nullptr, &error)) {
    canvas.resize(1280, 800, 1.0f);
    kvl::Painter painter(&canvas);
    const kvl::PaintContext ctx{&canvas, &painter, 1280, 800};
    picker.choose(kvl::PickerKind::disc_image, u"Choose your own disc image", dir, nullptr);
    picker.on_wheel(-200);
    const double paint_ms = best_ms(20, [&] {
      canvas.clear(kvl::Color::from_rgb(0x12141A));
      painter.clear_regions();
      picker.paint(ctx);
    });
    std::printf("paint the chooser over that folder      %7.3f ms   %5.1f%% of 16.7 ms\n", paint_ms,
                paint_ms / 16.7 * 100.0);
    kvl::test::write_bmp("chooser_bench.bmp", canvas.pixels().data(), 1280, 800);

    // A paste of ten million characters in the path field: its shortened
    // form must cost about what fits, not a measure per step of a search.
    picker.state().typed_path.assign(10000000, u'a');
    picker.state().typing = true;
    const double long_ms = best_ms(5, [&] {
      canvas.clear(kvl::Color::from_rgb(0x12141A));
      painter.clear_regions();
      picker.paint(ctx);
    });
    std::printf("paint with a 10-million-character path  %7.3f ms   %5.1f%% of 16.7 ms\n", long_ms,
                long_ms / 16.7 * 100.0);
    const std::u16string long_text(10000000, u'a');
    const double middle_ms = best_ms(5, [&] { (void)painter.elide_middle(long_text, 4, 568.0f); });
    std::printf("elide_middle of 10 million characters    %7.3f ms\n", middle_ms);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
