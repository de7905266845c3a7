// The SDL window under the dummy video driver: open, present and read back,
// the texture kept per frame size, the scale rules, clipboard, close and
// destroy, and the main-thread queue's wake-up event.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/main_queue.h"
#include "ui/wake_event.h"
#include "ui/window.h"

namespace kvl {
namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ctest sets the dummy driver; a direct run gets it too.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    std::u16string error;
    ASSERT_TRUE(window.open(u"Kazvel \u2014 Test", 320, 200, &error)) << std::string(error.begin(), error.end());
  }
  void TearDown() override { window.destroy(); }
  Window window;
};

TEST(WindowRules, ScaleForDpi) {
  EXPECT_FLOAT_EQ(scale_for_dpi(true, 144.0f), 1.5f);
  EXPECT_EQ(std::lround(1060 * scale_for_dpi(true, 144.0f)), 1590);
  EXPECT_EQ(std::lround(820 * scale_for_dpi(true, 144.0f)), 1230);
  EXPECT_FLOAT_EQ(scale_for_dpi(true, 40.0f), 1.0f);
  EXPECT_FLOAT_EQ(scale_for_dpi(true, 96.0f), 1.0f);
  EXPECT_FLOAT_EQ(scale_for_dpi(false, 144.0f), 1.0f);
}

// The screens players have, under a window manager that draws a 24-pixel
// title bar and thin borders (openbox's): the room is the usable area less
// 2 x 29 pixels. A minimum that does not fit at the DPI's scale lowers the
// scale; the wanted size (the settings' 1060 x 820, or one saved on a larger
// screen) is kept inside the room.
TEST(WindowRules, FitsTheWindowToTheScreen) {
  const WindowSize minimum{940, 700};
  struct Case {
    const char* screen;
    float dpi;
    WindowSize room, wanted;
    float scale;
    WindowSize size, least;
  } cases[] = {
      {"1366x768 at 96 dpi", 96, {1364, 739}, {1060, 820}, 1.0f, {1060, 739}, {940, 700}},
      {"1366x768 at 120 dpi", 120, {1364, 739}, {1060, 820}, 739.0f / 700, {1119, 739}, {992, 739}},
      {"1366x768 at 135 dpi", 135, {1364, 739}, {1060, 820}, 739.0f / 700, {1119, 739}, {992, 739}},
      {"1920x1080 at 144 dpi", 144, {1918, 1051}, {1060, 820}, 1.5f, {1590, 1051}, {1410, 1050}},
      {"1920x1080 at 157 dpi", 157, {1918, 1051}, {1060, 820}, 1051.0f / 700, {1592, 1051}, {1411, 1051}},
      {"2560x1440 at 192 dpi", 192, {2558, 1411}, {1060, 820}, 2.0f, {2120, 1411}, {1880, 1400}},
      {"saved on a larger screen", 96, {1364, 739}, {2400, 1300}, 1.0f, {1364, 739}, {940, 700}},
      {"saved below the minimum", 96, {1918, 1051}, {500, 400}, 1.0f, {940, 700}, {940, 700}},
      {"usable area unknown", 144, {0, 0}, {1060, 820}, 1.5f, {1590, 1230}, {1410, 1050}},
      {"800x600 netbook", 96, {798, 571}, {1060, 820}, 571.0f / 700, {798, 571}, {767, 571}},
      {"too small even at half size", 96, {300, 200}, {1060, 820}, 0.5f, {300, 200}, {300, 200}},
  };
  for (const Case& c : cases) {
    const WindowFit fit = fit_window(scale_for_dpi(true, c.dpi), c.room, c.wanted, minimum);
    EXPECT_NEAR(fit.scale, c.scale, 1e-5) << c.screen;
    EXPECT_EQ(fit.size.width, c.size.width) << c.screen;
    EXPECT_EQ(fit.size.height, c.size.height) << c.screen;
    EXPECT_EQ(fit.minimum.width, c.least.width) << c.screen;
    EXPECT_EQ(fit.minimum.height, c.least.height) << c.screen;
  }
}

