// Painting one frame: the header, the main page in one of its three layouts
// (no project; covers with the card below; covers with the card beside and
// the Activity panel), then the overlay page and the menus above it. Every
// clickable thing registers its hit region as it is drawn.
#include <algorithm>

#include "app/app.h"
#include "app/main_page_colors.h"
#include "app/main_page_layout.h"

namespace kvl {
namespace {

// The card follows the App anew on every frame.
MainCard current_card(const App& app) {
  // The card is chosen from these fields alone; fake_working and fake_running count like a real
  // job or running game, so the same card can be drawn without one.
  CardInputs in;
  in.working = app.busy || app.fake_working;
  in.running = app.fake_running || app.game.is_running();
  in.project_open = app.state.project.has_value();
  in.dol_present = app.state.status.dol_present;
  in.dol_matches = app.state.status.dol_matches;
  in.built = app.state.status.built;
  in.mods_stale = app.state.status.mods_stale;
  in.step = app.activity.step;
  // chosen is moved from field by field below and not read again; its side_buttons flag becomes
  // the card's disc_extracted.
  StateCard chosen = choose_state_card(in);
  MainCard card;
  card.title = std::move(chosen.title);
  card.text = std::move(chosen.text);
  card.badge = std::move(chosen.badge);
  card.dot = chosen.dot;
  card.main_label = std::move(chosen.main_label);
  card.working = in.working;
  card.running = in.running;
  card.details = app.activity.details_shown;
  card.disc_extracted = chosen.side_buttons;
  return card;
}

}  // namespace


// Without pixels there is nothing to draw or present; paint_areas repaints through paint_frame and
// presents only the boxes that changed.
void App::paint() {
  if (!canvas.has_pixels()) return;
  paint_frame();
  canvas.present();
}

// Hit regions and the Activity panel's per-frame state start empty each time, so hit_test sees
// only what this frame drew; paint_areas calls this under a clip, so it must draw the frame the
// same way every time.
void App::paint_frame() {
  canvas.clear(rgb(kBackground));
  painter.clear_regions();
  activity.begin_frame();
  const PaintContext ctx{&canvas, &painter, logical_size.width, logical_size.height};
  paint_header();
  paint_games();
  // The settings page has its own painter; every other open page goes through paint_overlay.
  if (overlay.page == OverlayPage::settings) {
    paint_settings_page();
  } else if (overlay.page != OverlayPage::none) {
    paint_overlay();
  }
  // Drawn last so that their regions are hit first.
  if (picker.is_open()) picker.paint(ctx);
  if (settings_screen.scale_list_open) settings_screen.paint_scale_list(ctx);
  if (players.open_list >= 0) players.paint_choice_list(ctx);
}

void App::paint_header() {
  const float w = logical_size.width;
  // Without logo pixels, a rounded accent square with a K takes the logo's place.
  if (!canvas.logo_pixels().empty()) {
    canvas.draw_logo(Box{24, 18, 72, 66});
  } else {
    canvas.fill_round_rect(Box{24, 18, 72, 66}, 12, rgb(kAccent));
    canvas.draw_text(u"K", Box{24, 19, 72, 67}, 0, rgb(0xFFFFFF), 1, 1, false);
  }
  // The button ends 24 from the right edge: for w = 1000 it spans x 872 to 976.
  const Rect settings{w - 128, 24, 104, 34};
  painter.draw_button(6, settings, u"Settings", false, true, false, 8);
  // limit is the right bound for the title and subtitle, 16 short of the rightmost header button.
  float limit = settings.x - 16;
  if (update_screen.state == UpdateState::available && !update_screen.release.tag.empty()) {
    const std::u16string label = u"Update " + update_screen.release.tag;
    // The banner sits 8 left of Settings: a label 90 wide gives bw 120, x = 872 − 8 − 120 = 744,
    // and limit drops from 856 to 728. It is disabled while a job runs.
    const float bw = canvas.text_width(label, 8) + 30;
    const Rect banner{settings.x - 8 - bw, 24, bw, 34};
    painter.draw_button(11, banner, label, true, !busy, false, 8);
    limit = std::min(limit, banner.x - 16);
  }
  canvas.draw_text(games.title(), Box{82, 14, limit, 46}, 0, rgb(kTextPrimary), 0, 0, true);
  canvas.draw_text(u"GameCube static recompilation", Box{83, 48, limit, 68}, 2, rgb(kTextSecondary), 0, 0,
                   true);
  // The rule at y 86 is the header's bottom, which every layout below measures from.
  canvas.draw_line(24, 86, w - 24, 86, rgb(kPanelBorder), 1);
}

void App::paint_games() {
  const float w = logical_size.width, h = logical_size.height;
  const MainCard card = current_card(*this);
  const bool enabled = !card.working && !card.running;
  const std::vector<GameInfo> rows = games.games();
  const float badge_width = canvas.text_width(card.badge, 5) + 32;

  // Without games the block is centred in the space below the header, yet at least 24 below it: h
  // = 700 gives y0 = 86 + (700 − 86 − 214) / 2 = 286.
  if (rows.empty()) {
    const float y0 = 86 + std::max(24.0f, (h - 86 - 214) / 2);
    painter.draw_status_dot(Rect{w / 2 - badge_width / 2, y0, badge_width, 22}, card.badge, card.dot);
    canvas.draw_text(card.title, Box{w / 2 - 380, y0 + 26, w / 2 + 380, y0 + 78}, 1, rgb(kTextPrimary), 1, 0,
                     true);
    canvas.draw_text(card.text, Box{w / 2 - 340, y0 + 82, w / 2 + 340, y0 + 136}, 4, rgb(kTextSecondary), 1, 0,
                     true);
    painter.draw_button(1, Rect{w / 2 - 130, y0 + 152, 260, 50}, u"Choose a folder", true, !card.working, false,
                        9);
    if (!status_line.empty()) {
      canvas.draw_text(status_line, Box{w / 2 - 330, y0 + 210, w / 2 + 330, y0 + 228}, 6, rgb(kTextSecondary),
                       1, 0, true);
    }
    return;
  }

  const int n = static_cast<int>(rows.size());
  // Tiles run left to right from x, each tile.w plus gap after the last; the current game's label
  // takes the accent colour and is elided to the tile's width less 6.
  const auto paint_row = [&](float x, float top, float gap, float label_h, const TileSize& tile) {
    for (int i = 0; i < n; ++i) {
      const GameInfo& row = rows[i];
      const bool current = state.project && state.project->game == row.folder;
      paint_cover(74 + i, Rect{x, top, tile.w, tile.h}, row, current, enabled);
      const std::u16string label = painter.elide(row.label, 8, tile.w - 6);
      canvas.draw_text(label, Box{x, top + tile.h + 4, x + tile.w, top + tile.h + 4 + label_h}, 8,
                       rgb(current ? kAccent : kTextSecondary), 1, 1, false);
      x += tile.w + gap;
    }
  };

  // Without details the row is centred: three tiles 200 wide need 3·200 + 2·32 = 664, starting at
  // 168 in a window 1000 wide.
  if (!card.details) {
    const CoverRow place = place_cover_row(w, h, n);
    const TileSize tile = place.tile;
    const float top = place.top;
    const float row_width = n * tile.w + (n - 1) * 32.0f;
    paint_row((w - row_width) / 2, top, 32, 28, tile);
    // The card starts below the tiles, their 28-high labels and a gap of 22.
    const float yc = top + tile.h + 28 + 22;
    painter.draw_status_dot(Rect{w / 2 - badge_width / 2, yc, badge_width, 22}, card.badge, card.dot);
    canvas.draw_text(card.title, Box{w / 2 - 380, yc + 26, w / 2 + 380, yc + 74}, 1, rgb(kTextPrimary), 1, 0,
                     true);
    canvas.draw_text(card.text, Box{w / 2 - 350, yc + 78, w / 2 + 350, yc + 124}, 4, rgb(kTextSecondary), 1, 0,
                     true);
    paint_action_buttons(card, w / 2, yc + 130, 480);
    paint_status_row(card, w / 2, yc + 130 + 50 + 12, 420);
    return;
  }

  // With details the card column is 32% of the width within 300 to 380: w = 1000 gives pw 320 and
  // xr 656, and three tiles get cw0 = (1000 − 76 − 320 − 40) / 3 = 188 before cover_tile_size fits
  // them.
  const float pw = std::clamp(0.32f * w, 300.0f, 380.0f);
  const float xr = w - 24 - pw;
  const float cw0 = (w - 76 - pw - (n - 1) * 20.0f) / n;
  const TileSize tile = cover_tile_size(cw0, std::min(216.0f, h - 70), false);
  paint_row(24, 110, 20, 22, tile);

  // Title and text heights come from their wrapped line counts at the column width, so the buttons
  // follow the text however it wraps.
  const float th = canvas.count_wrapped_lines(card.title, 3, pw) * canvas.line_height(3);
  const float tx = canvas.count_wrapped_lines(card.text, 4, pw) * canvas.line_height(4);
  // s only decides whether the status row is drawn; e is the height it takes, so the Activity
  // panel starts below it. A status line counts only while nothing works or runs.
  float s = 0, e = 0;
  if (card.working) {
    s = 44, e = 54;
  } else if (card.running) {
    s = 46, e = 56;
  } else if (!status_line.empty()) {
    s = 20, e = 30;
  }
  painter.draw_status_dot(Rect{xr, 112, std::min(pw, badge_width), 22}, card.badge, card.dot);
  canvas.draw_text(card.title, Box{xr, 142, w - 24, 142 + th}, 3, rgb(kTextPrimary), 0, 0, true);
  canvas.draw_text(card.text, Box{xr, 142 + th + 6, w - 24, 142 + th + 6 + tx}, 4, rgb(kTextSecondary), 0, 0,
                   true);
  const float yb = 142 + th + 6 + tx + 12;
  paint_action_buttons(card, xr + pw / 2, yb, pw);
  if (s > 0) paint_status_row(card, xr + pw / 2, yb + 50 + 10, std::min(pw, 420.0f));
  const PaintContext ctx{&canvas, &painter, w, h};
  // The panel starts under the taller of the card column and the tile row with its labels.
  const float top = 110 + 26 + std::max(32 + th + 6 + tx + 12 + 50 + e, tile.h + 22);
  // The render check's working page draws the panel as a running job has it.
  activity.paint(ctx, top, busy || fake_working, job.is_running() || fake_working);
}

}  // namespace kvl
