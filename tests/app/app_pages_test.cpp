// Pages as a player meets them in the App with its window (SDL's dummy
// driver): what lies under an open page takes no pointer, and the Activity
// log's Copy hands over every line.
#include <gtest/gtest.h>

#include <string>

#include "codes/code_lists.h"
#include "tests/app/app_flow_util.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

using Pages = test::AppFlowFixture;

SDL_Event pointer(Uint32 type, int x, int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
  }
  return e;
}

// With 1000 codes the Codes page's foot line asks the player to scroll. A
// blank spot of the panel above the main page's "Geckos" button must not
// count as that button: the foot line keeps the scroll hint, the pointer
// finds no control and a click there does nothing.
TEST_F(Pages, ThePageOnTopAloneTakesThePointer) {
  // An extracted disc, so that the main page shows its "Geckos" button.
  test::write_bytes(root / "kazvel" / "rom" / "disc" / "sys" / "main.dol", std::string(disc.dol().begin(), disc.dol().end()));
  app = std::make_unique<App>();
  app->games.art_base = u"http://127.0.0.1:1/";
  ASSERT_TRUE(app->create());
  app->open_folder(root);
  ASSERT_TRUE(app->state.project);
  ASSERT_TRUE(app->state.status.dol_matches);
  std::string list;
  for (int i = 0; i < 1000; ++i) list += "$Code " + std::to_string(i) + "\n04001000 00000001\n";
  test::write_bytes(gecko_list_path(root, app->state.project->disc_id()), list);
  app->geckos.find_guide = [](const std::u16string&, CodeGuide*) { return false; };
  app->click(kIdGeckos);
  ASSERT_EQ(app->overlay.page, OverlayPage::geckos);
  app->paint();
  ASSERT_EQ(app->geckos.codes.size(), 1000u);

  // A point of the main "Geckos" button that no control of the page covers.
  const std::optional<Rect> button = app->painter.find_region(kIdGeckos);
  ASSERT_TRUE(button.has_value());
  int px = -1, py = -1;
  for (float y = button->y + 1; y < button->y + button->h && px < 0; y += 1) {
    for (float x = button->x + 1; x < button->x + button->w && px < 0; x += 1) {
      if (app->painter.hit_test(x, y) == kIdGeckos) px = int(x), py = int(y);
    }
  }
  ASSERT_GE(px, 0) << "the Geckos button lies under the page's controls";
  const float s = app->window.ui_scale();
  const int sx = int(float(px) * s), sy = int(float(py) * s);

  // The player clicks "Geckos" there: once the page is open, the pointer
  // rests on a blank spot of it.
  app->dismiss_overlay();
  app->paint();
  app->handle_event(pointer(SDL_MOUSEMOTION, sx, sy));
  ASSERT_EQ(app->painter.hover_id, kIdGeckos);
  app->handle_event(pointer(SDL_MOUSEBUTTONDOWN, sx, sy));
  app->handle_event(pointer(SDL_MOUSEBUTTONUP, sx, sy));
  ASSERT_EQ(app->overlay.page, OverlayPage::geckos);
  EXPECT_EQ(app->painter.hover_id, 0);
  app->paint();

  app->handle_event(pointer(SDL_MOUSEMOTION, sx + 1, sy));
  app->handle_event(pointer(SDL_MOUSEMOTION, sx, sy));
  EXPECT_EQ(app->painter.hover_id, 0);
  EXPECT_EQ(app->geckos.foot_text(app->painter.hover_id), u"1000 codes; scroll for the rest. 0 on for this game.");
  app->handle_event(pointer(SDL_MOUSEBUTTONDOWN, sx, sy));
  EXPECT_EQ(app->painter.pressed_id, 0);
  app->handle_event(pointer(SDL_MOUSEBUTTONUP, sx, sy));
  EXPECT_EQ(app->overlay.page, OverlayPage::geckos);

  // The page's own controls still take the pointer.
  const std::optional<Rect> row = app->painter.find_region(107);
  ASSERT_TRUE(row.has_value());
  app->handle_event(pointer(SDL_MOUSEMOTION, int((row->x + 8) * s), int((row->y + 8) * s)));
  EXPECT_EQ(app->painter.hover_id, 107);
  EXPECT_EQ(app->geckos.foot_text(app->painter.hover_id), u"1 operation(s) run once a frame.");

  // Back on the main page the button is hovered again.
  app->dismiss_overlay();
  app->paint();
  app->handle_event(pointer(SDL_MOUSEMOTION, sx, sy));
  EXPECT_EQ(app->painter.hover_id, kIdGeckos);
}

// A tool that printed a NUL byte: Copy hands over every line, the NUL shown
// as U+FFFD, rather than the log up to the NUL.
TEST_F(Pages, CopyHandsOverTheWholeLogPastANul) {
  app = std::make_unique<App>();
  app->games.art_base = u"http://127.0.0.1:1/";
  ASSERT_TRUE(app->create());
  app->activity.clear();
  app->log(std::u16string(u"tool: binary\0junk\n", 18));
  app->log(u"error: the build failed\n");
  app->click(kIdCopy);
  char* copied = SDL_GetClipboardText();
  ASSERT_NE(copied, nullptr);
  const std::string text = copied;
  SDL_free(copied);
  EXPECT_EQ(text, "tool: binary\xEF\xBF\xBDjunk\r\nerror: the build failed\r\n");
}

}  // namespace
}  // namespace kvl
