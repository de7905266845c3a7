// The render check run as the built launcher: every command writes a BMP of
// the exact size and header, every failure gives its exact text on standard
// error and exit 1; a few pixel probes; and the hit regions of the three
// main-page layouts, read from an App that rendered in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/render_check.h"
#include "codes/guides.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/text.h"
#include "settings/release_lookup.h"
#include "settings/version_rule.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "tests/app/flow_test_util.h"

namespace kvl {
namespace {

using test::read_bytes;
using test::TempDir;

std::uint32_t le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

struct Render {
  int code = -1;
  std::string out, err, bmp;
  int width = 0, height = 0;
  // The pixel at (x, y) counted from the top, as 0xAARRGGBB.
  std::uint32_t pixel(int x, int y) const { return le32(bmp, 54 + 4 * (std::size_t(height - 1 - y) * width + x)); }
};

class RenderCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // A copy in a folder of its own, which is then its default project root.
    fs::create_directories(dir_->path() / "launcher");
    exe_ = dir_->path() / "launcher" / fs::path(KVL_LAUNCHER_EXE).filename();
    fs::copy_file(KVL_LAUNCHER_EXE, exe_, fs::copy_options::overwrite_existing);
  }
  static void TearDownTestSuite() { delete dir_; }

  void SetUp() override { env.set("APPDATA", (dir_->path() / "appdata").string()); }

  Render render(const std::string& command, const std::string& size = "", const std::string& name = "shot") {
    Render r;
    const fs::path out = dir_->path() / (name + ".bmp");
    const fs::path err = dir_->path() / "err.txt";
    fs::remove(out);
    std::vector<std::u16string> args{u"-c", u"err=$1; shift; exec \"$@\" 2>\"$err\"", u"sh", path_text(err),
                                     path_text(exe_), u"--render", path_text(out), utf8_to_wide(command)};
    if (!size.empty()) args.push_back(utf8_to_wide(size));
    EXPECT_TRUE(run_capture(u"/bin/sh", args, &r.out, &r.code, 60000));
    r.err = read_bytes(err);
    r.bmp = read_bytes(out);
    if (r.bmp.size() >= 54) {
      r.width = static_cast<int>(le32(r.bmp, 18));
      r.height = static_cast<int>(le32(r.bmp, 22));
    }
    return r;
  }

  void expect_picture(const Render& r, const std::string& command, int width, int height) {
    EXPECT_EQ(r.code, 0) << command << ": " << r.err;
    EXPECT_EQ(r.err, "") << command;
    EXPECT_EQ(r.out, "") << command;
    ASSERT_EQ(r.bmp.size(), 54u + std::size_t(width) * height * 4) << command;
    EXPECT_EQ(r.bmp.substr(0, 2), "BM");
    EXPECT_EQ(le32(r.bmp, 2), r.bmp.size());
    EXPECT_EQ(le32(r.bmp, 10), 54u);
    EXPECT_EQ(le32(r.bmp, 14), 40u);
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
    EXPECT_EQ(le32(r.bmp, 26), 1u | 32u << 16);
    EXPECT_EQ(le32(r.bmp, 34), std::uint32_t(width) * height * 4);
  }

  test::EnvGuard env;
  static TempDir* dir_;
  static fs::path exe_;
};

TempDir* RenderCheck::dir_ = nullptr;
fs::path RenderCheck::exe_;

// One launcher per case: thirty starts in one test ran past its time limit
// on a busy machine.
class RenderCommand : public RenderCheck, public ::testing::WithParamInterface<const char*> {};

TEST_P(RenderCommand, WritesTheFrame) { expect_picture(render(GetParam()), GetParam(), 1060, 820); }

const char* const kCommands[] = {"main", "", "anything else", "settings", "players", "players-click:10,10", "mods",
                                 "mods-click:10,10", "geckos", "geckos-click:10,10", "state:working",
                                 "state:running", "state:setup", "state:needs-disc", "state:wrong-disc",
                                 "state:not-built", "state:mods-changed", "state:ready", "state:ready:details",
                                 "pad-menu", "pad-menu:last", "picker", "update", "update-banner",
                                 "update-click:10,10;20,20", "confirm", "click:10,10", "settings-click:10,10",
                                 "cover-click:4", "cover-click:0"};

// A test name of letters, digits and "_" that stays apart from the others.
std::string case_name(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char* c = info.param; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Every, RenderCommand, ::testing::ValuesIn(kCommands), case_name);

