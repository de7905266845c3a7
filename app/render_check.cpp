// The render check: the App built without a window draws one page, chosen by
// a small command language, into a BMP file. Everything runs on the calling
// thread through the App's own event handling and painting.
#include "app/render_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/render_output.h"
#include "app/setup_steps.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/project_writer.h"
#include "project/tool_check.h"
#include "settings/release_lookup.h"
#include "settings/version_rule.h"

namespace kvl {
namespace {

// substr clamps its length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Writes the text to standard error as given; callers end it with a newline.
void fail(const std::string& text) { std::fputs(text.c_str(), stderr); }

// The points after the prefix, or the command's usage text.
bool clicks_or_usage(App& app, const std::string& command, std::string_view prefix) {
  // The points follow the prefix. On a parse failure the usage names that prefix, e.g.
  // mods-click:<x>,<y>.
  if (render_clicks(app, std::string_view(command).substr(prefix.size()))) return true;
  fail("usage: " + std::string(prefix) + "<x>,<y>\n");
  return false;
}

// A size refusal and the usage of the mode, as the command line gives it.
std::string format_size_refusal(double width, double height) {
  // The sizes are printed with no decimals; snprintf truncates rather than overrunning the buffer.
  char size[64];
  std::snprintf(size, sizeof size, "%.0fx%.0f", width, height);
  return "render: a " + std::string(size) +
         " picture does not fit a BMP file, whose size fields hold 4 GiB at most\n"
         "usage: --render <output.bmp> [<command> [<width>x<height>]]\n";
}

}  // namespace

// Sends a left button press and release at (x, y) through the App's own event handler. The release
// reuses the same event with only its type changed.
void render_click_at(App& app, int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEBUTTONDOWN;
  event.button.type = SDL_MOUSEBUTTONDOWN;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.x = x;
  event.button.y = y;
  app.handle_event(event);
  event.type = SDL_MOUSEBUTTONUP;
  event.button.type = SDL_MOUSEBUTTONUP;
  app.handle_event(event);
}

// Clicks a ';'-separated list of points in order, painting before each click so the hit regions
// match the page it lands on; "10,20;30,40" paints and clicks twice. A piece that does not parse
// stops the list with false, after the earlier clicks have already run.
bool render_clicks(App& app, std::string_view list) {
  std::size_t start = 0;
  while (true) {
    const std::size_t cut = list.find(';', start);
    // For the last piece, npos as the length takes the rest of the list.
    const std::string_view piece = list.substr(start, cut == std::string_view::npos ? cut : cut - start);
    int x = 0, y = 0;
    if (!parse_click_point(piece, &x, &y)) return false;
    app.paint();
    render_click_at(app, x, y);
    if (cut == std::string_view::npos) return true;
    start = cut + 1;
  }
}

// Paints the page, then clicks the centre of the n-th region registered with this id, counting
// from 0; a region at x 100 and width 40 is clicked at x 120. The point goes through
// render_clicks, which paints once more before clicking.
bool render_click_control(App& app, int id, int n) {
  app.paint();
  int seen = 0;
  for (const HitRegion& region : app.painter.regions) {
    // seen counts only the regions with this id, so n picks among those.
    if (region.id != id || seen++ != n) continue;
    const int x = static_cast<int>(region.rect.x + region.rect.w * 0.5f);
    const int y = static_cast<int>(region.rect.y + region.rect.h * 0.5f);
    return render_clicks(app, wide_to_utf8(format(u"%d,%d", x, y)));
  }
  fail(wide_to_utf8(format(u"click-control: the page has no control %d\n", id)));
  return false;
}

// Returns a tag one minor version above the given one with the last part reset to 0; if
// parse_version yields 1, 4, 2, the tag is 1.5.0. Missing parts count as 0.
std::u16string sample_release_tag(std::u16string_view version) {
  const std::vector<std::int32_t> numbers = parse_version(version);
  const std::int32_t major = numbers.empty() ? 0 : numbers[0];
  const std::int32_t minor = numbers.size() < 2 ? 0 : numbers[1];
  return format(u"%d.%d.0", static_cast<int>(major), static_cast<int>(minor) + 1);
}

void render_fake_release(App& app) {
  // Newer than the launcher drawing it, as a real offer is, and packed the
  // way a release for this system is.
  ReleaseInfo release;
  release.tag = sample_release_tag(app.update_screen.version);
  // The asset name ends in .tar.xz when the platform word is linux, and in .zip otherwise.
  const bool tar_xz = release_platform_word() == u"linux";
  release.asset_name = u"KazvelLauncher-" + release_platform_word() + u"-x64-v" + release.tag +
                       (tar_xz ? u".tar.xz" : u".zip");
  release.page_url = u"https://example.com/releases/tag/v" + release.tag;
  release.download_url = u"https://example.com/" + release.asset_name;
  app.update_screen.set_release(std::move(release));
  // The controller installs only a download it can check; the sample carries
  // a digest so that the prompt offers the install.
  app.update_screen.checksum.sha256 = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
}

// Opens or prepares the page a command names before the final paint. Commands that click or render
// on their own return their result, and the rest return true. An unknown command changes nothing,
// so the main page is drawn.
bool run_render_command(App& app, const std::string& command, const fs::path& output) {
  if (command == "settings") {
    app.open_settings();
  } else if (command == "players") {
    app.players.open();
  } else if (starts_with(command, "players-click:")) {
    app.players.open();
    return clicks_or_usage(app, command, "players-click:");
  } else if (starts_with(command, "mods-click:")) {
    app.mods.open();
    return clicks_or_usage(app, command, "mods-click:");
  } else if (command == "mods-from-game") {
    return render_from_game(app, true, output);
  } else if (starts_with(command, "geckos-click:")) {
    app.geckos.open();
    return clicks_or_usage(app, command, "geckos-click:");
  } else if (command == "geckos-from-game") {
    return render_from_game(app, false, output);
  } else if (command == "mods") {
    app.mods.open();
  } else if (command == "geckos") {
    app.geckos.open();
  } else if (command == "geckos-paste") {
    return render_geckos_paste(app);
  } else if (starts_with(command, "state:")) {
    return render_state(app, command, output);
  } else if (command == "scale-menu" || starts_with(command, "scale-menu:")) {
    app.open_settings();
    return render_click_control(app, 12, 0);
  } else if (command == "pad-menu" || starts_with(command, "pad-menu:")) {
    app.players.open();
    // A pad-menu command containing :last anywhere clicks the first control 38 on the Players
    // page, and any other clicks the first control 35.
    return render_click_control(app, command.find(":last") != std::string::npos ? 38 : 35, 0);
  } else if (command == "picker") {
    const fs::path start = app.state.project ? app.state.project->root : home_dir();
    // The callback ignores the chosen path, so a choice in the picker does nothing.
    app.picker.choose(PickerKind::disc_image, u"Choose your own disc image", start, [](const fs::path&) {});
  } else if (command == "update") {
    render_fake_release(app);
    app.update_screen.show_prompt();
  } else if (command == "update-banner") {
    render_fake_release(app);
  } else if (starts_with(command, "update-click:")) {
    render_fake_release(app);
    return clicks_or_usage(app, command, "update-click:");
  } else if (command == "confirm") {
    app.confirm(u"Replace the extracted disc?", replace_disc_text("Kazvel Skarnfall (USA).iso"), u"Extract", [] {},
                u"", nullptr);
  } else if (starts_with(command, "click:")) {
    return clicks_or_usage(app, command, "click:");
  } else if (starts_with(command, "settings-click:")) {
    app.open_settings();
    return clicks_or_usage(app, command, "settings-click:");
  } else if (starts_with(command, "cover-click:")) {
    return render_cover_click(app, command, output);
  }
  return true;
}

// Prepares a headless App, sizes its canvas, runs the command and writes the painted frame to
// output. Returns 0 on success and 1 on any refusal or failure.
int App::render_to(const std::string& output, float scale, const std::string& command, int width, int height) {
  // A scale of 0.1 or less falls back to 1.
  if (scale <= 0.1f) scale = 1.0f;
  // Each zoom is the requested size over the 1060 x 820 default; 2120 x 1640 gives 2 in both
  // directions.
  const float zoom_x = width > 0 ? width / 1060.0f : 1.0f;
  const float zoom_y = height > 0 ? height / 820.0f : 1.0f;
  if (width <= 0) width = 1060;
  if (height <= 0) height = 820;
  // Refused before anything is set up or allocated: a frame whose BMP size
  // fields would wrap gives a file that no reader takes, after gigabytes.
  const double pixel_w = std::round(static_cast<double>(width) * scale);
  const double pixel_h = std::round(static_cast<double>(height) * scale);
  // Written as a negation so that a NaN also fails. The INT32_MAX bound keeps the casts to int64
  // here and to int below in range.
  if (!(pixel_w <= INT32_MAX && pixel_h <= INT32_MAX) ||
      !frame_fits_bmp(static_cast<std::int64_t>(pixel_w), static_cast<std::int64_t>(pixel_h))) {
    fail(format_size_refusal(pixel_w, pixel_h));
    return 1;
  }
  demo = true;
  headless = true;
  state.reload_settings();
  tool_checks = check_tools();
  // The project at the default root is opened with the saved game, and the project's game is
  // written back so settings and project agree before the status is refreshed.
  if (const std::optional<fs::path> root = default_project_root()) state.open_project(*root, state.settings.game);
  if (state.project) state.settings.game = state.project->game;
  state.refresh_status();
  log(u"[launcher] render check\n");

  std::u16string error;
  if (!canvas.init(nullptr, &error)) {
    std::fputs((wide_to_utf8(error) + "\n").c_str(), stderr);
    return 1;
  }
  // The zoom is the smaller ratio, kept between 1 and 2. 2120 x 1640 gives zoom 2 and a 1060 x 820
  // layout, while a size below the default keeps zoom 1 and a smaller layout.
  const float zoom = std::clamp(std::min(zoom_x, zoom_y), 1.0f, 2.0f);
  canvas.resize(static_cast<int>(pixel_w), static_cast<int>(pixel_h), zoom * scale);
  logical_size = LogicalSize{width / zoom, height / zoom};

  // The file name's bytes as given: decoding them would change a name that
  // is not UTF-8.
  const fs::path file(output);
  // A failed command writes no file. Otherwise the page is painted once more, so the frame shows
  // the command's result.
  if (!run_render_command(*this, command, file)) return 1;
  paint();
  return write_frame_bmp(file, canvas.pixels().data(), canvas.width(), canvas.height()) ? 0 : 1;
}

}  // namespace kvl
