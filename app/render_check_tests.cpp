// The render check's self-tests and faked states: they click through the real
// controls of the main page and check where the clicks lead, or set the
// project's status by hand so that every card can be pictured.
#include <cstdlib>
#include <cstdio>
#include <system_error>

#include "app/app.h"
#include "app/render_check.h"
#include "core/platform.h"
#include "core/text.h"

namespace kvl {
namespace {

// The status line the play flow leaves under "Stop the game" once the game
// has started.
constexpr const char16_t* kGameRunningStatus = u"Press Stop the game to end it.";

void fail(const std::u16string& text) { std::fputs(wide_to_utf8(text).c_str(), stderr); }

// A project folder of the check's own beside the output file, made with its
// parents; errors show later as a page without a project.
fs::path temp_project(const fs::path& output, const char* ending) {
  fs::path folder = output;
  folder.replace_extension(ending);
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

void fake_status(App& app, bool present, bool matches, bool built, bool stale) {
  app.state.status.dol_present = present;
  app.state.status.dol_matches = matches;
  app.state.status.built = built;
  app.state.status.mods_stale = stale;
  app.state.status.actual_sha1.clear();
  app.state.status.expected_sha1.clear();
}

const HitRegion* first_region(const App& app, int id) {
  for (const HitRegion& region : app.painter.regions) {
    if (region.id == id) return &region;
  }
  return nullptr;
}

bool click_centre(App& app, const HitRegion& region) {
  const int x = static_cast<int>(region.rect.x + region.rect.w * 0.5f);
  const int y = static_cast<int>(region.rect.y + region.rect.h * 0.5f);
  return render_clicks(app, wide_to_utf8(format(u"%d,%d", x, y)));
}

void press_escape(App& app) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.type = SDL_KEYDOWN;
  event.key.keysym.sym = SDLK_ESCAPE;
  app.handle_event(event);
}

void type_text(App& app, const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.type = SDL_TEXTINPUT;
  std::snprintf(event.text.text, sizeof event.text.text, "%s", text);
  app.handle_event(event);
}

}  // namespace

bool render_from_game(App& app, bool mods_page, const fs::path& output) {
  const char16_t* name = mods_page ? u"mods-from-game" : u"geckos-from-game";
  const int id = mods_page ? 69 : 70;
  const OverlayPage page = mods_page ? OverlayPage::mods : OverlayPage::geckos;
  const std::u16string prefix = mods_page ? u"Mods \u2014 " : u"Geckos \u2014 ";
  const fs::path folder = temp_project(output, mods_page ? ".mods.project" : ".geckos.project");
  for (const char16_t* game : {u"kazvel", u"bdr4"}) {
    app.state.open_project(folder, game);
    fake_status(app, true, false, false, false);
    app.paint();
    const HitRegion* button = first_region(app, id);
    if (!button) {
      fail(format(u"%ls: the page has no %ls button\n", name, mods_page ? u"Mods" : u"Geckos"));
      return false;
    }
    click_centre(app, *button);
    if (app.overlay.page != page) {
      fail(format(u"%ls: the %ls button opened no panel\n", name, mods_page ? u"Mods" : u"Geckos"));
      return false;
    }
    const std::u16string expected = prefix + find_game(game).title;
    if (app.overlay.title != expected) {
      fail(format(u"%ls: the %ls panel says \"%ls\"\n", name, mods_page ? u"mods" : u"geckos",
                  app.overlay.title));
      return false;
    }
    press_escape(app);
    if (app.overlay.page != OverlayPage::none) {
      fail(format(u"%ls: Escape did not return to the game\n", name));
      return false;
    }
  }
  return true;
}

bool render_state(App& app, const std::string& command, const fs::path& output) {
  const fs::path folder = temp_project(output, ".state.project");
  std::optional<fs::path> covers;
  if (app.state.project) covers = app.state.project->covers_dir();
  const std::string rest = command.substr(6);
  const std::size_t colon = rest.find(':');
  const std::string name = rest.substr(0, colon);
  const bool details = colon != std::string::npos && rest.find("details", colon + 1) != std::string::npos;
  static const char* const kNames[] = {"working",   "running",    "setup",        "needs-disc",
                                       "wrong-disc", "not-built", "mods-changed", "ready"};
  bool known = false;
  for (const char* n : kNames) known = known || name == n;
  if (!known) {
    std::fputs("usage: state:working|running|setup|needs-disc|wrong-disc|not-built|mods-changed|ready[:details]\n",
               stderr);
    return false;
  }
  app.state.open_project(folder, app.state.settings.game);
  if (covers) {
    // The real project's covers, so the tiles show them; without the link
    // they show their placeholders.
    std::error_code ec;
    fs::create_directory_symlink(*covers, folder / "covers", ec);
  }
  const bool no_dol = name == "setup" || name == "needs-disc";
  fake_status(app, !no_dol, !no_dol && name != "wrong-disc", name == "mods-changed" || name == "ready",
              name == "mods-changed");
  if (name == "setup") app.state.set_project(std::nullopt);
  // The rows the real state adds under the card: a job's progress with its
  // Cancel (drawn for the faked job), and the line a started game leaves.
  if (name == "working") {
    app.fake_working = true;
    app.activity.spinner_phase = 0.4f;  // the moving segment on the bar, as a moment of a job shows it
  }
  if (name == "running") {
    app.fake_running = true;
    app.status_line = kGameRunningStatus;
  }
  return !details || render_click_control(app, 3, 0);
}

bool render_geckos_paste(App& app) {
  app.geckos.open();
  app.paint();
  const HitRegion* box = first_region(app, 73);
  if (!box || box->rect.w <= 0) {
    std::fputs("geckos-paste: the panel has no code box\n", stderr);
    return false;
  }
  click_centre(app, *box);
  if (!app.geckos.paste_focus) {
    std::fputs("geckos-paste: the box did not take the click\n", stderr);
    return false;
  }
  type_text(app, "$Infinite Time\n");
  type_text(app, "040374B8 60000000\n");
  return true;
}

bool render_cover_click(App& app, const std::string& command, const fs::path& output) {
  const std::string rest = command.substr(12);
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(rest.c_str(), &end, 10);
  // As "%d" reads: leading blanks, a sign, digits, whatever follows ignored;
  // a number past int is refused rather than wrapped.
  if (end == rest.c_str() || errno == ERANGE || number < INT_MIN || number > INT_MAX) {
    std::fputs("usage: cover-click:<index>\n", stderr);
    return false;
  }
  const int index = static_cast<int>(number);
  const fs::path folder = temp_project(output, ".project");
  std::error_code ec;
  fs::create_directories(folder / "kazvel", ec);
  write_file(folder / "kazvel" / "CMakeLists.txt", "# render check\n");
  app.state.open_project(folder, app.state.settings.game);
  const std::vector<GameInfo> rows = app.games.games();
  const int count = static_cast<int>(rows.size());
  if (index < 0 || index >= count) {
    fail(format(u"cover-click: there is no cover %d, 0 to %d\n", index, count - 1));
    return false;
  }
  for (const int at : {index + 1 < count ? index + 1 : 0, index}) {
    app.paint();
    const HitRegion* tile = first_region(app, 74 + at);
    if (!tile) {
      fail(format(u"cover-click: there is no cover %d on the page\n", at));
      return false;
    }
    click_centre(app, *tile);
  }
  const std::u16string& expected = rows[index].folder;
  if (!app.state.project || app.state.project->game != expected) {
    fail(format(u"cover-click: the page is on %ls, not %ls\n",
                app.state.project ? app.state.project->game : std::u16string(u"no game"), expected));
    return false;
  }
  return true;
}

}  // namespace kvl