// These click through the pages' own controls and check where they lead.
TEST_F(RenderCheck, SelfTestsThroughThePages) {
  for (const char* command : {"mods-from-game", "geckos-from-game", "geckos-paste", "scale-menu", "scale-menu:x"})
    expect_picture(render(command), command, 1060, 820);
}

TEST_F(RenderCheck, SizesAndPixels) {
  const Render small = render("main", "800x600");
  expect_picture(small, "800x600", 800, 600);
  const Render normal = render("main");
  expect_picture(normal, "main", 1060, 820);
  const Render large = render("main", "2120x1640");
  expect_picture(large, "2120x1640", 2120, 1640);
  // Flat background above the covers and in the corners, at both scales.
  for (const auto& [x, y] : {std::pair{5, 5}, std::pair{530, 150}, std::pair{1050, 810}}) {
    EXPECT_EQ(normal.pixel(x, y), 0xFF12141Au) << x << "," << y;
    EXPECT_EQ(large.pixel(2 * x, 2 * y), 0xFF12141Au) << x << "," << y;
  }
  // The header's separator line.
  EXPECT_NE(normal.pixel(530, 86), 0xFF12141Au);
}

// A size whose BMP would wrap its 32-bit size fields (33000 x 33000 would be
// 4.3 GB) is refused with the usage text before anything is drawn or written.
TEST_F(RenderCheck, SizesTooLargeForABmpAreRefused) {
  for (const char* size : {"33000x33000", "65536x16384", "2147483647x2"}) {
    const Render r = render("main", size, "huge");
    EXPECT_EQ(r.code, 1) << size;
    EXPECT_EQ(r.err, "render: a " + std::string(size) +
                         " picture does not fit a BMP file, whose size fields hold 4 GiB at most\n"
                         "usage: --render <output.bmp> [<command> [<width>x<height>]]\n")
        << size;
    EXPECT_EQ(r.out, "") << size;
    EXPECT_FALSE(fs::exists(dir_->path() / "huge.bmp")) << size;
  }
}

TEST_F(RenderCheck, FailuresGiveTheirTexts) {
  const struct {
    const char* command;
    const char* text;
  } rows[] = {
      {"click:", "usage: click:<x>,<y>\n"},
      {"click:10,10;", "usage: click:<x>,<y>\n"},
      {"click:nan,5", "usage: click:<x>,<y>\n"},
      {"click:5,1e30", "usage: click:<x>,<y>\n"},
      {"click:-inf,5", "usage: click:<x>,<y>\n"},
      {"players-click:x", "usage: players-click:<x>,<y>\n"},
      {"mods-click:1", "usage: mods-click:<x>,<y>\n"},
      {"geckos-click:", "usage: geckos-click:<x>,<y>\n"},
      {"update-click:3", "usage: update-click:<x>,<y>\n"},
      {"settings-click:;", "usage: settings-click:<x>,<y>\n"},
      {"state:bogus", "usage: state:working|running|setup|needs-disc|wrong-disc|not-built|mods-changed|ready[:details]\n"},
      {"state:setup:details", "click-control: the page has no control 3\n"},
      {"cover-click:5", "cover-click: there is no cover 5, 0 to 4\n"},
      {"cover-click:-1", "cover-click: there is no cover -1, 0 to 4\n"},
      {"cover-click:x", "usage: cover-click:<index>\n"},
      {"cover-click:99999999999999", "usage: cover-click:<index>\n"},
  };
  for (const auto& row : rows) {
    const Render r = render(row.command, "", "failed");
    EXPECT_EQ(r.code, 1) << row.command;
    EXPECT_EQ(r.err, row.text) << row.command;
    EXPECT_EQ(r.out, "") << row.command;
    EXPECT_TRUE(r.bmp.empty()) << row.command;
  }
  EXPECT_TRUE(fs::is_directory(dir_->path() / "failed.state.project"));
  // An output that cannot be opened: 1 and no text.
  const Render r = render("main", "", "no-such-folder/shot");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
}

