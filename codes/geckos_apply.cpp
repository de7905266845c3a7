// Apply on the Codes page, and the applied codes the mods code writes for the
// game's runtime.
#include <algorithm>
#include <string_view>
#include <system_error>

#include "codes/code_list_edit.h"
#include "codes/disc_codes.h"
#include "codes/geckos_screen.h"
#include "codes/name_table.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/text.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

// What an Apply that added pasted codes did: how many were added, how many of
// them took the place of a code of the same name, which had to take another
// name, and what was left out.
std::u16string added_status(std::size_t added, std::size_t replaced, const PastedCodes& pasted) {
  std::u16string status = format(u"Added %zu code(s)", added);
  if (replaced > 0) status += format(u"; %zu of them replaced a code of the same name", replaced);
  if (pasted.renamed > 0) status += format(u"; %zu renamed: %ls", pasted.renamed, pasted.first_renamed);
  if (pasted.left_out > 0) status += format(u"; %zu not added: %ls", pasted.left_out, pasted.first_left_out);
  return status + u". Applied: the game reads this the next time it starts.";
}

}  // namespace

void GeckosScreen::apply() {
  if (!state->project || host->job_running()) return;
  if (host->demo_mode()) {
    status = u"Applied in a render check only.";
    host->redraw();
    return;
  }
  const Project& project = *state->project;
  const auto list_path = gecko_list_path(project.root, project.disc_id());
  // The list is read once, before the paste, for the names it holds: a code
  // pasted without a name must not take the name of one of them.
  std::string list;
  std::error_code ec;
  bool readable = true;
  if (!paste_text.empty()) {
    readable = fs::symlink_status(list_path, ec).type() == fs::file_type::not_found ||
               read_file_bytes(list_path, &list);
  }
  // Read once, for the names now and for the edit below.
  const CodeListFile file(list);
  std::vector<std::u16string_view> listed;
  if (!paste_text.empty()) {
    listed.reserve(file.entries().size() + codes.size());
    for (const NamedCode& entry : file.entries()) listed.push_back(entry.name);
    for (const GeckoCode& row : codes) listed.push_back(row.name);
  }
  const PastedCodes pasted = read_pasted_codes(paste_text, listed);
  const std::vector<std::u16string>& warnings = pasted.warnings;
  std::size_t replaced = 0;
  if (!pasted.codes.empty()) {
    // The player's own file: only the pasted codes' lines change in it. A
    // list that is there but cannot be read is never written over.
    const CodeListEdit edit = file.add_codes(pasted.codes);
    // Room first: the set holds views of the names, which must not move.
    selection.edited.reserve(selection.edited.size() + pasted.codes.size());
    NameTable<bool> on;
    on.reserve(selection.edited.size() + pasted.codes.size());
    for (const std::u16string& name : selection.edited) on.try_emplace(name, true);
    for (const GeckoCode& code : pasted.codes)
      if (on.try_emplace(code.name, true).second) selection.edited.push_back(code.name);
    fs::create_directories(list_path.parent_path(), ec);
    // Written beside and renamed over: a failed write leaves the old list
    // whole. A list behind a link is written where the link points, and the
    // file keeps its mode.
    if (!readable || !rewrite_file_atomic(list_path, edit.bytes)) {
      status = u"The codes could not be written to geckos/.";
      host->redraw();
      return;
    }
    replaced = edit.replaced.size();
    host->log(format(u"[launcher] geckos: %zu code(s) added from the box\n", pasted.codes.size()));
    paste_text.clear();
  }

  selection.commit();
  if (selection.applied.empty())
    state->settings.codes.erase(project.game);
  else
    state->settings.codes[project.game] = selection.applied;
  // The game follows the choice in this run either way; what a restart
  // keeps is only what settings.ini took, so a failed save is said.
  std::u16string not_saved;
  if (!save_settings(state->settings, &not_saved)) {
    not_saved = unsaved_choice_text(not_saved);
    host->log(u"[launcher] " + not_saved + u"\n");
  }

  for (const std::u16string& warning : warnings) host->log(u"[launcher] gecko: " + warning + u"\n");
  host->refresh();
  selection.revert();

  if (!not_saved.empty())
    status = not_saved;
  else if (!pasted.codes.empty())
    status = added_status(pasted.codes.size(), replaced, pasted);
  else if (!warnings.empty())
    status = warnings.front();
  else
    status = u"Applied. The game reads this the next time it starts.";
  paste_focus = false;
  host->set_text_input(false);
  host->redraw();
}

std::vector<GeckoCode> GeckosScreen::enabled_codes() {
  if (!state->project || host->demo_mode() || selection.applied.empty()) return {};
  // The files as they stand now; the names are looked up in a map.
  lists_.load(state->project->root, state->project->disc_id());
  if (!enabled_lookup_.holds(lists_.generation(), selection.applied)) {
    std::vector<const GeckoCode*>& found = enabled_lookup_.found;
    found.clear();
    for (const std::u16string& name : selection.applied)
      if (const GeckoCode* code = lists_.find(name)) found.push_back(code);
    enabled_lookup_.names = selection.applied;
    enabled_lookup_.generation = lists_.generation();
  }
  std::vector<GeckoCode> out;
  out.reserve(enabled_lookup_.found.size());
  for (const GeckoCode* code : enabled_lookup_.found) out.push_back(*code);
  return out;
}

}  // namespace kvl
