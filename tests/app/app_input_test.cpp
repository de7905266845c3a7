// The App's overlay record, dialogs, Host hooks and input routing, driven
// without a window: clicks through hit regions and SDL events, Escape on
// every page, dialog actions that open the next dialog, and folder drops.
#include "app/folder_consent.h"
#include "app/key_map.h"
#include "app/window_metrics.h"
#include "tests/app/app_fixture.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;

// Builds a zeroed mouse button event at window coordinates; SDL_zero leaves every field the test
// does not set, such as clicks and state, at zero.
SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  e.button.button = which;
  e.button.x = x;
  e.button.y = y;
  return e;
}

// Builds a key press; a nonzero repeat marks an auto-repeat, which the Mods page ignores for
// Escape but the picker accepts for Backspace.
SDL_Event key(SDL_Keycode sym, Uint16 mod = 0, Uint8 repeat = 0) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}

// Builds a wheel event; SDL_MOUSEWHEEL_FLIPPED asks the App to read y the other way, and x alone
// is a sideways turn that no list scrolls on.
SDL_Event wheel(int y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL, int x = 0) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = x;
  e.wheel.y = y;
  e.wheel.direction = direction;
  return e;
}

// take_action hands the primary action out once, since a second call comes back empty; set_message
// clears confirm, the second label and the action; close keeps title and text; open_page sets
// label "Done" and clears text; set_page clears title and label.
TEST(OverlayState, OperationsSetWhatTheyName) {
  OverlayState o;
  int runs = 0;
  o.set_confirm(u"T", u"X", u"Go", [&] { ++runs; }, u"Other", [&] { runs += 10; });
  EXPECT_EQ(o.page, OverlayPage::dialog);
  EXPECT_TRUE(o.confirm);
  EXPECT_FALSE(o.skip_on_cancel);
  auto first = o.take_action();
  ASSERT_TRUE(first);
  EXPECT_FALSE(o.take_action());
  first();
  o.take_second_action()();
  // 1 from the primary plus 10 from the second makes 11, so each action ran exactly once.
  EXPECT_EQ(runs, 11);

  o.set_message(u"M", u"Text", u"Close");
  EXPECT_FALSE(o.confirm);
  EXPECT_TRUE(o.second_label.empty());
  EXPECT_FALSE(o.action);

  o.close();
  EXPECT_EQ(o.page, OverlayPage::none);
  EXPECT_EQ(o.title, u"M");
  EXPECT_EQ(o.text, u"Text");

  o.open_page(OverlayPage::mods, u"Mods — Kazvel");
  EXPECT_EQ(o.page, OverlayPage::mods);
  EXPECT_EQ(o.label, u"Done");
  EXPECT_TRUE(o.text.empty());

  o.set_page(OverlayPage::settings);
  EXPECT_TRUE(o.title.empty());
  EXPECT_TRUE(o.label.empty());
}

