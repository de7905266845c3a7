// Apply on the Codes page, and the applied codes the mods code writes for the
// game's runtime.
#include <algorithm>
#include <system_error>

#include "codes/disc_codes.h"
#include "codes/geckos_screen.h"
#include "core/platform.h"
#include "core/text.h"

namespace kvl {

namespace fs = std::filesystem;

void GeckosScreen::apply() {
  if (!state->project || host->job_running()) return;
  if (host->demo_mode()) {
    status = u"Applied in a render check only.";
    host->redraw();
    return;
  }
  const Project& project = *state->project;
  std::vector<std::u16string> warnings;
  const std::vector<GeckoCode> pasted = parse_pasted_codes(paste_text, &warnings);
  if (!pasted.empty()) {
    const auto list_path = gecko_list_path(project.root, project.disc_id());
    // A list that is there but cannot be read would come back empty, and
    // writing the pasted codes over it would lose the user's own codes.
    std::error_code ec;
    const bool readable =
        fs::symlink_status(list_path, ec).type() == fs::file_type::not_found || read_file_bytes(list_path, nullptr);
    std::vector<GeckoCode> list = load_gecko_file(list_path, false);
    for (const GeckoCode& code : pasted) {
      auto same = std::find_if(list.begin(), list.end(), [&](const GeckoCode& c) { return c.name == code.name; });
      if (same != list.end())
        same->text = code.text;
      else
        list.push_back(code);
      if (!selection.is_on(code.name)) selection.edited.push_back(code.name);
    }
    // Written through a temporary file: a failed write leaves the old list whole.
    if (!readable || !save_gecko_list(list_path, list)) {
      status = u"The codes could not be written to geckos/.";
      host->redraw();
      return;
    }
    host->log(format(u"[launcher] geckos: %zu code(s) added from the box\n", pasted.size()));
    paste_text.clear();
  }

  selection.commit();
  if (selection.applied.empty())
    state->settings.codes.erase(project.game);
  else
    state->settings.codes[project.game] = selection.applied;
  save_settings(state->settings);

  for (const std::u16string& warning : warnings) host->log(u"[launcher] gecko: " + warning + u"\n");
  host->refresh();
  selection.revert();

  if (!pasted.empty())
    status = format(u"Added %zu code(s). Applied: the game reads this the next time it starts.", pasted.size());
  else if (!warnings.empty())
    status = warnings.front();
  else
    status = u"Applied. The game reads this the next time it starts.";
  paste_focus = false;
  host->set_text_input(false);
  host->redraw();
}

std::vector<GeckoCode> GeckosScreen::enabled_codes() {
  std::vector<GeckoCode> out;
  if (!state->project || host->demo_mode() || selection.applied.empty()) return out;
  const std::vector<GeckoCode> all = load_gecko_lists(state->project->root, state->project->disc_id());
  for (const std::u16string& name : selection.applied) {
    auto code = std::find_if(all.begin(), all.end(), [&](const GeckoCode& c) { return c.name == name; });
    if (code != all.end()) out.push_back(*code);
  }
  return out;
}

}  // namespace kvl