// The script that draws every command keeps only the pictures in its folder,
// whatever the launcher leaves beside its output, and names each command
// that failed with the launcher's text.
TEST(RenderAll, LeavesOnlyThePictures) {
  TempDir temp;
  const fs::path bin = temp / "bin";
  fs::create_directories(bin);
  // As the launcher does, it leaves a project folder beside the picture with
  // a link in it; "confirm" fails.
  test::put_script(bin, "launcher",
                   "case \"$3\" in confirm) echo 'no dialog' >&2; exit 1;; esac\n"
                   "mkdir -p \"${2%.bmp}.state.project\"\n"
                   "ln -s /nonexistent-kvl \"${2%.bmp}.state.project/covers\"\n"
                   "printf BM > \"$2\"\n");
  test::put_script(bin, "convert", "cp \"$1\" \"$2\"\n");
  test::StandInPath path(bin);
  const fs::path out = temp / "pictures";
  std::string output;
  int code = -1;
  ASSERT_TRUE(run_capture(u"/bin/sh",
                          {path_text(fs::path(KVL_SOURCE_DIR) / "scripts" / "render_all.sh"),
                           path_text(bin / "launcher"), path_text(out)},
                          &output, &code, 100000));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(output, "confirm 1060x820: no dialog\nconfirm 2120x1640: no dialog\n");
  int bmp = 0, png = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && ext == ".bmp") ++bmp;
    else if (entry.is_regular_file() && ext == ".png") ++png;
    else ADD_FAILURE() << "left in the folder: " << entry.path().filename();
  }
  // 33 commands at two sizes, "confirm" failing at both.
  EXPECT_EQ(bmp, 64);
  EXPECT_EQ(png, 64);
  EXPECT_TRUE(fs::exists(out / "state_ready_details_2120x1640.png"));
}

// In-process: the hit regions each layout registers.
class MainPageRegions : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("APPDATA", (dir / "appdata").string());
    out = path_text(dir / "shot.bmp");
  }
  std::vector<int> ids() const {
    std::vector<int> list;
    for (const HitRegion& r : app.painter.regions) list.push_back(r.id);
    std::sort(list.begin(), list.end());
    return list;
  }
  TempDir dir;
  test::EnvGuard env;
  std::u16string out;
  App app;
};

TEST_F(MainPageRegions, ReadyLayoutOffersCoversAndButtons) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "state:ready", 0, 0), 0);
  EXPECT_EQ(ids(), (std::vector<int>{3, 6, 68, 69, 70, 74, 75, 76, 77, 78}));
  // The 480 row: three 152-wide buttons, centred.
  const Rect play = *app.painter.find_region(68);
  EXPECT_FLOAT_EQ(play.w, 152);
  EXPECT_FLOAT_EQ(play.x, 530 - 240);
}

TEST_F(MainPageRegions, WorkingRegistersNoCoverOrButton) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "state:working:details", 0, 0), 0);
  // Settings and the Activity panel's own links only.
  for (int id : ids()) EXPECT_TRUE(id == 6 || (id >= 2 && id <= 5)) << id;
  EXPECT_FALSE(app.painter.find_region(68));
}

TEST_F(MainPageRegions, SetupOffersOnlyTheFolderButton) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "state:setup", 0, 0), 0);
  EXPECT_EQ(ids(), (std::vector<int>{1, 6}));
  const Rect button = *app.painter.find_region(1);
  EXPECT_FLOAT_EQ(button.w, 260);
}

TEST_F(MainPageRegions, RunningOffersStopAndNeedsDiscOffersTheMainButtonAlone) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "state:running", 0, 0), 0);
  EXPECT_EQ(ids(), (std::vector<int>{2, 3, 6}));
  App other;
  ASSERT_EQ(other.render_to(wide_to_utf8(out), 1, "state:needs-disc", 0, 0), 0);
  ASSERT_TRUE(other.painter.find_region(68));
  EXPECT_FLOAT_EQ(other.painter.find_region(68)->w, 240);
  EXPECT_FALSE(other.painter.find_region(69));
}

TEST_F(MainPageRegions, UpdateBannerStandsLeftOfSettings) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "update-banner", 0, 0), 0);
  const Rect banner = *app.painter.find_region(11);
  EXPECT_FLOAT_EQ(banner.x + banner.w, 1060 - 128 - 8);
  EXPECT_FLOAT_EQ(banner.y, 24);
}

TEST_F(MainPageRegions, ModsPanelIsSizedByItsList) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "mods", 0, 0), 0);
  ASSERT_GT(app.mods.list.shown_rows(), 0u);
  // The Done button sits 56 above the panel's bottom; the panel is centred.
  ASSERT_TRUE(app.painter.find_region(61));
  const Rect done = *app.painter.find_region(61);
  const float height = 2 * (done.y + 56 - 410);
  EXPECT_FLOAT_EQ(height, static_cast<float>(app.mods.list.shown_rows()) * 34 + 250);
}

