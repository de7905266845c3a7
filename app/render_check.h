// The render check's helpers that the App's render_to and its commands share:
// synthetic clicks through the App's own event handling, a click on a named
// control, the sample release, and the output path as a path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvl {

class App;

// Clicks each "x,y" piece of a ";"-separated list (logical units), painting
// first so the hit regions are current. False at the first piece that does
// not read; the clicks before it stay made.
bool render_clicks(App& app, std::string_view list);
// Clicks the centre of the n-th (from 0) region with the id; false, with the
// message on standard error, when the page has fewer.
bool render_click_control(App& app, int id, int n);
// Hands the update controller the sample release, newer than the version
// it runs.
void render_fake_release(App& app);
// The sample release's tag: the minor number after the version's.
std::u16string sample_release_tag(std::u16string_view version);
// A left-button press and release at the point.
void render_click_at(App& app, int x, int y);

// The commands and self-tests; each returns false after writing its failure
// text to standard error.
bool run_render_command(App& app, const std::string& command, const std::filesystem::path& output);
bool render_from_game(App& app, bool mods_page, const std::filesystem::path& output);
bool render_state(App& app, const std::string& command, const std::filesystem::path& output);
bool render_geckos_paste(App& app);
bool render_cover_click(App& app, const std::string& command, const std::filesystem::path& output);

}  // namespace kvl