// Each Host hook lands in the App's own state, so screens that hold only the Host reach the
// overlay, log, status line and queue.
TEST_F(AppTest, HooksReachTheApp) {
  Host& h = app->host;
  h.show_message(u"Title", u"Body");
  EXPECT_EQ(app->overlay.page, OverlayPage::dialog);
  EXPECT_EQ(app->overlay.label, u"Close");
  EXPECT_FALSE(app->overlay.confirm);

  // A confirm sent through the Host is marked skip_on_cancel and gets no second button, unlike
  // App::confirm with a second label.
  h.confirm(u"Version 2.0.0 is available", u"Text", u"Update now", [] {});
  EXPECT_TRUE(app->overlay.confirm);
  EXPECT_TRUE(app->overlay.skip_on_cancel);
  EXPECT_TRUE(app->overlay.second_label.empty());

  // Opening a page closes any open dropdown: the Players list goes back to -1 and the scale list
  // shuts.
  app->players.open_list = 2;
  app->settings_screen.scale_list_open = true;
  h.open_page(OverlayPage::geckos, u"Geckos — Kazvel");
  EXPECT_EQ(app->overlay.page, OverlayPage::geckos);
  EXPECT_EQ(app->overlay.label, u"Done");
  EXPECT_EQ(app->players.open_list, -1);
  EXPECT_FALSE(app->settings_screen.scale_list_open);

  h.close_overlay();
  EXPECT_EQ(app->overlay.page, OverlayPage::none);
  EXPECT_EQ(app->overlay.title, u"Geckos — Kazvel");

  // The trailing newline ends the line and is not kept in the stored text.
  h.log(u"one\n");
  EXPECT_EQ(app->activity.lines.back(), u"one");
  h.set_status(u"status");
  EXPECT_EQ(app->status_line, u"status");
  h.set_settings_note(u"note");
  EXPECT_EQ(app->settings_screen.note, u"note");
  EXPECT_FALSE(h.job_running());
  EXPECT_FALSE(h.game_running());
  app->demo = true;
  EXPECT_TRUE(h.demo_mode());

  // cancel_pending drops the pending primary; resume_pending with nothing pending must not set it
  // again.
  app->pending_primary = true;
  h.cancel_pending();
  EXPECT_FALSE(app->pending_primary);
  h.resume_pending();  // nothing pending: nothing happens
  EXPECT_FALSE(app->pending_primary);

  // Headless, pick shows no picker, reports no failure and returns no path.
  app->headless = true;
  const PickResult pick = h.pick(PickerKind::folder, u"Choose", temp.path());
  EXPECT_FALSE(pick.shown);
  EXPECT_FALSE(pick.failed);
  EXPECT_FALSE(pick.path);

  // post from another thread only queues the task; it runs when the UI thread drains the queue
  // with run_all, so ran stays false until then.
  std::atomic<bool> ran{false};
  std::thread worker([&] { h.post([&] { ran = true; }); });
  worker.join();
  EXPECT_FALSE(ran);
  app->queue.run_all();
  EXPECT_TRUE(ran);
}

// In these dialogs id 61 is the primary button, 62 is cancel and 63 is the second button.
TEST_F(AppTest, DialogActionsRunAfterTheDialogClosed) {
  // "Try again" whose own failure opens a new dialog: the new one stays.
  app->confirm(u"First", u"", u"Try again",
               [this] { app->show_message(u"Second", u"again", u"Close"); }, u"Other",
               [this] { app->show_message(u"Third", u"", u"Close"); });
  // The action runs after the dialog has closed, so the Second message it opens stays on screen
  // instead of being closed by the click.
  app->click(61);
  EXPECT_EQ(app->overlay.page, OverlayPage::dialog);
  EXPECT_EQ(app->overlay.title, u"Second");

  app->confirm(u"First", u"", u"Try again", nullptr, u"Other",
               [this] { app->show_message(u"Third", u"", u"Close"); });
  // A null primary does not stop the second button's action from running.
  app->click(63);
  EXPECT_EQ(app->overlay.title, u"Third");

  // An empty action: the button just closes.
  app->confirm(u"Empty", u"", u"Go", nullptr, u"", nullptr);
  app->click(61);
  EXPECT_EQ(app->overlay.page, OverlayPage::none);

  // A new dialog drops the old one's actions unrun.
  bool ran = false;
  app->confirm(u"Old", u"", u"Go", [&] { ran = true; }, u"", nullptr);
  // show_message replaces the confirm, so the click on 61 closes New and Old's action is dropped
  // unrun.
  app->show_message(u"New", u"", u"Close");
  app->click(61);
  EXPECT_FALSE(ran);
}

// Cancel on an update prompt stores a skipped release only once update_screen.release.tag names
// one; with no tag nothing is saved and the settings file stays unwritten.
TEST_F(AppTest, CancelOnTheUpdatePromptSkipsOnlyAKnownRelease) {
  app->host.confirm(u"Version 2.0.0 is available", u"", u"Update now", [] {});
  app->click(62);
  EXPECT_EQ(app->overlay.page, OverlayPage::none);
  EXPECT_TRUE(app->state.settings.skipped_update.empty());
  EXPECT_EQ(saved_settings(), "");

  // With a tag known, a plain App::confirm still skips nothing, because only the Host's confirm
  // sets skip_on_cancel.
  app->update_screen.release.tag = u"2.0.0";
  bool ran = false;
  app->confirm(u"Plain confirm", u"", u"Go", [&] { ran = true; }, u"", nullptr);
  app->click(62);
  EXPECT_TRUE(app->state.settings.skipped_update.empty());
  EXPECT_FALSE(ran);

  // Cancelling the update prompt neither runs its action nor clears pending_primary, but it
  // records and saves "2.0.0" as skipped.
  app->pending_primary = true;
  app->host.confirm(u"Version 2.0.0 is available", u"", u"Update now", [&] { ran = true; });
  app->click(62);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(app->pending_primary);
  EXPECT_EQ(app->state.settings.skipped_update, u"2.0.0");
  EXPECT_NE(saved_settings().find("2.0.0"), std::string::npos);
}