TEST_F(MainPageRegions, UpdateSampleOffersTheInstall) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "update", 0, 0), 0);
  EXPECT_EQ(app.overlay.page, OverlayPage::dialog);
  EXPECT_EQ(app.overlay.label, u"Update now");
  EXPECT_TRUE(app.overlay.confirm);
}

// The sample release is an offer this launcher would get: newer than itself
// and packed for its system.
TEST_F(MainPageRegions, UpdateSampleIsNewerThanThisLauncher) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "update", 0, 0), 0);
  const ReleaseInfo& release = app.update_screen.release;
  EXPECT_TRUE(is_newer(release.tag, app.update_screen.version))
      << wide_to_utf8(release.tag) << " offered to " << wide_to_utf8(app.update_screen.version);
  EXPECT_EQ(app.overlay.title, u"Version " + release.tag + u" is available");
  const std::u16string suffix = release_platform_word() == u"linux" ? u".tar.xz" : u".zip";
  EXPECT_EQ(release.asset_name,
            u"KazvelLauncher-" + release_platform_word() + u"-x64-v" + release.tag + suffix);
  for (const char16_t* version : {u"1.7.2", u"0.0.0", u"2.0", u"7", u"1.9.9-rc1", u""}) {
    EXPECT_TRUE(is_newer(sample_release_tag(version), version)) << wide_to_utf8(version);
  }
  EXPECT_EQ(sample_release_tag(u"1.7.2"), u"1.8.0");
}

// The Geckos sample names the guide of the disc whose page it shows.
TEST_F(MainPageRegions, GeckosSampleNamesTheShownGamesGuide) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "geckos", 0, 0), 0);
  ASSERT_TRUE(app.state.project);
  EXPECT_EQ(app.overlay.title, u"Geckos \u2014 " + app.state.project->title());
  CodeGuide guide;
  ASSERT_TRUE(find_code_guide(app.state.project->disc_id(), &guide));
  EXPECT_EQ(app.geckos.guide_label, guide.label);
}

TEST_F(MainPageRegions, TheStatusRowStaysInTheSmallestWindow) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "state:running", 940, 700), 0);
  for (int id : {2, 3}) {
    ASSERT_TRUE(app.painter.find_region(id)) << id;
    const Rect r = *app.painter.find_region(id);
    EXPECT_LE(r.y + r.h, 700) << id;
  }
  // At the usual size the page keeps its centred place: tiles 167.2 x 222.9
  // at top 86 + (796 - (222.9 + 222)) / 2, the status row 192 below the card.
  App usual;
  ASSERT_EQ(usual.render_to(wide_to_utf8(out), 1, "state:running", 0, 0), 0);
  const float tile_h = (1060 - 96 - 4 * 32.0f) / 5 * 4 / 3;
  const float top = 86 + (796 - (tile_h + 222)) / 2;
  ASSERT_TRUE(usual.painter.find_region(2));
  EXPECT_NEAR(usual.painter.find_region(2)->y, top + tile_h + 50 + 130 + 62, 0.01);
}

// The box, in pixels, of everything drawn inside `area` (layout units) that
// is not the page's background: the cover tiles with their rings, shadows
// and labels, when area holds the cover row.
struct PixelBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool operator==(const PixelBox&) const = default;
};
std::ostream& operator<<(std::ostream& os, const PixelBox& b) {
  return os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}
PixelBox drawn_box(const App& app, const Rect& area) {
  const float s = app.canvas.scale();
  const int x0 = std::max(0, static_cast<int>(area.x * s)), y0 = std::max(0, static_cast<int>(area.y * s));
  const int x1 = std::min(app.canvas.width(), static_cast<int>((area.x + area.w) * s));
  const int y1 = std::min(app.canvas.height(), static_cast<int>((area.y + area.h) * s));
  PixelBox box;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if ((app.canvas.pixels()[std::size_t(y) * app.canvas.width() + x] & 0xFFFFFF) == 0x12141A) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    }
  }
  return box;
}

