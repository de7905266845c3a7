// The Players page painted inside the App's panel (660 by 304, centred,
// titled "Players", with its "Done" button): the regions its rows and list
// leave, where the list opens, and the frames written as BMP files into the
// working folder for a person to look at.
#include "settings/players_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "settings/game_stand_in.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "tests/ui/bmp_writer.h"
#include "ui/canvas.h"
#include "ui/host_fake.h"
#include "ui/painter.h"

namespace kvl {
namespace {

class PlayersPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::u16string error;
    ASSERT_TRUE(canvas.init(nullptr, &error)) << "install fonts-dejavu-core";
    fake.demo_mode = true;
    screen.open();
  }

  // Paints the frame the App would for page 4 at the logical size and scale,
  // with the list on top when one is open; returns the panel.
  Rect paint(float width, float height, float scale, bool busy = false) {
    canvas.resize(int(width * scale), int(height * scale), scale);
    canvas.clear(Color::from_rgb(0x12141A));
    painter.clear_regions();
    canvas.fill_rect(Box{0, 0, width, height}, Color::from_rgb(0x000000, 0.62f));
    const Rect panel{(width - 660) / 2, (height - 304) / 2, 660, 304};
    const Box box = Box::of(panel);
    canvas.fill_round_rect(box, 16, Color::from_rgb(0x171A21));
    canvas.stroke_round_rect(box, 16, Color::from_rgb(0x333A46), 1);
    canvas.draw_text(u"Players", Box{box.left + 26, box.top + 20, box.right - 26, box.top + 50}, 3,
                     Color::from_rgb(0xE7E9EF), 0, 0, true);
    const PaintContext ctx{&canvas, &painter, width, height};
    screen.paint(ctx, panel, busy);
    painter.draw_button(61, Rect{box.right - 156, box.bottom - 56, 130, 36}, u"Done", true, true, false, 8);
    if (screen.open_list >= 0) screen.paint_choice_list(ctx);
    return panel;
  }
  void save(const std::string& name) {
    test::write_bmp(name + ".bmp", canvas.pixels().data(), canvas.width(), canvas.height());
  }
  // Whether text in the accent colour shows inside the rectangle (anti-aliased
  // glyphs rarely reach the exact colour, so any strongly orange pixel counts).
  bool accent_in(const Rect& r, float scale) const {
    for (int y = int(r.y * scale); y < int((r.y + r.h) * scale); ++y) {
      for (int x = int(r.x * scale); x < int((r.x + r.w) * scale); ++x) {
        const std::uint32_t px = canvas.pixels()[size_t(y) * size_t(canvas.width()) + size_t(x)];
        const int red = (px >> 16) & 0xFF, green = (px >> 8) & 0xFF, blue = px & 0xFF;
        if (red > 150 && red - green > 80 && red - blue > 100) return true;
      }
    }
    return false;
  }
  bool has_region(int id) const { return painter.find_region(id).has_value(); }

  Canvas canvas;
  Painter painter{&canvas};
  FakeHost fake;
  LauncherState state;
  PlayersScreen screen{&fake.host, &state};
};

TEST_F(PlayersPaintTest, RowsAndListAtBothSizes) {
  for (float scale : {1.0f, 2.0f}) {
    const std::string size = scale == 1.0f ? "1060x820" : "2120x1640";
    const Rect panel = paint(1060, 820, scale);
    save("players_" + size);
    for (int id : {18, 35, 36, 37, 38, 61}) EXPECT_TRUE(has_region(id)) << id;
    EXPECT_FALSE(has_region(40));
    const Rect drop = screen.rows[0];
    EXPECT_EQ(drop.x, panel.x + panel.w - 26 - 190);
    EXPECT_EQ(drop.y, panel.y + 86);

    // Player 2's list opens below the row and holds the four entries.
    screen.on_action(36);
    paint(1060, 820, scale);
    save("players_list_" + size);
    for (int id = 40; id <= 43; ++id) ASSERT_TRUE(has_region(id)) << id;
    EXPECT_FALSE(has_region(44));
    EXPECT_GT(painter.find_region(40)->y, screen.rows[1].y + screen.rows[1].h);
    // The current entry (PS4 Controller) is drawn in the accent colour.
    EXPECT_TRUE(accent_in(*painter.find_region(43), scale));
    EXPECT_FALSE(accent_in(*painter.find_region(42), scale));
    screen.open_list = -1;
  }
}