// Escape peels one layer at a time: a dialog closes without running either action, Settings first
// shuts its open scale list and then closes, Players returns to Settings, and the main page
// ignores it.
TEST_F(AppTest, EscapeOnEachPage) {
  app->handle_event(key(SDLK_ESCAPE));  // main page: nothing
  EXPECT_EQ(app->overlay.page, OverlayPage::none);

  bool ran = false;
  app->confirm(u"Q", u"", u"Go", [&] { ran = true; }, u"Second", [&] { ran = true; });
  app->handle_event(key(SDLK_ESCAPE));
  EXPECT_EQ(app->overlay.page, OverlayPage::none);
  EXPECT_FALSE(ran);

  app->open_settings();
  app->settings_screen.scale_list_open = true;
  app->handle_event(key(SDLK_ESCAPE));
  EXPECT_EQ(app->overlay.page, OverlayPage::settings);
  EXPECT_FALSE(app->settings_screen.scale_list_open);
  app->handle_event(key(SDLK_ESCAPE));
  EXPECT_EQ(app->overlay.page, OverlayPage::none);

  app->host.open_page(OverlayPage::players, u"Players");
  app->handle_event(key(SDLK_ESCAPE));
  EXPECT_EQ(app->overlay.page, OverlayPage::settings);

  app->host.open_page(OverlayPage::mods, u"Mods");
  app->handle_event(key(SDLK_ESCAPE, 0, 1));  // a repeat does nothing here
  EXPECT_EQ(app->overlay.page, OverlayPage::mods);
  app->handle_event(key(SDLK_ESCAPE));
  EXPECT_EQ(app->overlay.page, OverlayPage::none);
}

// Region 6 spans x 900 to 1004 and y 24 to 58, region 5 spans x 100 to 150 and y 100 to 120; the
// press records its region in pressed_id and a release elsewhere clears it without clicking.
TEST_F(AppTest, ClicksCountWhenPressAndReleaseLandOnOneControl) {
  app->painter.add_region(6, Rect{900, 24, 104, 34});
  app->painter.add_region(5, Rect{100, 100, 50, 20});

  app->handle_event(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 950, 40));
  EXPECT_EQ(app->painter.pressed_id, 6);
  app->handle_event(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 120, 110));
  EXPECT_EQ(app->painter.pressed_id, 0);
  EXPECT_EQ(app->overlay.page, OverlayPage::none);

  // A release with no matching press does nothing.
  app->handle_event(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 950, 40));  // no press
  EXPECT_EQ(app->overlay.page, OverlayPage::none);

  // Only the left button clicks; a right press and release on region 6 opens nothing.
  app->handle_event(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 950, 40));
  app->handle_event(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 950, 40));
  EXPECT_EQ(app->overlay.page, OverlayPage::none);

  // The release at 951,41 is still inside region 6, so the click counts and id 6 opens Settings.
  app->handle_event(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 950, 40));
  app->handle_event(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 951, 41));
  EXPECT_EQ(app->overlay.page, OverlayPage::settings);

  SDL_Event motion;
  SDL_zero(motion);
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 110;
  motion.motion.y = 105;
  // With the Settings page open the main page's regions sit beneath it, so hovering over region 5
  // sets no hover id until the page is dismissed.
  app->handle_event(motion);
  EXPECT_EQ(app->painter.hover_id, 0);  // under the Settings page
  app->dismiss_overlay();
  app->handle_event(motion);
  EXPECT_EQ(app->painter.hover_id, 5);
}

