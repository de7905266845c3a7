// Painting speed of the software canvas, each figure printed beside a plain
// memset of the same frame (the physical floor of touching every pixel) and
// the 16.7 ms budget of one frame at 60 Hz; the combined frame (clear and
// present, a full-window panel, 100 glyphs, a measure, five covers) is also
// set against its 4 ms goal. Also writes a sample frame (shapes, the ten text
// styles, an image, the logo) as a BMP file for a person to look at:
//   canvas_bench [sample.bmp]
// For profilers (callgrind, perf) and for checking that a speed-up leaves
// every pixel word as it was, paint only the combined frame N times and
// optionally write the last one:
//   canvas_bench --frames N [frame.bmp]
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/bmp_writer.h"
#include "ui/canvas.h"
#include "ui/window.h"

namespace {

using kvl::Box;
using kvl::Canvas;
using kvl::Color;

// Mean milliseconds of processor time per call, run for at least a quarter
// of a second. Processor time rather than wall time, so that a busy machine
// (a parallel build) does not inflate the figures.
double time_ms(const std::function<void()>& fn) {
  fn();  // warm-up: caches, textures, page faults
  int runs = 0;
  const std::clock_t start = std::clock();
  std::clock_t now = start;
  do {
    fn();
    ++runs;
    now = std::clock();
  } while (now - start < CLOCKS_PER_SEC / 4 || runs < 5);
  return 1000.0 * static_cast<double>(now - start) / CLOCKS_PER_SEC / runs;
}

double memset_ms(int w, int h) {
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(w) * h);
  volatile std::uint32_t sink = 0;
  unsigned char value = 0;
  const double ms = time_ms([&] {
    std::memset(frame.data(), ++value, frame.size() * 4);
    sink = sink + frame[frame.size() / 2];
  });
  (void)sink;
  return ms;
}

void report(const char* what, double ms, double anchor) {
  std::printf("%-52s %8.3f ms   memset %6.3f ms (x%5.1f)   %5.1f%% of 16.7 ms\n", what, ms, anchor,
              ms / anchor, ms / 16.7 * 100.0);
}

constexpr double kFrameGoalMs = 4.0;

const char16_t kBody[] =
    u"Extracting the disc into the project folder; this takes a minute. The Activity log shows each file.";

// A box-art stand-in: a gradient with a frame, 512 x 720 like a typical cover.
std::vector<std::uint32_t> make_cover(int w, int h) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool edge = x < 12 || y < 12 || x >= w - 12 || y >= h - 12;
      px[y * w + x] = edge ? 0xFFE2693Au : 0xFF000000u | (x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x60;
    }
  return px;
}

// One frame of the launcher's main page, roughly: header, covers, state card,
// Activity panel with log lines.
void paint_main_page(Canvas& c, float w, float h, const std::vector<std::uint32_t>& cover) {
  c.clear(Color::from_rgb(0x12141A));
  c.draw_logo(Box{24, 18, 72, 66});
  c.draw_text(u"Kazvel: Skarnfall", Box{88, 20, 600, 56}, 0, Color::from_rgb(0xE7E9EF), 0, 0, false);
  c.draw_text(u"Launcher 1.7.2 \u2014 project folder ready", Box{88, 56, 600, 76}, 6,
              Color::from_rgb(0x98A1B2), 0, 0, false);
  for (int i = 0; i < 5; ++i) {
    const float x = 24 + i * 170.0f;
    c.draw_image(Box{x, 100, x + 150, 310}, cover.data(), 512, 720, 12, 1);
    c.stroke_round_rect(Box{x, 100, x + 150, 310}, 12, Color::from_rgb(0x272C36), 1);
    c.draw_text(u"Kazvel", Box{x, 316, x + 150, 336}, 5, Color::from_rgb(0xE7E9EF), 1, 0, false);
  }
  c.fill_round_rect(Box{24, 350, w - 24, 470}, 14, Color::from_rgb(0x1B1E25));
  c.stroke_round_rect(Box{24, 350, w - 24, 470}, 14, Color::from_rgb(0x272C36), 1);
  c.draw_text(u"Ready to play", Box{44, 366, 400, 390}, 3, Color::from_rgb(0xE7E9EF), 0, 0, false);
  c.draw_text(kBody, Box{44, 396, w - 260, 460}, 5, Color::from_rgb(0x98A1B2), 0, 0, true);
  c.fill_round_rect(Box{w - 220, 400, w - 44, 440}, 8, Color::from_rgb(0xE2693A));
  c.draw_text_middle(u"Play", Box{w - 220, 400, w - 44, 440}, 8, Color::from_rgb(0xFFFFFF), 1);
  c.fill_round_rect(Box{24, 486, w - 24, h - 24}, 14, Color::from_rgb(0x1B1E25));
  c.stroke_round_rect(Box{24, 486, w - 24, h - 24}, 14, Color::from_rgb(0x272C36), 1);
  c.fill_round_rect(Box{44, 530, w - 44, h - 72}, 10, Color::from_rgb(0x0D0F13));
  c.stroke_round_rect(Box{44, 530, w - 44, h - 72}, 10, Color::from_rgb(0x242932), 1);
  float y = 538;
  const float lh = c.line_height(7);
  for (int i = 0; y + lh < h - 80; ++i, y += lh) {
    c.draw_text_middle(i % 3 == 0 ? u"[launcher] extracting files/stage/battle_07.dat" : u"$ ninja -C build",
                       Box{56, y, w - 56, y + lh + 2}, 7, Color::from_rgb(0xC8CEDE), 0);
  }
  c.fill_round_rect(Box{44, h - 56, w - 44, h - 50}, 3, Color::from_rgb(0x242932));
  c.fill_round_rect(Box{44, h - 56, (w - 44) * 0.6f, h - 50}, 3, Color::from_rgb(0xE2693A));
}

