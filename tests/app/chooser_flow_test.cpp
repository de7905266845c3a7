// The choosers as a player meets them in the App with its window (SDL's dummy
// driver): the own chooser opened over the Mods page hands the page back with
// the picked patch chosen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/app_flow_util.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

using Choosers = test::AppFlowFixture;

constexpr int kIdChoosePatch = 34;  // the Mods page's "Choose a patch file…"
constexpr int kIdPickerPrimary = 66;
constexpr int kIdPickerCancel = 67;
constexpr int kIdPickerFirstRow = 120;

int picker_row(const PickerScreen& picker, const std::u16string& name) {
  const std::vector<PickerEntry>& entries = picker.state().entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == name) return int(i);
  }
  return -1;
}

// No system dialog (its program is missing): "Choose a patch file…" opens the
// own chooser. Cancelling it, and then picking a file in it, both leave the
// player on the Mods page, as the system dialog does; the picked file's row
// is there and chosen, ready to Apply.
TEST_F(Choosers, APatchPickedInTheOwnChooserIsChosenOnTheModsPage) {
  env.set("DISPLAY", ":97");  // the system dialog is tried, and cannot start
  const fs::path patches = tmp / "downloads";
  test::write_bytes(patches / "Remix-1.0.xdelta", "patch bytes");
  app = std::make_unique<App>();
  app->games.art_base = u"http://127.0.0.1:1/";
  ASSERT_TRUE(app->create());
  app->open_folder(root);
  ASSERT_TRUE(app->state.project);
  app->click(kIdMods);
  ASSERT_EQ(app->overlay.page, OverlayPage::mods);
  const std::u16string title = app->overlay.title;

  app->click(kIdChoosePatch);
  ASSERT_TRUE(app->picker.is_open());
  EXPECT_TRUE(log_text().find("[launcher] the system chooser did not open; using the launcher's own\n") !=
              std::string::npos)
      << log_text();
  app->paint();
  app->click(kIdPickerCancel);
  EXPECT_FALSE(app->picker.is_open());
  EXPECT_EQ(app->overlay.page, OverlayPage::mods);

  app->click(kIdChoosePatch);
  ASSERT_TRUE(app->picker.is_open());
  app->picker.go_to(patches);
  const int row = picker_row(app->picker, u"Remix-1.0.xdelta");
  ASSERT_GE(row, 0);
  app->click(kIdPickerFirstRow + row);
  app->click(kIdPickerPrimary);
  EXPECT_FALSE(app->picker.is_open());
  ASSERT_EQ(app->overlay.page, OverlayPage::mods);
  EXPECT_EQ(app->overlay.title, title);

  const ModList& list = app->mods.list;
  const ModEntry* chosen = list.find_patch(list.selected_patch_id);
  ASSERT_NE(chosen, nullptr) << "no patch chosen";
  EXPECT_EQ(chosen->patch_file, patches / "Remix-1.0.xdelta");
  EXPECT_TRUE(list.is_on(*chosen));
  // The page shows the row, switched on, and offers Apply.
  app->paint();
  std::size_t index = 0;
  while (index < list.entries.size() && list.entries[index].id != chosen->id) ++index;
  ASSERT_LT(index, list.shown_rows());
  EXPECT_TRUE(app->painter.find_region(20 + int(index)).has_value());
  EXPECT_TRUE(app->painter.find_region(33).has_value());
}

}  // namespace
}  // namespace kvl