// Ids are read against the page on top; the same number means different controls on different
// pages.
TEST_F(AppTest, ClicksGoToThePageOnTop) {
  // Players "Done" returns to Settings; Settings "Close" goes back to the main page.
  app->host.open_page(OverlayPage::players, u"Players");
  app->players.open_list = 1;
  app->click(61);
  EXPECT_EQ(app->overlay.page, OverlayPage::settings);
  EXPECT_EQ(app->players.open_list, -1);
  // Id 7 is the Settings page's Close button.
  app->click(7);
  EXPECT_EQ(app->overlay.page, OverlayPage::none);

  // Main page ids.
  app->click(3);
  EXPECT_TRUE(app->activity.details_shown);
  app->log(u"line\n");
  app->click(5);
  EXPECT_TRUE(app->activity.lines.empty());
  app->click(104);  // a cover beyond the listed games
  app->click(0);
  EXPECT_EQ(app->overlay.page, OverlayPage::none);
  app->settings_screen.note = u"old";
  app->click(6);
  EXPECT_EQ(app->overlay.page, OverlayPage::settings);
  EXPECT_TRUE(app->settings_screen.note.empty());
  // An id that no Settings control owns leaves the page as it is.
  app->click(42);  // nobody's id on the Settings page
  EXPECT_EQ(app->overlay.page, OverlayPage::settings);

  // A dialog takes no main-page id.
  app->show_message(u"M", u"", u"Close");
  // While a dialog is open, id 6 does not reach the main page.
  app->click(6);
  EXPECT_EQ(app->overlay.page, OverlayPage::dialog);
}

// The App's own picker sits above every page: it swallows clicks and takes key and text input
// first.
TEST_F(AppTest, OwnPickerTakesClicksKeysAndText) {
  app->headless = true;
  app->pending_primary = true;
  app->picker.choose(PickerKind::folder, u"Choose a folder", temp.path(), [](const fs::path&) {});
  ASSERT_TRUE(app->picker.is_open());
  app->click(6);
  EXPECT_EQ(app->overlay.page, OverlayPage::none);  // swallowed

  SDL_Event text;
  SDL_zero(text);
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "ab\xC3\xA9");
  // Cleared first so the comparison sees only the typed text and not whatever the picker started
  // with.
  app->picker.state().typed_path.clear();
  // The UTF-8 bytes of the text event must arrive as the UTF-16 text expected on the next line.
  app->handle_event(text);
  EXPECT_EQ(app->picker.state().typed_path, u"ab\u00e9");
  // Backspace repeats while the picker is open.
  app->handle_event(key(SDLK_BACKSPACE, 0, 1));
  EXPECT_EQ(app->picker.state().typed_path, u"ab");

  // Escape closes the picker and also drops the pending primary.
  app->handle_event(key(SDLK_ESCAPE));
  EXPECT_FALSE(app->picker.is_open());
  EXPECT_FALSE(app->pending_primary);
}

