// The Settings page: its clicks and what they save, what a running job
// greys out, and the page painted as the App frames it (pictures written
// when KVL_PAGE_SHOTS names a folder).
#include "settings/settings_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/platform.h"
#include "core/text.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "ui/bmp_writer.h"
#include "ui/host_fake.h"

namespace fs = std::filesystem;

namespace kvl {
namespace {

class SettingsPage : public ::testing::Test {
 protected:
  void SetUp() override { env.set("APPDATA", tmp.path().string()); }
  std::string saved() { return test::read_bytes(to_path(settings_path())); }

  test::EnvGuard env;
  test::TempDir tmp;
  FakeHost fake;
  LauncherState state;
  SettingsScreen page{&fake.host, &state};
};

TEST_F(SettingsPage, ScaleListAndUpdateSwitchSave) {
  EXPECT_EQ(scale_label(2), u"2×   1280 × 960");
  for (int id : {7, 8, 9, 10, 11, 12, 13, 16, 17}) {
    EXPECT_EQ(page.owns_action(id), id == 8 || (id >= 12 && id <= 16)) << id;
  }
  page.on_action(12);
  EXPECT_TRUE(page.scale_list_open);
  page.on_action(12);
  EXPECT_FALSE(page.scale_list_open);
  EXPECT_FALSE(fs::exists(to_path(settings_path())));  // opening and closing saves nothing
  page.on_action(12);
  page.on_action(16);
  EXPECT_FALSE(page.scale_list_open);
  EXPECT_EQ(state.settings.scale, 4);
  EXPECT_EQ(load_settings().scale, 4);
  const bool before = state.settings.check_updates;
  page.on_action(8);
  EXPECT_EQ(state.settings.check_updates, !before);
  EXPECT_EQ(load_settings().check_updates, !before);
  EXPECT_TRUE(fake.logs.empty());  // no check starts
  EXPECT_EQ(fake.redraws, 5);
  page.on_action(9);  // the App's
  EXPECT_EQ(fake.redraws, 5);
}

// settings.ini cannot take the choice (a folder stands at its name): the
// page's note says the choice could not be saved and why, the Activity log
// too; the value holds in this run, and the next save that lands clears it.
TEST_F(SettingsPage, ANoteSaysWhenTheChoiceCouldNotBeSaved) {
  const fs::path settings = to_path(settings_path());
  fs::create_directories(settings);
  const std::u16string said = u"The choice could not be saved, so it lasts only until the launcher closes: " +
                              settings_path() + u" is a folder, not a regular file.";
  for (const int id : {15, 8}) {
    SCOPED_TRACE(id);
    page.note.clear();
    fake.logs.clear();
    page.on_action(id);
    EXPECT_EQ(page.note, said);
    EXPECT_EQ(fake.logs, std::vector<std::u16string>{u"[launcher] " + said + u"\n"});
  }
  EXPECT_EQ(state.settings.scale, 3);
  EXPECT_FALSE(state.settings.check_updates);
  EXPECT_TRUE(fs::is_directory(settings));

  fs::remove(settings);
  page.on_action(14);
  EXPECT_EQ(page.note, u"");
  const Settings read = load_settings();
  EXPECT_EQ(read.scale, 2);
  EXPECT_FALSE(read.check_updates);
  // A note of the update check is not the page's to clear.
  page.note = u"GitHub was checked.";
  page.on_action(13);
  EXPECT_EQ(page.note, u"GitHub was checked.");
}

// The page inside the App's frame for page 5, as a player sees it.
struct Frame {
  explicit Frame(int w, int h, float scale, const UpdateScreen* update = nullptr, const SettingsScreen* page = nullptr)
      : lw(w / scale), lh(h / scale) {
    std::u16string error;
    ok = canvas.init(nullptr, &error);
    canvas.resize(w, h, scale);
    canvas.clear(Color::from_rgb(0x12141A));
    canvas.fill_rect(Box{0, 0, lw, lh}, Color::from_rgb(0, 0.62f));
    const float pw = std::min(lw - 48, 720.0f);
    // As the App frames it: taller by what the update line's rows add.
    const float ph = std::min(lh - 40, 340.0f + (update && page ? page->extra_height(canvas, *update, pw) : 0.0f));
    panel = Rect{(lw - pw) / 2, (lh - ph) / 2, pw, ph};
    canvas.fill_round_rect(Box::of(panel), 16, Color::from_rgb(0x171A21));
    canvas.stroke_round_rect(Box::of(panel), 16, Color::from_rgb(0x333A46), 1);
    canvas.draw_text(u"Settings", Box{panel.x + 26, panel.y + 18, panel.x + 300, panel.y + 48}, 3,
                     Color::from_rgb(0xE7E9EF), 0, 0, true);
    painter.draw_link(7, Rect{panel.x + panel.w - 66, panel.y + 20, 40, 20}, u"Close", true);
  }
  void finish() {
    painter.draw_button(7, Rect{panel.x + panel.w - 136, panel.y + panel.h - 54, 110, 36}, u"Done", true, true,
                        false, 8);
  }
  PaintContext context() { return PaintContext{&canvas, &painter, lw, lh}; }
  void shot(const std::string& name) {
    if (const char* dir = std::getenv("KVL_PAGE_SHOTS")) {
      test::write_bmp(std::string(dir) + "/" + name + ".bmp", canvas.pixels().data(), canvas.width(),
                      canvas.height());
    }
  }
  int rgb_at(float x, float y) const {
    const int px = int(x * canvas.scale()), py = int(y * canvas.scale());
    return int(canvas.pixels()[std::size_t(py) * canvas.width() + px] & 0xFFFFFF);
  }
  bool has_region(int id) const { return painter.find_region(id).has_value(); }