// A window already open whose display changes: dragged from a 1920 x 1080
// monitor to a 1366 x 768 one at a desktop scale of 150 % (openbox's frame
// of 2 x 25 pixels), back again, onto a monitor whose mode shrank, or one
// where a panel appeared. It keeps its size in layout units where the room
// allows, and its minimum and size always fit the room it is in now.
TEST(WindowRules, FitsAgainWhenTheDisplayChanges) {
  const WindowSize minimum{940, 700};
  struct Case {
    const char* change;
    float dpi_scale;
    WindowSize room, current;
    float current_scale;
    float scale;
    WindowSize size, least;
  } cases[] = {
      {"to the smaller monitor", 1.5f, {1364, 743}, {1590, 1055}, 1.5f, 743.0f / 700, {1125, 743}, {998, 743}},
      {"back to the larger one", 1.5f, {1918, 1055}, {1125, 743}, 743.0f / 700, 1.5f, {1590, 1050}, {1410, 1050}},
      {"to the smaller one at 120 dpi", 1.25f, {1364, 743}, {1325, 1025}, 1.25f, 743.0f / 700, {1125, 743}, {998, 743}},
      {"to the smaller one at 96 dpi", 1.0f, {1364, 743}, {1060, 820}, 1.0f, 1.0f, {1060, 743}, {940, 700}},
      {"to a monitor of another dpi", 2.0f, {2558, 1411}, {1060, 820}, 1.0f, 2.0f, {2120, 1411}, {1880, 1400}},
      {"its mode shrank to 1024x600", 743.0f / 700, {1022, 575}, {1125, 743}, 743.0f / 700, 575.0f / 700, {871, 575},
       {772, 575}},
      {"a panel took 40 pixels", 1.0f, {1364, 703}, {1200, 739}, 1.0f, 1.0f, {1200, 703}, {940, 700}},
      // The size the player gave it, at a scale with no whole layout unit
      // per pixel, is kept to the pixel where the scale stays.
      {"to a monitor as large at 150 %", 1.5f, {1918, 1055}, {1591, 1051}, 1.5f, 1.5f, {1591, 1051}, {1410, 1050}},
      {"to a monitor as large at 125 %", 1.25f, {1918, 1055}, {1202, 1001}, 1.25f, 1.25f, {1202, 1001}, {1175, 875}},
      {"the room is unknown", 1.5f, {0, 0}, {1590, 1055}, 1.5f, 1.5f, {1590, 1055}, {1410, 1050}},
      {"no scale known before", 1.0f, {1364, 743}, {1000, 720}, 0.0f, 1.0f, {1000, 720}, {940, 700}},
  };
  for (const Case& c : cases) {
    const WindowFit fit = refit_window(c.dpi_scale, c.room, c.current, c.current_scale, minimum);
    EXPECT_NEAR(fit.scale, c.scale, 1e-5) << c.change;
    EXPECT_EQ(fit.size.width, c.size.width) << c.change;
    EXPECT_EQ(fit.size.height, c.size.height) << c.change;
    EXPECT_EQ(fit.minimum.width, c.least.width) << c.change;
    EXPECT_EQ(fit.minimum.height, c.least.height) << c.change;
    if (c.room.width > 0) {
      EXPECT_LE(fit.size.width, c.room.width) << c.change;
      EXPECT_LE(fit.size.height, c.room.height) << c.change;
    }
  }
}

TEST(WindowRules, WithoutAWindow) {
  Window w;
  int pw = 0, ph = 0;
  w.pixel_size(&pw, &ph);
  EXPECT_EQ(pw, 1);
  EXPECT_EQ(ph, 1);
  EXPECT_FLOAT_EQ(w.display_scale(), 1.0f);
  w.set_user_scale(0.05f);
  EXPECT_FLOAT_EQ(w.user_scale(), 1.0f);
  w.set_user_scale(0.06f);
  EXPECT_FLOAT_EQ(w.user_scale(), 0.06f);
  EXPECT_FLOAT_EQ(w.ui_scale(), 0.06f);
  w.present(nullptr, 0, 0);  // nothing to show on
  EXPECT_TRUE(w.take_redraw());
  EXPECT_FALSE(w.take_redraw());
  w.request_redraw();
  EXPECT_TRUE(w.take_redraw());
  w.destroy();  // nothing to release
}