TEST_F(PlayersPaintTest, LongListOfPlayerFourOpensUpward) {
  for (int i = 1; i <= 5; ++i) {
    screen.controls.devices.push_back(Device{u"Very long controller name that will not fit in the list at all", i, 0});
  }
  screen.controls.devices.push_back(Device{u"Odd\tname\x1B[31m\x01", 1, 0});
  screen.controls.note = u"The game did not answer in time and was stopped. Press Refresh to try again.";
  paint(1060, 820, 1.0f);
  screen.on_action(38);
  paint(1060, 820, 1.0f);
  save("players_list_up_1060x820");
  const Rect first = *painter.find_region(40);
  EXPECT_LT(first.y, screen.rows[3].y);
  EXPECT_TRUE(has_region(47));
}

// 25 controllers make 20 entries, taller than the room above player 4's row:
// the list stays inside the window, "Not set" and "Keyboard" first. In a
// window too short for all of them it shows what fits and scrolls to the rest.
TEST_F(PlayersPaintTest, ManyControllersKeepTheListInsideTheWindow) {
  for (int i = 1; i <= 25; ++i) screen.controls.devices.push_back(Device{u"Pad", i, 0});
  for (float height : {820.0f, 640.0f, 420.0f}) {
    SCOPED_TRACE(height);
    paint(1060, height, 1.0f);
    screen.on_action(38);
    paint(1060, height, 1.0f);
    save("players_many_" + std::to_string(int(height)));
    int shown = 0;
    for (int id = 40; id <= 59; ++id) {
      const std::optional<Rect> entry = painter.find_region(id);
      if (!entry) continue;
      ++shown;
      EXPECT_GE(entry->y, 0) << id;
      EXPECT_LE(entry->y + entry->h, height) << id;
    }
    EXPECT_TRUE(has_region(40));  // "Not set"
    EXPECT_TRUE(has_region(41));  // "Keyboard"
    if (shown < 20) {
      // Scrolled to the end, the last pad can be picked.
      screen.scroll_list(-100);
      paint(1060, height, 1.0f);
      EXPECT_FALSE(has_region(40));
      ASSERT_TRUE(has_region(59));
      EXPECT_LE(painter.find_region(59)->y + 30, height);
      screen.scroll_list(100);
      paint(1060, height, 1.0f);
      EXPECT_TRUE(has_region(40));
    }
    EXPECT_EQ(shown == 20, height >= 640) << shown;
    screen.open_list = -1;
  }
}

TEST_F(PlayersPaintTest, BusyGreysTheRowsButNotRefresh) {
  paint(1060, 820, 1.0f, true);
  save("players_busy_1060x820");
  EXPECT_TRUE(has_region(18));
  for (int id = 35; id <= 38; ++id) EXPECT_FALSE(has_region(id)) << id;
}