  float lw, lh;
  bool ok = false;
  Canvas canvas;
  Painter painter{&canvas};
  Rect panel;
};

TEST_F(SettingsPage, PaintedInsideThePanel) {
  UpdateScreen update(&fake.host, &state.settings);
  struct Shot {
    int w, h;
    float scale;
    const char* name;
  } shots[] = {{1060, 820, 1.0f, "settings-1060"}, {2120, 1640, 2.0f, "settings-2120"}};
  for (const Shot& s : shots) {
    Frame f(s.w, s.h, s.scale);
    ASSERT_TRUE(f.ok) << "install fonts-dejavu-core";
    update.set_release(ReleaseInfo{u"1.8.0", u"https://e.invalid/r", u"https://e.invalid/a.tar.xz", u"a.tar.xz"});
    page.note = u"GitHub was checked: this is the newest release.";
    page.paint(f.context(), f.panel, update, false);
    f.finish();
    for (int id : {8, 9, 10, 12, 17}) EXPECT_TRUE(f.has_region(id)) << id;
    EXPECT_FLOAT_EQ(page.scale_anchor.x, f.panel.x + 26 + 96);
    // Everything stays inside the panel, above the Done button.
    for (const HitRegion& r : f.painter.regions) {
      EXPECT_GE(r.rect.x, f.panel.x);
      EXPECT_LE(r.rect.x + r.rect.w, f.panel.x + f.panel.w);
      EXPECT_LE(r.rect.y + r.rect.h, f.panel.y + f.panel.h);
    }
    f.shot(s.name);

    page.scale_list_open = true;
    f.painter.hover_id = 14;
    page.paint_scale_list(f.context());
    for (int id = 13; id <= 16; ++id) EXPECT_TRUE(f.has_region(id)) << id;
    f.shot(std::string(s.name) + "-list");
    page.scale_list_open = false;
  }

  // While a job runs nothing on the page takes clicks but the frame's own.
  Frame busy(1060, 820, 1.0f);
  update.state = UpdateState::checking;
  page.paint(busy.context(), busy.panel, update, true);
  for (int id : {8, 9, 10, 12, 17}) EXPECT_FALSE(busy.has_region(id)) << id;
  update.state = UpdateState::failed;
  update.error = u"GitHub did not answer; there may be no network connection";
  Frame failed(1060, 820, 1.0f);
  page.paint(failed.context(), failed.panel, update, false);
  failed.finish();
  EXPECT_FALSE(failed.has_region(10));
  EXPECT_TRUE(failed.has_region(9));
  failed.shot("settings-failed");
}

// The update line is never cut: it wraps within its width beside the
// buttons, the rows under it move down, and the panel grows by as much.
TEST_F(SettingsPage, UpdateLineWrapsAndThePanelGrows) {
  UpdateScreen update(&fake.host, &state.settings);
  update.state = UpdateState::failed;
  page.note = u"GitHub was checked.";
  const std::u16string errors[] = {
      u"GitHub did not answer; there may be no network connection",
      u"GitHub did not answer; there may be no network connection, or a firewall or proxy may be keeping the "
      u"launcher from reaching api.github.com over HTTPS; try again later or check the connection settings",
  };
  for (const int width : {940, 1060, 1920}) {
    for (const std::u16string& error : errors) {
      SCOPED_TRACE(std::to_string(width) + ": " + wide_to_utf8(error));
      update.error = error;
      Frame f(width, 820, 1.0f, &update, &page);
      ASSERT_TRUE(f.ok);
      const float line_h = f.canvas.line_height(5);
      const int rows = f.canvas.count_wrapped_lines(update.status_text(), 5, f.panel.w - 52 - 114);
      EXPECT_FLOAT_EQ(page.extra_height(f.canvas, update, f.panel.w), (rows - 1) * line_h);
      EXPECT_FLOAT_EQ(f.panel.h, 340 + (rows - 1) * line_h);
      page.paint(f.context(), f.panel, update, false);
      f.finish();
      ASSERT_TRUE(f.has_region(8));
      // The switch lies under the line's last row, and with the Done button in the panel.
      EXPECT_GE(f.painter.find_region(8)->y, f.panel.y + 209 + rows * line_h);
      for (const HitRegion& r : f.painter.regions) {
        EXPECT_LE(r.rect.y + r.rect.h, f.panel.y + f.panel.h) << r.id;
      }
      const Rect done = f.painter.regions.back().rect;
      EXPECT_GE(done.y, f.painter.find_region(8)->y + f.painter.find_region(8)->h);
      f.shot("settings-update-" + std::to_string(width) + "-" + std::to_string(error.size()));
    }
  }
}

// A save that failed is said whole, reason included: the note wraps under
// the switch and the panel grows by its rows, the Done button below them.
TEST_F(SettingsPage, AnUnsavedNoteIsNeverCut) {
  UpdateScreen update(&fake.host, &state.settings);
  const fs::path settings = tmp.path() / "a folder with a long name that a player might keep" /
                            "KazvelLauncher" / "settings.ini";
  env.set("APPDATA", settings.parent_path().parent_path().string());
  fs::create_directories(settings);
  page.on_action(8);
  ASSERT_EQ(page.note.find(u"is a folder, not a regular file."), page.note.size() - 32);
  struct Shot {
    int w, h;
    float scale;
  } shots[] = {{1060, 820, 1.0f}, {2120, 1640, 2.0f}};
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.w);
    Frame f(s.w, s.h, s.scale, &update, &page);
    ASSERT_TRUE(f.ok);
    const float line_h = f.canvas.line_height(6);
    const int rows = f.canvas.count_wrapped_lines(page.note, 6, f.panel.w - 52);
    EXPECT_GT(rows, 1);
    EXPECT_FLOAT_EQ(page.extra_height(f.canvas, update, f.panel.w), (rows - 1) * line_h);
    page.paint(f.context(), f.panel, update, false);
    f.finish();
    for (const HitRegion& r : f.painter.regions) EXPECT_LE(r.rect.y + r.rect.h, f.panel.y + f.panel.h) << r.id;
    EXPECT_GE(f.painter.regions.back().rect.y, f.panel.y + 262 + rows * line_h);
    f.shot("settings-unsaved-" + std::to_string(s.w));
  }
}

}  // namespace
}  // namespace kvl