TEST_F(WindowTest, PresentsAndReadsBackTheSamePixels) {
  int w = 0, h = 0;
  window.pixel_size(&w, &h);
  EXPECT_EQ(w, 320);  // the dummy display reports no DPI: logical size unchanged
  EXPECT_EQ(h, 200);
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) frame[y * w + x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x5A;
  EXPECT_TRUE(window.take_redraw());  // wanted at first
  window.request_redraw();
  window.present(frame.data(), w, h);
  EXPECT_FALSE(window.take_redraw());  // presenting answers it
  std::vector<std::uint32_t> back(frame.size());
  ASSERT_EQ(SDL_RenderReadPixels(window.renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, back.data(), w * 4), 0)
      << SDL_GetError();
  EXPECT_EQ(back, frame);
}

TEST_F(WindowTest, OneTexturePerFrameSize) {
  std::vector<std::uint32_t> a(100 * 80, 0xFF123456u), b(60 * 40, 0xFF654321u);
  window.present(a.data(), 100, 80);
  SDL_Texture* first = window.frame_texture();
  ASSERT_NE(first, nullptr);
  window.present(a.data(), 100, 80);
  EXPECT_EQ(window.frame_texture(), first);
  window.present(b.data(), 60, 40);
  int tw = 0, th = 0;
  ASSERT_EQ(SDL_QueryTexture(window.frame_texture(), nullptr, nullptr, &tw, &th), 0);
  EXPECT_EQ(tw, 60);
  EXPECT_EQ(th, 40);
}

TEST_F(WindowTest, ServicesOfAnOpenWindow) {
  window.set_title(u"Another title \u00e9");
  EXPECT_STREQ(SDL_GetWindowTitle(window.handle()), "Another title \xc3\xa9");
  window.set_minimum_size(94, 70);
  int mw = 0, mh = 0;
  SDL_GetWindowMinimumSize(window.handle(), &mw, &mh);
  EXPECT_EQ(mw, 94);
  EXPECT_EQ(mh, 70);
  window.set_user_scale(1.25f);
  EXPECT_FLOAT_EQ(window.ui_scale(), 1.25f);  // display scale 1 here

  window.set_clipboard(u"");
  EXPECT_EQ(window.clipboard(), u"");
  window.set_clipboard(u"path/\u00fc\U0001F600");
  EXPECT_EQ(window.clipboard(), u"path/\u00fc\U0001F600");

  window.set_text_input(true);
  EXPECT_TRUE(SDL_IsTextInputActive());
  window.set_text_input(false);
  EXPECT_FALSE(SDL_IsTextInputActive());
  window.set_hand_cursor(true);
  window.set_hand_cursor(false);
  window.show();
  EXPECT_EQ(set_dark_title_bar(window.handle()), 0);
}

TEST_F(WindowTest, CloseThenDestroyReleasesOnce) {
  window.close();
  EXPECT_EQ(window.handle(), nullptr);
  EXPECT_EQ(window.renderer(), nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  window.destroy();
  int w = 0, h = 0;
  window.pixel_size(&w, &h);
  EXPECT_EQ(w, 1);
}

TEST_F(WindowTest, PostFromAnotherThreadWakesTheLoop) {
  MainQueue queue;
  const std::uint32_t type = install_wake_event(queue);
  ASSERT_NE(type, 0u);
  SDL_Event drain;
  while (window.poll_event(&drain)) {
  }
  std::atomic<int> ran{0};
  std::thread worker([&] { queue.post([&] { ++ran; }); });
  worker.join();
  SDL_Event event;
  bool woken = false;
  for (int i = 0; i < 20 && !woken; ++i) {
    if (window.wait_event(&event, 100) && event.type == type) woken = true;
  }
  EXPECT_TRUE(woken);
  queue.run_all();
  EXPECT_EQ(ran.load(), 1);
  queue.set_wake({});
}

}  // namespace
}  // namespace kvl