TEST_F(AppTest, WheelScrollsTheListOnTopTheWayTheHandMoved) {
  // The Mods page scrolls past its ten rows; a flipped wheel turns the other way.
  app->host.open_page(OverlayPage::mods, u"Mods");
  // Fifteen entries against ten visible rows leave room to scroll down by up to five.
  app->mods.list.entries.resize(15);
  // Wheel down by 2 scrolls the Mods list down 2; a flipped -1 then counts as up and brings it
  // back to 1.
  app->handle_event(wheel(-2));
  EXPECT_EQ(app->mods.scroll, 2u);
  app->handle_event(wheel(-1, SDL_MOUSEWHEEL_FLIPPED));
  EXPECT_EQ(app->mods.scroll, 1u);
  app->handle_event(wheel(0, SDL_MOUSEWHEEL_NORMAL, 3));  // sideways only
  EXPECT_EQ(app->mods.scroll, 1u);
  app->dismiss_overlay();

  // The Activity panel, under the pointer, with details shown and lines to show.
  app->activity.details_shown = true;
  // A panel covering the whole window puts the pointer inside it whatever its position.
  app->activity.panel_rect = Rect{0, 0, 2000, 2000};
  app->handle_event(wheel(1));
  EXPECT_EQ(app->activity.scroll, 0);  // an empty log does not scroll
  for (int i = 0; i < 20; ++i) app->log(u"line\n");
  // On the Activity panel one notch up moves the scroll by 3 lines, and a flipped notch brings it
  // back, never below 0.
  app->handle_event(wheel(1));
  EXPECT_EQ(app->activity.scroll, 3);
  app->handle_event(wheel(1, SDL_MOUSEWHEEL_FLIPPED));
  EXPECT_EQ(app->activity.scroll, 0);
  app->handle_event(wheel(0, SDL_MOUSEWHEEL_NORMAL, -2));
  EXPECT_EQ(app->activity.scroll, 0);

  // An open Players list that shows only part of its entries scrolls; the
  // Activity panel beneath the page does not.
  app->host.open_page(OverlayPage::players, u"Players");
  // 25 devices against 6 visible rows make the open list scrollable; the wheel of +5 clamps at 0
  // instead of going negative.
  for (int i = 1; i <= 25; ++i) app->players.controls.devices.push_back(Device{u"Pad", i, 0});
  app->players.open_list = 3;
  app->players.list_rows = 6;
  app->handle_event(wheel(-2));
  EXPECT_EQ(app->players.list_scroll, 2);
  app->handle_event(wheel(5));
  EXPECT_EQ(app->players.list_scroll, 0);
  // With the list closed the Players page takes the wheel itself, so the Activity panel beneath
  // keeps scroll 0.
  app->players.open_list = -1;
  app->handle_event(wheel(1));
  EXPECT_EQ(app->activity.scroll, 0);
  app->dismiss_overlay();

  // The own picker takes the wheel before any page.
  app->headless = true;
  app->picker.choose(PickerKind::folder, u"Choose a folder", temp.path(), [](const fs::path&) {});
  ASSERT_TRUE(app->picker.is_open());
  // From 4, a flipped -1 scrolls the picker up to 3, and -2 scrolls it down to 5, while the
  // Activity panel is not touched.
  app->picker.state().scroll = 4;
  app->handle_event(wheel(-1, SDL_MOUSEWHEEL_FLIPPED));
  EXPECT_EQ(app->picker.state().scroll, 3);
  app->handle_event(wheel(-2));
  EXPECT_EQ(app->picker.state().scroll, 5);
  EXPECT_EQ(app->activity.scroll, 0);
}

// key_id_for turns a key and its modifiers into the small id screens react to, and gives -1 for
// any key they do not take; V counts only with Ctrl or GUI held.
TEST(KeyMap, KeysScreensTake) {
  EXPECT_EQ(key_id_for(SDLK_ESCAPE, 0), 0);
  EXPECT_EQ(key_id_for(SDLK_RETURN, 0), 1);
  EXPECT_EQ(key_id_for(SDLK_KP_ENTER, 0), 1);
  EXPECT_EQ(key_id_for(SDLK_TAB, 0), 2);
  EXPECT_EQ(key_id_for(SDLK_BACKSPACE, 0), 3);
  EXPECT_EQ(key_id_for(SDLK_UP, 0), 4);
  EXPECT_EQ(key_id_for(SDLK_DOWN, 0), 5);
  EXPECT_EQ(key_id_for(SDLK_v, KMOD_LCTRL), 6);
  EXPECT_EQ(key_id_for(SDLK_v, KMOD_RCTRL), 6);
  EXPECT_EQ(key_id_for(SDLK_v, KMOD_LGUI), 6);
  EXPECT_EQ(key_id_for(SDLK_v, 0), -1);
  EXPECT_EQ(key_id_for(SDLK_a, KMOD_LCTRL), -1);
}

// The design size is 1060 by 820: zoom is how many design sizes fit, never below 1 and at most 2
// in these cases, canvas_scale is display times zoom, and the logical size is pixels over
// canvas_scale.
TEST(WindowMetrics, ZoomFitsTheDesignSize) {
  struct Case {
    int w, h;
    float display, zoom, scale, lw, lh;
  };
  const Case cases[] = {
      {1060, 820, 1.0f, 1.0f, 1.0f, 1060, 820},
      {2120, 1640, 1.0f, 2.0f, 2.0f, 1060, 820},
      {3000, 3000, 1.0f, 2.0f, 2.0f, 1500, 1500},
      {1590, 1230, 1.5f, 1.0f, 1.5f, 1060, 820},
      {940, 700, 1.0f, 1.0f, 1.0f, 940, 700},
      {1590, 1230, 1.0f, 1.5f, 1.5f, 1060, 820},
      {800, 600, 0.005f, 1.0f, 1.0f, 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " @" << c.display);
    // For example 1590x1230 at display 1.0 fits 1.5 design widths and heights, giving zoom 1.5 and
    // a logical 1060x820, while at display 1.5 the same pixels keep zoom 1.
    const LayoutFit fit = fit_layout(c.w, c.h, c.display);
    EXPECT_FLOAT_EQ(fit.zoom, c.zoom);
    EXPECT_FLOAT_EQ(fit.canvas_scale, c.scale);
    EXPECT_NEAR(fit.width, c.lw, 0.01);
    EXPECT_NEAR(fit.height, c.lh, 0.01);
  }
}

