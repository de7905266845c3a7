#include "settings/players_screen.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"
#include "settings/controls_file.h"
#include "ui/painter_palette.h"
#include "ui/screen_ids.h"

namespace kvl {

namespace {

constexpr int kRefreshId = 18;
constexpr int kFirstRowId = 35;   // player 1's drop-down; 38 is player 4's
constexpr int kFirstEntryId = 40;  // entry 0 of the open list; 59 is entry 19

constexpr int kText = palette::kText;
constexpr int kMuted = palette::kMuted;
constexpr int kAccent = palette::kAccent;
constexpr int kListFill = palette::kPanel;
constexpr int kListBorder = palette::kBorder;
constexpr int kEntryHover = 0x2B3340;

constexpr char16_t kNotSet[] = u"Not set";
constexpr char16_t kBuildFirst[] = u"Build the game first: the launcher asks it which controllers it sees.";
constexpr char16_t kNoController[] = u"No controller found. Plug one in and press Refresh.";
constexpr char16_t kNoAnswer[] = u"The game did not answer in time and was stopped. Press Refresh to try again.";
constexpr char16_t kCrashed[] = u"The game failed to answer: it crashed while listing its controllers. Press Refresh to try again.";
constexpr char16_t kTooLong[] =
    u"The game failed to answer: it wrote far more than a list of controllers and was stopped. Press Refresh to try again.";
// What the game wrote on its standard error goes into the note on one line,
// cut to this many UTF-16 units.
constexpr size_t kErrorsShown = 200;
constexpr char16_t kNotStarted[] = u"The game could not be started to list its controllers. Build it again, then press Refresh.";
constexpr char16_t kHint[] = u"Pick the device each player uses. Controllers take the first free pad.";
constexpr char16_t kNoPicks[] = u"Players can be changed once the game has listed its controllers.";
// The rows are greyed after a pick too, until the game has read the change.
constexpr char16_t kAskingAfterPick[] = u"Asking the game again for its controllers after the change…";
// A game that names two controllers alike: controls.txt says nothing of them
// that the game could tell apart, so the rewrite leaves their lines alone.
constexpr char16_t kSharedLabel[] = u"Two controllers have the same name, so controls.txt cannot tell them apart: ";
constexpr char16_t kAsking[] = u"Asking the game for its controllers…";
constexpr char16_t kFileTitle[] = u"Player pads";

Color rgb(int value) { return Color::from_rgb(value); }

bool exists_without_error(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

// A controller's label cut to fit, keeping its " #" number: two controllers
// of one long name must not end up looking the same.
std::u16string fitted_label(const Painter& painter, const Device& device, int style, float width) {
  const std::u16string label = device_label(device);
  if (device.number <= 1 || painter.measure_text(label, style) <= width) return painter.elide(label, style, width);
  const std::u16string number = label.substr(device.name.size());
  return painter.elide(device.name, style, width - painter.measure_text(number, style)) + number;
}

// The game's standard error as one line: every run of white space and control
// characters becomes one blank, and a long text is cut with "…".
std::u16string one_line(std::u16string_view text) {
  std::u16string line;
  bool blank = false;
  for (const char16_t c : text) {
    if (c <= u' ' || (c >= 0x7F && c <= 0x9F)) {
      blank = !line.empty();
      continue;
    }
    if (blank) line += u' ';
    blank = false;
    line += c;
    if (line.size() > kErrorsShown) break;
  }
  if (line.size() <= kErrorsShown) return line;
  size_t cut = kErrorsShown;
  if (line[cut - 1] >= 0xD800 && line[cut - 1] <= 0xDBFF) --cut;  // not half a character
  line.resize(cut);
  return line + u"…";
}

std::u16string failed_note(const DeviceAnswer& answer) {
  const std::u16string said = one_line(utf8_to_wide(answer.errors));
  if (said.empty()) {
    return format(u"The game failed to answer: it exited with code %d. Press Refresh to try again.", answer.exit_code);
  }
  return format(u"The game failed to answer: it exited with code %d (%ls). Press Refresh to try again.",
                answer.exit_code, said);
}

// The first label that more than one controller has.
std::optional<std::u16string> first_shared_label(const std::vector<Device>& devices) {
  std::set<std::u16string> seen;
  for (const Device& device : devices) {
    std::u16string label = device_label(device);
    if (!seen.insert(label).second) return label;
  }
  return std::nullopt;
}

}  // namespace

bool PlayersScreen::owns_action(int id) { return screen_owns_id(ScreenKind::players, id); }

void PlayersScreen::on_action(int id) {
  if (open_list >= 0) {
    const int player = open_list + 1;
    open_list = -1;
    if (id >= kFirstEntryId && id < kFirstEntryId + kMaxChoices) {
      const int entry = id - kFirstEntryId;
      // An answer that failed may have come in while the list was open.
      if (entry >= static_cast<int>(controls.choices().size()) || !can_pick()) return;
      save_controls(player, entry);
      return;
    }
  }
  if (id >= kFirstRowId && id < kFirstRowId + 4) {
    if (!can_pick()) return;
    open_list = id - kFirstRowId;
    list_anchor = rows[size_t(open_list)];
    list_scroll = 0;
    list_rows = 0;
    host_->redraw();
  } else if (id == kRefreshId) {
    refresh_devices();
    host_->redraw();
  }
}

void PlayersScreen::open() {
  refresh_devices();
  host_->open_page(OverlayPage::players, u"Players");
  host_->redraw();
}

void PlayersScreen::refresh_devices() {
  if (querying_) return;
  if (host_->demo_mode && host_->demo_mode()) {
    controls.reset();
    controls.devices = {Device{u"Xbox Wireless Controller", 1, 0}, Device{u"PS4 Controller", 1, 2}};
    answered_exe_.clear();
    return;
  }
  if (!state_->project || !exists_without_error(state_->project->game_exe_path())) {
    controls.reset();
    controls.note = kBuildFirst;
    answered_exe_.clear();
    return;
  }
  start_query(state_->project->game_exe_path());
}

void PlayersScreen::start_query(const std::filesystem::path& game_exe) {
  // The last thread has posted its answer and ended by now.
  if (query_thread_.joinable()) query_thread_.join();
  stop_query_ = false;
  asked_exe_ = game_exe;
  const std::filesystem::path controls_file = state_->project->controls_path();
  // The controllers listed so far stay up until the answer, but no pick is
  // made from them meanwhile: the answer awaited is what the game makes of
  // the file now, and the next pick is made on that.
  controls.note = kAsking;
  querying_ = true;
  try {
    // The thread reads nothing of the page but the stop flag, which stop()
    // sets before it joins; `this` is used only back on the UI thread, and
    // only while the token says the page has not stopped since.
    query_thread_ = std::thread([this, hooks = host_, token = alive_, game_exe, controls_file,
                                 limit = query_limit_ms] {
      DeviceAnswer answer = ask_game_for_devices(game_exe, controls_file, limit, &stop_query_);
      hooks->post([this, token, answer = std::move(answer)]() mutable {
        if (*token) on_answer(std::move(answer));
      });
    });
  } catch (const std::system_error&) {
    // No thread to spare: ask on this one, bounded as ever.
    querying_ = false;
    apply_answer(ask_game_for_devices(game_exe, controls_file, query_limit_ms));
  }
}

void PlayersScreen::on_answer(DeviceAnswer answer) {
  querying_ = false;
  asking_after_pick_ = false;
  if (query_thread_.joinable()) query_thread_.join();
  // An answer about another game would show what this one does not see;
  // ask again instead.
  const bool same_game = state_->project && state_->project->game_exe_path() == asked_exe_;
  if (!same_game) {
    refresh_devices();
  } else {
    apply_answer(std::move(answer));
  }
  host_->redraw();
}

std::u16string_view PlayersScreen::hint() const {
  if (can_pick()) return kHint;
  return asking_after_pick_ ? kAskingAfterPick : kNoPicks;
}

bool PlayersScreen::can_pick() const {
  if (host_->demo_mode && host_->demo_mode()) return true;
  return !querying_ && !answered_exe_.empty() && state_->project && state_->project->game_exe_path() == answered_exe_;
}

void PlayersScreen::apply_answer(DeviceAnswer answer) {
  controls.reset();
  // Controllers listed before a crash, a stop or an error exit are shown, but
  // a list the game did not finish tells nothing of the keyboard.
  answered_exe_ = answer.status == DeviceAnswer::answered ? asked_exe_ : std::filesystem::path();
  switch (answer.status) {
    case DeviceAnswer::not_started:
      controls.note = kNotStarted;
      return;
    case DeviceAnswer::too_long:
      controls.note = kTooLong;
      return;
    default:
      break;
  }
  controls.devices = std::move(answer.read.devices);
  controls.keyboard_player = answer.read.keyboard_player;
  if (answer.status == DeviceAnswer::timed_out) {
    controls.note = kNoAnswer;
  } else if (answer.status == DeviceAnswer::crashed) {
    controls.note = kCrashed;
  } else if (answer.status == DeviceAnswer::failed) {
    // The page shows as much of the note as its width holds; the log, all of it.
    controls.note = failed_note(answer);
    host_->log(u"[launcher] players: " + controls.note + u"\n");
  } else if (controls.devices.empty()) {
    controls.note = kNoController;
  } else if (const std::optional<std::u16string> shared = first_shared_label(controls.devices)) {
    controls.note = kSharedLabel + *shared;
  }
}

void PlayersScreen::stop() {
  stop_query_ = true;
  if (query_thread_.joinable()) query_thread_.join();
  stop_query_ = false;
  *alive_ = false;
  alive_ = std::make_shared<bool>(true);
  asking_after_pick_ = false;
  if (querying_) {
    querying_ = false;
    if (controls.note == kAsking) controls.note.clear();
  }
}

void PlayersScreen::save_controls(int player, int choice) {
  if (host_->demo_mode && host_->demo_mode()) {
    controls.assign(player, choice);
    return;
  }
  if (!state_->project || !can_pick()) return;
  const std::filesystem::path path = state_->project->controls_path();

  // The rewrite keeps the file's other lines and the pads of absent
  // controllers; without the old text it would drop them, so a file that is
  // there but cannot be read is left alone.
  std::string old_bytes;
  std::error_code ec;
  const bool present = std::filesystem::exists(path, ec);
  if (ec || (present && !read_file_bytes(path, &old_bytes))) {
    controls.assign(player, choice);
    host_->show_message(kFileTitle, u"The launcher could not read\n\n" + path_text(path) +
                                        u"\n\nso it left the file as it was.");
    return;
  }

  // The file may have changed since the game answered (the player edited it,
  // and coming back to the window asks the game nothing): the pick is made
  // on what it says now, and changes only what the pick decides.
  const ControlsRewrite rewrite = pick_in_controls_file(old_bytes, &controls, player, choice);
  const bool written =
      write_controls_file ? write_controls_file(path, rewrite.text) : rewrite_file_atomic(path, rewrite.text);
  if (!written) {
    host_->show_message(kFileTitle, u"The launcher could not write\n\n" + path_text(path));
    return;
  }

  Settings& settings = state_->settings;
  if (rewrite.highest > settings.players) settings.players = rewrite.highest;
  // The pick itself is in controls.txt; only the raised players setting
  // lasts this run alone, which the log says as the launcher's other saves do.
  std::u16string not_saved;
  if (!save_settings(settings, &not_saved)) host_->log(settings_not_saved_line(not_saved));

  host_->log(format(u"[launcher] players: keyboard is player %u\n", controls.keyboard_player));
  for (const auto& [label, pad] : rewrite.pads) {
    host_->log(u"[launcher] players: \"" + utf8_to_wide(label) + u"\" is player " + format(u"%d", pad) + u"\n");
  }
  refresh_devices();
  if (querying_) {
    // The hint says what the greyed rows wait for.
    asking_after_pick_ = true;
    controls.note.clear();
  }
  host_->redraw();
}

void PlayersScreen::paint(const PaintContext& ctx, const Rect& area, bool busy) {
  page = area;
  if (!ctx.canvas || !ctx.painter) return;
  Canvas& canvas = *ctx.canvas;
  Painter& painter = *ctx.painter;
  const float x = area.x, y = area.y, right = area.x + area.w - 26;

  const bool pickable = can_pick();
  canvas.draw_text(hint(), Box{x + 26, y + 60, right - 70, y + 80}, 6, rgb(kMuted), 0, 0, true);
  painter.draw_link(kRefreshId, Rect{right - 62, y + 60, 62, 18}, u"Refresh", !querying_);

  for (int n = 1; n <= 4; ++n) {
    const float top = y + 86 + 34 * float(n - 1);
    const std::u16string title = painter.elide(format(u"Player %d", n), 5, (right - x - 26) - 200);
    canvas.draw_text(title, Box{x + 26, top + 5, right - 190, top + 27}, 5, rgb(kText), 0, 0, false);
    const Rect drop{right - 190, top, 190, 28};
    rows[size_t(n - 1)] = drop;
    // The drop-down draws its text inside 10 units of padding and the arrow's 26.
    const float text_width = drop.w - 36;
    const int device = controls.keyboard_is_player(n) ? -1 : controls.device_for_player(n);
    const std::u16string label = controls.player_label(n);
    const std::u16string shown = device >= 0 ? fitted_label(painter, controls.devices[size_t(device)], 5, text_width)
                                             : painter.elide(label, 5, text_width);
    painter.draw_dropdown(kFirstRowId - 1 + n, drop, shown, !busy && pickable, label == kNotSet);
  }

  if (!controls.note.empty()) {
    canvas.draw_text(painter.elide(controls.note, 6, right - x - 26), Box{x + 26, y + 222, right, y + 240}, 6,
                     rgb(kMuted), 0, 0, true);
  }
}

void PlayersScreen::paint_choice_list(const PaintContext& ctx) {
  if (open_list < 0 || open_list > 3 || !ctx.canvas || !ctx.painter) return;
  Canvas& canvas = *ctx.canvas;
  Painter& painter = *ctx.painter;
  const int player = open_list + 1;
  const std::vector<std::u16string> entries = controls.choices();
  const Rect& a = list_anchor;
  const int count = static_cast<int>(entries.size());
  int shown = count;
  float height = 30 * float(count) + 8;
  const float below = a.y + a.h + 6, above = a.y - 6;
  float top = below;
  if (top + height > page.y + page.h - 10) top = above - height;
  // Many controllers make a list taller than the room above the row; it must
  // not open past the window's edge, where its first entries cannot be reached.
  constexpr float kMargin = 10;
  if (ctx.height > 0 && (top < kMargin || top + height > ctx.height - kMargin)) {
    const float room_below = ctx.height - kMargin - below, room_above = above - kMargin;
    if (room_above >= height) {
      top = above - height;
    } else if (room_below >= height) {
      top = below;
    } else {
      // Neither side holds it: it covers the row, centred on it as far as
      // the window allows, and shortened to the window's height when it must be.
      shown = std::clamp(static_cast<int>((ctx.height - 2 * kMargin - 8) / 30), 1, count);
      height = 30 * float(shown) + 8;
      top = std::clamp(a.y + a.h / 2 - height / 2, kMargin, std::max(kMargin, ctx.height - kMargin - height));
    }
  }
  list_rows = shown;
  list_scroll = std::clamp(list_scroll, 0, count - shown);

  const Box back{a.x, top, a.x + a.w, top + height};
  canvas.fill_round_rect(back, 10, rgb(kListFill));
  canvas.stroke_round_rect(back, 10, rgb(kListBorder), 1);

  int current = 0;
  if (controls.keyboard_is_player(player)) {
    current = 1;
  } else if (const int index = controls.device_for_player(player); index >= 0) {
    current = 2 + index;
  }
  for (size_t i = size_t(list_scroll); i < size_t(list_scroll + shown); ++i) {
    const int id = kFirstEntryId + int(i);
    const Rect entry{a.x + 4, top + 4 + 30 * float(int(i) - list_scroll), a.w - 8, 30};
    if (painter.hover_id == id) canvas.fill_round_rect(Box::of(entry), 6, rgb(kEntryHover));
    const int colour = int(i) == current ? kAccent : i == 0 ? kMuted : kText;
    const float text_width = (a.w - 8) - 20;
    const std::u16string shown = i >= 2 ? fitted_label(painter, controls.devices[i - 2], 5, text_width)
                                        : painter.elide(entries[i], 5, text_width);
    canvas.draw_text(shown, Box{a.x + 14, entry.y, a.x + a.w - 14, entry.y + 30},
                     5, rgb(colour), 0, 1, false);
    painter.add_region(id, entry);
  }
  if (shown < count) {
    // A thumb on the right edge says how much of the list is in view.
    const float track = height - 16;
    const float thumb = std::max(12.0f, track * float(shown) / float(count));
    const float y = top + 8 + (track - thumb) * float(list_scroll) / float(count - shown);
    canvas.fill_round_rect(Box{a.x + a.w - 8, y, a.x + a.w - 5, y + thumb}, 1.5f, Color::from_rgb(kMuted, 0.6f));
  }
}

void PlayersScreen::scroll_list(int steps) {
  if (open_list < 0) return;
  const int count = static_cast<int>(controls.choices().size());
  const int shown = list_rows > 0 ? list_rows : count;
  list_scroll = std::clamp(list_scroll - steps, 0, std::max(0, count - shown));
  host_->redraw();
}

}  // namespace kvl
