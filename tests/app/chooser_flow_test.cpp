// The choosers as a player meets them in the App with its window (SDL's dummy
// driver): the own chooser opened over the Mods page hands the page back with
// the picked patch chosen; what either chooser's field shows is what the
// setup or the Mods page gets, whatever keys and clicks led there.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <functional>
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

SDL_KeyboardEvent key(SDL_Keycode sym, Uint16 mod = 0) {
  SDL_KeyboardEvent e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.keysym.sym = sym;
  e.keysym.mod = mod;
  return e;
}

// The sequences a player may use to pick, each run in the own chooser listing
// a folder whose rows are "..", a and b: the file the disc setup or the Mods
// page then gets is the one the field showed, never a row the player moved
// away from. The disc chooser's pick is named by the replace question, the
// patch chooser's is the row ticked on the Mods page.
TEST_F(Choosers, WhatTheFieldShowsIsWhatTheSetupAndTheModsPageGet) {
  const fs::path folder = tmp / "picks";
  for (const char* name : {"a.iso", "b.iso", "a.xdelta", "b.xdelta"}) test::write_bytes(folder / name, "bytes");
  use_tools();
  make_app();
  app->begin_setup(iso, false);
  ASSERT_TRUE(pump_until([&] { return job_done(); }));
  ASSERT_TRUE(app->state.status.dol_matches) << log_text();
  std::u16string clipboard;
  app->host.clipboard_text = [&] { return clipboard; };

  const auto press = [&](SDL_Keycode sym, int times = 1) {
    for (int i = 0; i < times; ++i) app->on_key(key(sym));
  };
  const auto type = [&](const std::u16string& text) {
    for (char16_t c : text) {
      SDL_TextInputEvent e;
      SDL_zero(e);
      e.type = SDL_TEXTINPUT;
      const std::string utf8 = wide_to_utf8(std::u16string(1, c));
      std::memcpy(e.text, utf8.c_str(), utf8.size() + 1);
      app->on_text_input(e);
    }
  };
  const auto paste = [&](const std::u16string& text) {
    clipboard = text;
    app->on_key(key(SDLK_v, KMOD_LCTRL));
  };
  struct Case {
    const char* what;
    std::function<void(const std::u16string& ending)> act;
    const char* chosen;  // "a" or "b"
  };
  const Case cases[] = {
      {"arrows alone", [&](auto&) { press(SDLK_DOWN, 2); }, "a"},
      {"arrows, then the name typed over",
       [&](auto& ending) {
         press(SDLK_DOWN, 2);
         press(SDLK_BACKSPACE, 1 + int(ending.size()));
         type(u"b" + ending);
       },
       "b"},
      {"arrows, then a name typed",
       [&](auto& ending) {
         press(SDLK_DOWN, 2);
         type(u"b" + ending);
       },
       "b"},
      {"arrows to b, then back up to a", [&](auto&) { press(SDLK_DOWN, 3); press(SDLK_UP); }, "a"},
      {"a name typed, then the arrows", [&](auto& ending) { type(u"b" + ending); press(SDLK_DOWN, 2); }, "a"},
      {"a click alone", [&](auto&) { app->click(kIdPickerFirstRow + 1); }, "a"},
      {"a click, then the name typed over",
       [&](auto& ending) {
         app->click(kIdPickerFirstRow + 1);
         press(SDLK_BACKSPACE, 1 + int(ending.size()));
         type(u"b" + ending);
       },
       "b"},
      {"a click, then a name pasted",
       [&](auto& ending) {
         app->click(kIdPickerFirstRow + 1);
         paste(u"b" + ending);
       },
       "b"},
      {"a click, then a path pasted",
       [&](auto& ending) {
         app->click(kIdPickerFirstRow + 1);
         paste(path_text(folder / "b") + ending + u"\n");
       },
       "b"},
      {"a click, the name erased, another pasted",
       [&](auto& ending) {
         app->click(kIdPickerFirstRow + 1);
         press(SDLK_BACKSPACE, 1 + int(ending.size()));
         paste(u"b" + ending);
       },
       "b"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path image = folder / (std::string(c.chosen) + ".iso");
    {
      SCOPED_TRACE("the disc image");
      app->choose_image();
      ASSERT_TRUE(app->picker.is_open());
      app->picker.go_to(folder);
      c.act(u".iso");
      EXPECT_EQ(app->picker.state().typed_path, path_text(image));
      press(SDLK_RETURN);
      EXPECT_FALSE(app->picker.is_open()) << wide_to_utf8(app->picker.state().message);
      ASSERT_EQ(dialog_title(), "Replace the extracted disc?");
      EXPECT_EQ(app->overlay.text, u"A disc is already extracted. Replace it with the disc in this image?\n\n" +
                                       path_text(image.filename()));
      app->click(kIdDialogCancel);
      EXPECT_FALSE(app->busy);
      EXPECT_EQ(app->state.settings.last_image, iso);
    }
    {
      SCOPED_TRACE("the patch");
      const fs::path patch = folder / (std::string(c.chosen) + ".xdelta");
      app->click(kIdMods);
      ASSERT_EQ(app->overlay.page, OverlayPage::mods);
      app->click(kIdChoosePatch);
      ASSERT_TRUE(app->picker.is_open());
      app->picker.go_to(folder);
      c.act(u".xdelta");
      EXPECT_EQ(app->picker.state().typed_path, path_text(patch));
      press(SDLK_RETURN);
      EXPECT_FALSE(app->picker.is_open()) << wide_to_utf8(app->picker.state().message);
      const ModList& list = app->mods.list;
      const ModEntry* ticked = list.find_patch(list.selected_patch_id);
      ASSERT_NE(ticked, nullptr) << "no patch chosen";
      EXPECT_EQ(ticked->patch_file, patch);
      app->dismiss_overlay();
    }
  }
}

}  // namespace
}  // namespace kvl