// The stored size divides pixels by the display scale: 1591 over 1.5 is 1060.67 and is stored as
// 1061, not cut to 1060.
TEST(WindowMetrics, StoredSizeIsPixelsOverDisplayScale) {
  const StoredSize a = stored_window_size(2120, 1640, 2.0f);
  EXPECT_EQ(a.width, 1060);
  EXPECT_EQ(a.height, 820);
  const StoredSize b = stored_window_size(1591, 1231, 1.5f);
  EXPECT_EQ(b.width, 1061);
  EXPECT_EQ(b.height, 821);
}

// Without a window, relayout keeps the user scale at 1 and the logical width at 1, and still asks
// for a redraw.
TEST_F(AppTest, RelayoutWithoutAWindowKeepsZoomOne) {
  app->relayout();
  EXPECT_FLOAT_EQ(app->window.user_scale(), 1.0f);
  EXPECT_FLOAT_EQ(app->logical_size.width, 1.0f);
  EXPECT_TRUE(app->window.take_redraw());
}

// Dropping a folder takes one of three ways: an empty one is set up, one holding other files asks
// first, and a project opens at once.
TEST_F(AppTest, DroppedFoldersAndImages) {
  // An empty folder is set up and opened.
  const fs::path empty = temp / "empty";
  fs::create_directories(empty);
  app->on_drop(empty);
  // Without the package beside the test program the set-up fails with its
  // own sentence; either way the player is told.
  if (app->state.project) {
    EXPECT_EQ(app->state.project->root, empty);
  } else {
    EXPECT_EQ(app->overlay.title, u"Could not set the folder up");
  }
  app->dismiss_overlay();

  // A folder holding other things is not written into without asking.
  const fs::path home = temp / "home";
  write_bytes(home / "notes.txt", "mine\n");
  // Any file of the player's own makes the folder need consent, so the drop shows a confirm naming
  // the path and writes nothing until it is accepted.
  ASSERT_TRUE(folder_needs_consent(home));
  app->on_drop(home);
  EXPECT_EQ(app->overlay.page, OverlayPage::dialog);
  EXPECT_TRUE(app->overlay.confirm);
  EXPECT_NE(app->overlay.text.find(path_text(home)), std::u16string::npos);
  EXPECT_FALSE(fs::exists(home / "kazvel"));
  // Id 62 cancels, and the folder still has no kazvel folder written into it.
  app->click(62);
  EXPECT_FALSE(fs::exists(home / "kazvel"));
  // Agreed to, the folder goes the way a chosen one goes.
  app->on_drop(home);
  // Id 61 agrees; the set-up keeps the player's notes.txt in place.
  app->click(61);
  if (app->state.project) {
    EXPECT_EQ(app->state.project->root, home);
    EXPECT_TRUE(fs::exists(home / "notes.txt"));
    EXPECT_TRUE(log_has(u"[launcher] wrote the game folders in " + path_text(home)));
  } else {
    EXPECT_EQ(app->overlay.title, u"Could not set the folder up");
  }
  app->dismiss_overlay();

  // A project folder opens at once.
  const fs::path project = make_project("proj", true, true);
  // A project folder needs no consent, and opening it saves game=kazvel into the settings.
  EXPECT_FALSE(folder_needs_consent(project));
  app->on_drop(project);
  ASSERT_TRUE(app->state.project);
  EXPECT_EQ(app->state.project->root, project);
  EXPECT_NE(saved_settings().find("game=kazvel"), std::string::npos);

  // A file that is not a disc image does nothing.
  app->on_drop(write_bytes(temp / "mods.zip", "zip"));
  EXPECT_EQ(app->state.project->root, project);
}

}  // namespace
}  // namespace kvl::test