// While the game is asked the page paints as ever, Refresh greyed out and the
// note saying what it waits for; the rows of an earlier answer stay in view
// but greyed, since the file may have changed since that answer. Without a
// whole answer from the game they are greyed too.
TEST_F(PlayersPaintTest, PaintsWhileTheGameIsAsked) {
  test::TempDir dir;
  test::EnvGuard env;
  env.set("APPDATA", (dir / "appdata").string());
  fake.demo_mode = false;
  state.project.emplace(test::temp_project(dir));
  auto settle = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (screen.querying() && std::chrono::steady_clock::now() < deadline) {
      if (fake.run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !screen.querying();
  };
  const std::filesystem::path go = dir / "go";
  const std::string waits = "while [ ! -e '" + go.string() + "' ]; do sleep 0.02; done\n";
  test::write_game(*state.project, waits + "printf 'device\\t1\\t0\\tPad A\\ndevice\\t1\\t0\\tPad B\\n'\n");
  screen.query_limit_ms = 60000;
  screen.open();
  ASSERT_TRUE(screen.querying());
  paint(1060, 820, 1.0f);
  save("players_first_asking_1060x820");
  for (int id = 35; id <= 38; ++id) EXPECT_FALSE(has_region(id)) << id;  // nothing answered yet
  test::write_bytes(go, "");
  ASSERT_TRUE(settle());

  std::filesystem::remove(go);
  screen.on_action(18);
  ASSERT_TRUE(screen.querying());
  for (float scale : {1.0f, 2.0f}) {
    paint(1060, 820, scale);
    save(scale == 1.0f ? "players_asking_1060x820" : "players_asking_2120x1640");
    EXPECT_FALSE(has_region(18));
    for (int id = 35; id <= 38; ++id) EXPECT_FALSE(has_region(id)) << id;
  }
  EXPECT_EQ(screen.controls.player_label(2), u"Pad A");  // the earlier answer is still shown
  screen.on_action(36);
  paint(1060, 820, 1.0f);
  EXPECT_EQ(screen.open_list, -1);
  EXPECT_FALSE(has_region(40));

  test::write_bytes(go, "");
  ASSERT_TRUE(settle());
  screen.open_list = -1;
  paint(1060, 820, 1.0f);
  EXPECT_TRUE(has_region(18));
  for (int id = 35; id <= 38; ++id) EXPECT_TRUE(has_region(id)) << id;
  ASSERT_EQ(screen.controls.devices.size(), 2u);

  // A game that crashes while it answers, or exits with an error before it
  // lists the keyboard: what came is shown, greyed.
  const std::pair<const char*, const char*> failures[] = {
      {"printf 'device\\t1\\t0\\tPad A\\n'\nkill -SEGV $$\n", "players_failed_1060x820"},
      {"printf 'device\\t1\\t0\\tPad A\\n'\necho \"$0: error while loading shared libraries: libSDL2-2.0.so.0: "
       "cannot open shared object file: No such file or directory\" >&2\nexit 127\n",
       "players_error_exit_1060x820"},
  };
  for (const auto& [body, frame] : failures) {
    SCOPED_TRACE(body);
    test::write_game(*state.project, body);
    screen.on_action(18);
    ASSERT_TRUE(settle());
    paint(1060, 820, 1.0f);
    save(frame);
    EXPECT_TRUE(has_region(18));
    for (int id = 35; id <= 38; ++id) EXPECT_FALSE(has_region(id)) << id;
    EXPECT_EQ(screen.controls.player_label(2), u"Pad A");
  }
}

// After a pick the game is asked again: the rows show the pick, greyed until
// the game has answered, and the hint says what they wait for.
TEST_F(PlayersPaintTest, PaintsWhileTheGameIsAskedAfterAPick) {
  test::TempDir dir;
  test::EnvGuard env;
  env.set("APPDATA", (dir / "appdata").string());
  fake.demo_mode = false;
  state.project.emplace(test::temp_project(dir));
  const std::filesystem::path go = dir / "go";
  test::write_game(*state.project, "while [ ! -e '" + go.string() +
                                       "' ]; do sleep 0.02; done\nprintf 'device\\t1\\t0\\tPad A\\n'\n");
  screen.query_limit_ms = 60000;
  auto settle = [&] {
    test::write_bytes(go, "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (screen.querying() && std::chrono::steady_clock::now() < deadline) {
      if (fake.run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::filesystem::remove(go);
    return !screen.querying();
  };
  screen.open();
  ASSERT_TRUE(settle());
  screen.on_action(38);
  screen.on_action(42);  // Pad A for player 4
  ASSERT_TRUE(screen.querying());
  EXPECT_EQ(screen.hint(), u"Asking the game again for its controllers after the change…");
  for (float scale : {1.0f, 2.0f}) {
    paint(1060, 820, scale);
    save(scale == 1.0f ? "players_after_pick_1060x820" : "players_after_pick_2120x1640");
    for (int id = 35; id <= 38; ++id) EXPECT_FALSE(has_region(id)) << id;
  }
  EXPECT_EQ(screen.controls.player_label(4), u"Pad A");
  ASSERT_TRUE(settle());
  paint(1060, 820, 1.0f);
  for (int id = 35; id <= 38; ++id) EXPECT_TRUE(has_region(id)) << id;
}

}  // namespace
}  // namespace kvl