// The covers stand where they stood when a job starts (with its progress
// and Cancel), when the game starts (with "Stop the game" and the status
// line the play flow leaves) and when a status line comes after it, at the
// usual size, the smallest window and a 192-DPI display (scale 2).
TEST(MainPageStates, CoversStandStillInEveryState) {
  TempDir dir;
  test::EnvGuard env;
  env.set("APPDATA", (dir / "appdata").string());
  const std::string out = (dir / "shot.bmp").string();
  const struct {
    int width, height;
    float scale;
  } sizes[] = {{1060, 820, 1}, {940, 700, 1}, {1060, 820, 2}, {940, 700, 2}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " scale " +
                 std::to_string(size.scale));
    App ready;
    ASSERT_EQ(ready.render_to(out, size.scale, "state:ready", size.width, size.height), 0);
    ASSERT_TRUE(ready.painter.find_region(74) && ready.painter.find_region(78));
    const Rect first = *ready.painter.find_region(74), last = *ready.painter.find_region(78);
    // The row with its rings, shadows and labels, and nothing of the card.
    const Rect band{first.x - 8, first.y - 8, last.x + last.w - first.x + 16, first.h + 8 + 4 + 28};
    const PixelBox still = drawn_box(ready, band);
    ASSERT_GT(still.right, still.left);
    EXPECT_LE(static_cast<float>(still.top), (first.y - 2) * ready.canvas.scale());

    ready.status_line = u"The game exited with status 0.";
    ready.paint();
    EXPECT_EQ(drawn_box(ready, band), still) << "idle with a status line";

    App working;
    ASSERT_EQ(working.render_to(out, size.scale, "state:working", size.width, size.height), 0);
    EXPECT_TRUE(working.painter.find_region(2)) << "working offers Cancel";
    EXPECT_EQ(drawn_box(working, band), still) << "working";

    App running;
    ASSERT_EQ(running.render_to(out, size.scale, "state:running", size.width, size.height), 0);
    EXPECT_EQ(running.status_line, u"Press Stop the game to end it.");
    EXPECT_EQ(drawn_box(running, band), still) << "running";
  }
}

// Each state's sample carries the rows the real state draws: a job's Cancel
// under the card and in the Activity panel with its step and progress, and
// under "Stop the game" the line the play flow leaves.
TEST(MainPageStates, SamplesCarryTheRowsOfTheRealState) {
  TempDir dir;
  test::EnvGuard env;
  env.set("APPDATA", (dir / "appdata").string());
  const std::string out = (dir / "shot.bmp").string();
  App working;
  ASSERT_EQ(working.render_to(out, 1, "state:working", 0, 0), 0);
  ASSERT_TRUE(working.painter.find_region(2));
  EXPECT_EQ(working.activity.progress_rects.size(), 1u);
  App details;
  ASSERT_EQ(details.render_to(out, 1, "state:working:details", 0, 0), 0);
  int cancels = 0;
  for (const HitRegion& r : details.painter.regions) cancels += r.id == 2;
  EXPECT_EQ(cancels, 2) << "under the card and in the Activity panel";
  EXPECT_EQ(details.activity.progress_rects.size(), 2u);
  App running;
  ASSERT_EQ(running.render_to(out, 1, "state:running", 0, 0), 0);
  // As the play flow sets it once the game has started.
  EXPECT_EQ(running.status_line, u"Press Stop the game to end it.");
  const Rect stop = *running.painter.find_region(2), show = *running.painter.find_region(3);
  // The status line's row lies under "Show details", on the page.
  EXPECT_LT(stop.y, show.y);
  EXPECT_LE(show.y + show.h + 22, 820);
}

// A dialog's main button is as wide as a label longer than its 130 units
// needs, still ending 26 inside the panel, and "Cancel" keeps left of it.
TEST_F(MainPageRegions, ADialogsMainButtonFitsItsLabel) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "confirm", 0, 0), 0);
  app.overlay.label = u"Use a different image";
  app.paint();
  const Rect primary = *app.painter.find_region(61), cancel = *app.painter.find_region(62);
  EXPECT_FLOAT_EQ(primary.w, app.canvas.text_width(app.overlay.label, 8) + 26);
  EXPECT_GT(primary.w, 130);
  EXPECT_FLOAT_EQ(primary.x + primary.w, 220 + 620 - 26);
  EXPECT_FLOAT_EQ(cancel.x + cancel.w, primary.x - 8);
}