// The frame the 4 ms goal is set for, at 1920 x 1080 and scale 1; present
// is left out when asked, to tell the canvas's share from the window's.
void paint_goal_frame(Canvas& c, const std::u16string& hundred, const std::vector<std::uint32_t>& cover,
                      bool present = true) {
  c.clear(Color::from_rgb(0x12141A));
  c.fill_round_rect(Box{0, 0, 1920, 1080}, 14, Color::from_rgb(0x1B1E25));
  c.stroke_round_rect(Box{0, 0, 1920, 1080}, 14, Color::from_rgb(0x272C36), 1);
  c.draw_text(hundred, Box{40, 40, 1880, 80}, 5, Color::from_rgb(0xE7E9EF), 0, 0, false);
  (void)c.text_width(hundred, 5);
  for (int i = 0; i < 5; ++i) {
    const float x = 40 + i * 320.0f;
    c.draw_image(Box{x, 100, x + 300, 520}, cover.data(), 512, 720, 12, 1);
  }
  if (present) c.present();
}

void write_sample(Canvas& c, const std::vector<std::uint32_t>& cover, const char* path) {
  c.resize(900, 640, 1.0f);
  c.clear(Color::from_rgb(0x12141A));
  c.draw_logo(Box{24, 24, 152, 152});
  c.draw_image(Box{170, 24, 270, 164}, cover.data(), 512, 720, 12, 1);
  c.draw_image(Box{290, 24, 430, 164}, cover.data(), 512, 720, 70, 0.8f);
  c.fill_round_rect(Box{450, 24, 640, 100}, 14, Color::from_rgb(0x1B1E25));
  c.stroke_round_rect(Box{450, 24, 640, 100}, 14, Color::from_rgb(0x333A46), 1);
  c.fill_round_rect(Box{660, 24, 860, 60}, 8, Color::from_rgb(0xE2693A));
  c.draw_text_middle(u"Primary", Box{660, 24, 860, 60}, 8, Color::from_rgb(0xFFFFFF), 1);
  c.fill_round_rect(Box{660, 70, 860, 100}, 15, Color::from_rgb(0x4EC98A, 0.5f));
  c.fill_circle(470, 130, 10, Color::from_rgb(0xF0705C));
  c.fill_circle(500, 130, 3.5f, Color::from_rgb(0xE8B64C));
  c.draw_line(530, 150, 600, 110, Color::from_rgb(0x8FB4FF), 1.8f);
  c.draw_line(610, 110, 640, 150, Color::from_rgb(0xFFFFFF), 1);
  c.draw_line(660, 130, 860, 130, Color::from_rgb(0x98A1B2), 1);
  const int styles[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  float y = 180;
  for (int s : styles) {
    const float lh = c.line_height(s);
    const std::u16string label = u"Style " + std::u16string(1, static_cast<char16_t>(u'0' + s)) +
                                 u": Kazvel Launcher \u2014 AV Wa 0123 \u00e9\u00fc\u00df";
    c.draw_text(label, Box{24, y, 876, y + lh}, s, Color::from_rgb(0xE7E9EF), 0, 0, false);
    y += lh + 2;
  }
  c.draw_text(kBody, Box{24, 420, 420, 480}, 5, Color::from_rgb(0x98A1B2), 2, 0, true);
  c.stroke_round_rect(Box{24, 420, 420, 480}, 4, Color::from_rgb(0x333A46), 1);
  if (kvl::test::write_bmp(path, c.pixels().data(), c.width(), c.height())) {
    std::printf("sample frame written to %s\n", path);
  } else {
    std::printf("cannot write %s\n", path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Canvas canvas;
  std::u16string error;
  kvl::Window window;
  setenv("SDL_VIDEODRIVER", "dummy", 0);  // a desktop run may show the window
  const bool have_window = window.open(u"canvas bench", 1920, 1080, &error);
  if (!canvas.init([&](const std::uint32_t* p, int w, int h) { window.present(p, w, h); }, &error)) {
    std::fprintf(stderr, "%s\n", std::string(error.begin(), error.end()).c_str());
    return 1;
  }
  const std::vector<std::uint32_t> cover = make_cover(512, 720);
  const std::u16string hundred(kBody, 100);

  if (argc > 2 && std::strcmp(argv[1], "--frames") == 0) {
    canvas.resize(1920, 1080, 1.0f);
    const int frames = std::atoi(argv[2]);
    for (int i = 0; i < frames; ++i) paint_goal_frame(canvas, hundred, cover);
    if (argc > 3 && !kvl::test::write_bmp(argv[3], canvas.pixels().data(), canvas.width(), canvas.height())) {
      std::fprintf(stderr, "cannot write %s\n", argv[3]);
      return 1;
    }
    window.destroy();
    return 0;
  }

  std::printf("1920 x 1080, scale 1\n");
  const double anchor = memset_ms(1920, 1080);
  canvas.resize(1920, 1080, 1.0f);
  const Color bg = Color::from_rgb(0x12141A);
  report("clear", time_ms([&] { canvas.clear(bg); }), anchor);
  if (have_window) {
    report("clear + present (SDL, dummy driver)", time_ms([&] {
             canvas.clear(bg);
             canvas.present();
           }),
           anchor);
  }
  report("full-window rounded panel (fill + stroke)", time_ms([&] {
           canvas.fill_round_rect(Box{0, 0, 1920, 1080}, 14, Color::from_rgb(0x1B1E25));
           canvas.stroke_round_rect(Box{0, 0, 1920, 1080}, 14, Color::from_rgb(0x272C36), 1);
         }),
         anchor);
  report("translucent full-window rounded panel", time_ms([&] {
           canvas.fill_round_rect(Box{0, 0, 1920, 1080}, 14, Color::from_rgb(0x000000, 0.5f));
         }),
         anchor);
  report("100 glyphs of body text, warm cache", time_ms([&] {
           canvas.draw_text(hundred, Box{40, 40, 1880, 80}, 5, Color::from_rgb(0xE7E9EF), 0, 0, false);
         }),
         anchor);
  report("measure of a 100-character line", time_ms([&] { (void)canvas.text_width(hundred, 5); }), anchor);
  report("five 300 x 420 covers, cover fit, radius 12", time_ms([&] {
           for (int i = 0; i < 5; ++i) {
             const float x = 40 + i * 320.0f;
             canvas.draw_image(Box{x, 100, x + 300, 520}, cover.data(), 512, 720, 12, 1);
           }
         }),
         anchor);
  const double frame_ms = time_ms([&] { paint_goal_frame(canvas, hundred, cover); });
  report(have_window ? "all of the above as one frame, with present" : "all of the above as one frame (no window)",
         frame_ms, anchor);
  const double canvas_ms = time_ms([&] { paint_goal_frame(canvas, hundred, cover, false); });
  report("the same frame without present (canvas only)", canvas_ms, anchor);
  std::printf("\ncombined frame %.3f ms against the goal of %.1f ms: %s (canvas %.3f ms, present %.3f ms);\n"
              "memset of the same frame %.3f ms, so the frame costs %.1f memsets\n",
              frame_ms, kFrameGoalMs, frame_ms < kFrameGoalMs ? "met" : "NOT met", canvas_ms, frame_ms - canvas_ms,
              anchor, frame_ms / anchor);

  for (float scale : {1.0f, 2.0f}) {
    const int w = static_cast<int>(1060 * scale), h = static_cast<int>(820 * scale);
    std::printf("\nmain page, 1060 x 820 logical at scale %.0f (%d x %d pixels)\n", scale, w, h);
    canvas.resize(w, h, scale);
    report("whole frame", time_ms([&] { paint_main_page(canvas, 1060, 820, cover); }), memset_ms(w, h));
  }

  write_sample(canvas, cover, argc > 1 ? argv[1] : "canvas_sample.bmp");
  window.destroy();
  return 0;
}
