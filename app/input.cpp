// Turning SDL events into actions: pointer, keys, typed text and the wheel
// routed to the own picker, the open page's screen or the App, and clicks
// counted when press and release land on one control.
#include "app/app.h"

#include <SDL.h>

#include <cstdio>

#include "app/control_ids.h"
#include "app/key_map.h"
#include "core/platform.h"
#include "core/text.h"
#include "ui/screen_ids.h"

namespace kvl {

namespace {

bool inside(const Rect& r, float x, float y) {
  return x >= r.x && y >= r.y && x <= r.x + r.w && y <= r.y + r.h;
}

// Whether a control belongs to what lies on top: the own picker, else the
// open page with its frame's buttons, else the main page.
bool on_top(const App& app, int id) {
  if (app.picker.is_open()) return screen_owns_id(ScreenKind::picker, id);
  const bool dialog_button = id == kIdDialogPrimary || id == kIdDialogCancel || id == kIdDialogSecond;
  switch (app.overlay.page) {
    case OverlayPage::none: return true;
    case OverlayPage::dialog: return dialog_button;
    case OverlayPage::mods: return dialog_button || screen_owns_id(ScreenKind::mods, id);
    case OverlayPage::geckos: return dialog_button || screen_owns_id(ScreenKind::geckos, id);
    case OverlayPage::players: return dialog_button || screen_owns_id(ScreenKind::players, id);
    case OverlayPage::settings:
      return screen_owns_id(ScreenKind::settings, id) || id == kIdSettingsClose || id == kIdCheckNow ||
             id == kIdInstallUpdate || id == kIdPlayers;
  }
  return false;
}

// The control under a point. The main page's regions stay registered under
// an open page, whose blank panel and backdrop register none; a point there
// must find no control, or the main page's buttons beneath would be hovered
// and their hints shown on the page.
int control_at(const App& app, float x, float y) {
  const int id = app.painter.hit_test(x, y);
  return on_top(app, id) ? id : kIdNone;
}

// The Activity panel takes the pointer only while nothing lies above it.
bool over_activity(const App& app, float x, float y) {
  return !app.picker.is_open() && app.overlay.page == OverlayPage::none && app.activity.details_shown &&
         inside(app.activity.panel_rect, x, y);
}

}  // namespace

void App::handle_event(const SDL_Event& event) {
  if (wake_event != 0 && event.type == wake_event) {
    queue.run_all();
    return;
  }
  const float s = window.ui_scale();
  switch (event.type) {
    case SDL_KEYDOWN: on_key(event.key); break;
    case SDL_TEXTINPUT: on_text_input(event.text); break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED: window.request_redraw(); break;
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: relayout(); break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          // On another display the window takes that display's scale and
          // is fitted to it, or the player could not bring it inside.
          window.follow_display();
          relayout();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          if (window.follow_display()) relayout();
          refresh();
          break;
        case SDL_WINDOWEVENT_LEAVE:
          if (painter.hover_id != 0 || activity.hover) {
            painter.hover_id = 0;
            activity.hover = false;
            window.request_redraw();
          }
          break;
        default: break;
      }
      break;
    case SDL_DISPLAYEVENT:
      // A display came or went; the window's may be another now.
      if (window.follow_display()) relayout();
      break;
    case SDL_MOUSEMOTION: {
      const float x = event.motion.x / s, y = event.motion.y / s;
      const int id = control_at(*this, x, y);
      const bool over_log = over_activity(*this, x, y);
      if (id != painter.hover_id || over_log != activity.hover) {
        painter.hover_id = id;
        activity.hover = over_log;
        window.request_redraw();
      }
      if (window.handle()) window.set_hand_cursor(id != 0);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button != SDL_BUTTON_LEFT) break;
      painter.pressed_id = control_at(*this, event.button.x / s, event.button.y / s);
      window.request_redraw();
      break;
    case SDL_MOUSEBUTTONUP: {
      if (event.button.button != SDL_BUTTON_LEFT) break;
      const int id = control_at(*this, event.button.x / s, event.button.y / s);
      const int pressed = painter.pressed_id;
      painter.pressed_id = 0;
      if (pressed != 0 && pressed == id) {
        click(id);
        // A click that opened a page leaves the pointer over what is now
        // beneath it; that control is no longer under the pointer.
        if (!on_top(*this, painter.hover_id)) {
          painter.hover_id = kIdNone;
          if (window.handle()) window.set_hand_cursor(false);
        }
        if (trace_clicks) {
          std::fprintf(stderr, "[trace] click %d page %d\n", id, static_cast<int>(overlay.page));
          std::fflush(stderr);
        }
      }
      window.request_redraw();
      break;
    }
    case SDL_MOUSEWHEEL: {
      // A flipped wheel reports its steps the other way round; every list
      // scrolls the way the player's hand moved.
      const int steps =
          event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      // A sideways turn alone moves no list.
      if (steps == 0) break;
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      if (picker.is_open()) {
        picker.on_wheel(steps);
      } else if (overlay.page == OverlayPage::geckos) {
        geckos.scroll(steps);
      } else if (overlay.page == OverlayPage::mods) {
        mods.on_wheel(steps);
      } else if (overlay.page == OverlayPage::players && players.open_list >= 0) {
        players.scroll_list(steps);
      } else if (over_activity(*this, mx / s, my / s) && !activity.lines.empty()) {
        activity.scroll_by(steps > 0 ? 1 : -1);
        window.request_redraw();
      }
      break;
    }
    case SDL_DROPFILE: {
      char* file = event.drop.file;
      // SDL hands over the file system's bytes; a name that is not UTF-8
      // would not survive a trip through wide text.
      const std::filesystem::path dropped = file ? std::filesystem::path(file) : std::filesystem::path();
      SDL_free(file);
      on_drop(dropped);
      break;
    }
    default: break;
  }
}