TEST_F(MainPageRegions, DialogAndSettingsFramesPlaceTheirButtons) {
  ASSERT_EQ(app.render_to(wide_to_utf8(out), 1, "confirm", 0, 0), 0);
  // A one-line text: the 620 x 220 dialog, centred.
  ASSERT_TRUE(app.painter.find_region(61) && app.painter.find_region(62));
  EXPECT_EQ(app.painter.find_region(61)->x, 220 + 620 - 156);
  EXPECT_EQ(app.painter.find_region(61)->y, 300 + 220 - 56);
  EXPECT_EQ(app.painter.find_region(62)->x, 220 + 620 - 156 - 8 - 100);
  EXPECT_FALSE(app.painter.find_region(63));

  App settings;
  ASSERT_EQ(settings.render_to(wide_to_utf8(out), 1, "settings", 0, 0), 0);
  std::vector<Rect> sevens;
  for (const HitRegion& r : settings.painter.regions) {
    if (r.id == 7) sevens.push_back(r.rect);
  }
  // The 720 x 340 panel at (170, 240): "Close" at its top right, "Done" at the bottom.
  ASSERT_EQ(sevens.size(), 2u);
  EXPECT_EQ(sevens[0].x, 170 + 720 - 66);
  EXPECT_EQ(sevens[0].y, 240 + 20);
  EXPECT_EQ(sevens[1].x, 170 + 720 - 136);
  EXPECT_EQ(sevens[1].y, 240 + 340 - 54);
  EXPECT_EQ(sevens[1].w, 110);
}


// Every state of the page at sizes of both shapes, from the smallest window
// up: each control lies whole on the page and on no other, and the Activity
// panel ends on the page, also in wide windows that are short for their
// width.
struct PageSize {
  int width, height;
};
void PrintTo(const PageSize& size, std::ostream* os) { *os << size.width << "x" << size.height; }

class MainPageFits : public ::testing::TestWithParam<PageSize> {
 protected:
  void SetUp() override { env.set("APPDATA", (dir / "appdata").string()); }
  TempDir dir;
  test::EnvGuard env;
};

bool overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST_P(MainPageFits, EveryControlIsWholeOnThePage) {
  const PageSize size = GetParam();
  const std::vector<int> covers{74, 75, 76, 77, 78};
  const auto with = [](std::vector<int> ids, const std::vector<int>& more) {
    ids.insert(ids.end(), more.begin(), more.end());
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  const struct {
    const char* command;
    std::vector<int> controls;
  } states[] = {
      {"state:setup", {1, 6}},
      {"state:needs-disc", with({3, 6, 68}, covers)},
      {"state:wrong-disc", with({3, 6, 68, 69, 70}, covers)},
      {"state:ready", with({3, 6, 68, 69, 70}, covers)},
      {"state:working", {2, 3, 6}},
      {"state:running", {2, 3, 6}},
      {"state:needs-disc:details", with({3, 4, 5, 6, 68}, covers)},
      {"state:ready:details", with({3, 4, 5, 6, 68, 69, 70}, covers)},
      {"state:working:details", {2, 2, 3, 4, 5, 6}},
      {"state:running:details", {2, 3, 4, 5, 6}},
  };
  const std::string out = (dir / "shot.bmp").string();
  for (const auto& state : states) {
    SCOPED_TRACE(state.command);
    App app;
    ASSERT_EQ(app.render_to(out, 1, state.command, size.width, size.height), 0);
    const float w = app.logical_size.width, h = app.logical_size.height;
    std::vector<int> ids;
    for (const HitRegion& r : app.painter.regions) ids.push_back(r.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, state.controls);
    const std::vector<HitRegion>& regions = app.painter.regions;
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const Rect& r = regions[i].rect;
      EXPECT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h)
          << "control " << regions[i].id << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h << " in "
          << w << "x" << h;
      for (std::size_t j = i + 1; j < regions.size(); ++j) {
        EXPECT_FALSE(overlap(r, regions[j].rect)) << "controls " << regions[i].id << " and " << regions[j].id;
      }
    }
    // The running page's status line, in its box under "Show details", is on the page too.
    if (!app.status_line.empty() && !app.activity.details_shown) {
      ASSERT_TRUE(app.painter.find_region(3));
      const Rect show = *app.painter.find_region(3);
      EXPECT_LE(show.y - 4 + 24 + 20, h) << "the status line";
    }
    if (app.activity.details_shown && std::string(state.command) != "state:setup") {
      const Rect panel = app.activity.panel_rect;
      EXPECT_LE(panel.y + panel.h, h) << "the Activity panel";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MainPageFits,
                         ::testing::Values(PageSize{940, 700}, PageSize{1060, 820}, PageSize{1366, 740},
                                           PageSize{1600, 720}, PageSize{1900, 760}, PageSize{1920, 1017},
                                           PageSize{2120, 1640}, PageSize{2200, 900}, PageSize{2400, 1000},
                                           PageSize{2560, 1080}, PageSize{3840, 1600}, PageSize{940, 1400},
                                           PageSize{1280, 2000}),
                         [](const ::testing::TestParamInfo<PageSize>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace kvl