void App::on_key(const SDL_KeyboardEvent& key) {
  const bool paste_box = geckos.paste_focus;
  if (key.repeat != 0 && !paste_box && !picker.is_open()) return;
  const int id = key_id_for(key.keysym.sym, key.keysym.mod);
  if (paste_box) {
    if (id >= 0) geckos.on_key(id);
    return;
  }
  if (picker.is_open()) {
    if (id >= 0) picker.on_key(id);
    return;
  }
  if (key.keysym.sym != SDLK_ESCAPE) return;
  if (settings_screen.scale_list_open) {
    settings_screen.scale_list_open = false;
    window.request_redraw();
    return;
  }
  switch (overlay.page) {
    case OverlayPage::none: break;
    case OverlayPage::players:
      dismiss_overlay();
      open_settings();
      break;
    default: dismiss_overlay(); break;
  }
}

void App::on_text_input(const SDL_TextInputEvent& text) {
  const std::u16string typed = utf8_to_wide(text.text);
  if (geckos.paste_focus) {
    geckos.on_text(typed);
  } else if (picker.is_open()) {
    picker.on_text(typed);
  }
}

void App::click(int id) {
  if (id == kIdNone) return;
  if (picker.is_open()) {
    if (picker.owns_action(id)) picker.on_action(id);
    return;
  }
  const OverlayPage page = overlay.page;
  if (page == OverlayPage::geckos && geckos.owns_action(id)) {
    geckos.on_action(id);
    return;
  }
  if (page == OverlayPage::mods && mods.owns_action(id)) {
    mods.on_action(id);
    return;
  }
  if (page == OverlayPage::players) {
    if (players.owns_action(id)) {
      players.on_action(id);
      return;
    }
    if (id == kIdDialogPrimary) {
      dismiss_overlay();
      open_settings();
      return;
    }
  }
  if (page == OverlayPage::dialog || page == OverlayPage::mods || page == OverlayPage::geckos ||
      page == OverlayPage::players) {
    if (id == kIdDialogPrimary || id == kIdDialogSecond) {
      // Taken before the dialog closes and run after, so the action may open
      // the next dialog.
      std::function<void()> action =
          id == kIdDialogPrimary ? overlay.take_action() : overlay.take_second_action();
      dismiss_overlay();
      if (action) action();
    } else if (id == kIdDialogCancel) {
      if (overlay.skip_on_cancel && !update_screen.release.tag.empty()) {
        state.settings.skipped_update = update_screen.release.tag;
        save_settings();
      }
      dismiss_overlay();
    }
    return;
  }
  if (page == OverlayPage::settings) {
    if (settings_screen.owns_action(id)) {
      settings_screen.on_action(id);
      return;
    }
    switch (id) {
      case kIdSettingsClose:
        dismiss_overlay();
        refresh();
        break;
      case kIdCheckNow: update_screen.start(true); break;
      case kIdInstallUpdate:
        dismiss_overlay();
        update_screen.install();
        break;
      case kIdPlayers: players.open(); break;
      default: window.request_redraw(); break;
    }
    return;
  }

  if (update_screen.owns_action(id)) {
    update_screen.on_action(id);
    window.request_redraw();
    return;
  }
  switch (id) {
    case kIdChooseFolder:
    case kIdMainButton: primary_action(); break;
    case kIdStop:
      if (job.is_running()) {
        job.cancel();
      } else {
        game.kill();
      }
      break;
    case kIdDetails: activity.details_shown = !activity.details_shown; break;
    case kIdCopy: copy_activity(); break;
    case kIdClear: activity.clear(); break;
    case kIdSettings: open_settings(); break;
    case kIdMods:
      if (state.project) {
        mods.open();
      } else {
        games.locate_project();
      }
      break;
    case kIdGeckos:
      if (state.project) {
        geckos.open();
      } else {
        games.locate_project();
      }
      break;
    default:
      if (id >= kIdFirstCover && id <= kIdLastCover) {
        const std::vector<GameInfo> rows = games.games();
        const std::size_t index = static_cast<std::size_t>(id - kIdFirstCover);
        if (index < rows.size()) games.select(rows[index]);
      }
      break;
  }
  window.request_redraw();
}

}  // namespace kvl
