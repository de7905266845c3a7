// The Codes page's state, loading and input. The fetch, Apply and painting
// live in geckos_fetch.cpp, geckos_apply.cpp and geckos_paint.cpp.
#include "codes/geckos_screen.h"

#include <algorithm>
#include <utility>
#include <system_error>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "codes/disc_codes.h"
#include "codes/sample_codes.h"
#include "core/text.h"
#include "ui/screen_ids.h"

namespace kvl {

bool GeckosScreen::owns_action(int id) { return screen_owns_id(ScreenKind::geckos, id); }

std::uint64_t GeckosScreen::rows_shown() const {
  return clamp_to_code_count(selection, static_cast<std::uint64_t>(std::max(visible_rows, 0)));
}

void GeckosScreen::carry_pending(const GeckoSelection& before, bool same_rows) {
  if (before.edited == before.applied) return;
  // Sets of names, so that lists of thousands of switched codes cost one pass.
  const std::unordered_set<std::u16string_view> was_applied(before.applied.begin(), before.applied.end());
  const std::unordered_set<std::u16string_view> was_edited(before.edited.begin(), before.edited.end());
  // A switch-off is kept whatever the reload brings: a code the player
  // switched off must not come back on, least of all with a text they never
  // saw.
  std::unordered_set<std::u16string_view> off;
  for (const std::u16string& name : before.applied)
    if (!was_edited.count(name)) off.insert(name);
  if (!off.empty()) std::erase_if(selection.edited, [&](const std::u16string& name) { return off.count(name) != 0; });

  // A switch-on carries over only while its code is unchanged.
  std::unordered_map<std::u16string_view, const GeckoCode*> old_codes;
  for (const std::u16string& name : before.edited)
    if (!was_applied.count(name)) old_codes.emplace(name, nullptr);
  if (old_codes.empty()) return;
  // Rows kept as they were hold the codes the panel showed.
  for (const GeckoCode& code : same_rows ? selection.codes : before.codes) {
    const auto wanted = old_codes.find(code.name);
    if (wanted != old_codes.end() && !wanted->second) wanted->second = &code;
  }
  std::unordered_set<std::u16string> on(selection.edited.begin(), selection.edited.end());
  for (const std::u16string& name : before.edited) {
    if (was_applied.count(name) || on.count(name)) continue;
    const GeckoCode* was = old_codes.at(name);
    const GeckoCode* is = lists_.find(name);
    if (!was || !is || !is->runnable || is->text != was->text) continue;
    selection.edited.push_back(name);
    on.insert(name);
  }
}

void GeckosScreen::load_codes() {
  // What the panel showed, so that switches not yet applied outlive a reload
  // (the window regaining focus reloads) when their codes stay the same.
  GeckoSelection before = std::move(selection);
  selection.clear();
  guide_label.clear();
  guide_known = false;
  bool same_rows = false;
  const std::uint64_t rows_from = std::exchange(rows_generation_, 0);
  if (host->demo_mode()) {
    selection.codes = sample_gecko_codes();
    selection.applied.push_back(selection.codes.front().name);
    // The guide of the disc the page is titled for, as a real page names it.
    CodeGuide guide;
    guide_known = state->project && find_guide(state->project->disc_id(), &guide);
    if (guide_known) guide_label = guide.label;
    selection.revert();
    return;
  }
  if (!state->project) return;
  const Project& project = *state->project;
  const std::u16string disc = project.disc_id();
  const std::vector<const GeckoCode*>& listed = lists_.load(project.root, disc);
  // Switches made and not applied are carried over by comparing with what
  // the panel showed; without them the old rows and names are needed no more,
  // and their memory takes the new ones.
  const bool pending = before.edited != before.applied;
  // Rows copied from lists that have not changed since are those rows: a
  // refresh that finds the files as they were copies no code.
  if (rows_from == lists_.generation() && before.codes.size() == listed.size()) {
    selection.codes = std::move(before.codes);
    before.codes.clear();
    same_rows = true;
  } else if (!pending) {
    // Copied over the old rows: a text that fits in an old row's room takes
    // no new allocation, and a list of tens of thousands of codes reads
    // again without as many allocations and frees.
    std::vector<GeckoCode> rows = std::move(before.codes);
    before.codes.clear();
    rows.resize(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) rows[i] = *listed[i];
    selection.codes = std::move(rows);
  } else {
    selection.codes.reserve(listed.size());
    for (const GeckoCode* code : listed) selection.codes.push_back(*code);
  }
  rows_generation_ = lists_.generation();

  CodeGuide guide;
  const bool has_guide = find_guide(disc, &guide);
  guide_known = has_guide;
  if (std::any_of(codes.begin(), codes.end(), [](const GeckoCode& c) { return c.from_guide; }))
    guide_label = has_guide ? guide.label : std::u16string();

  std::error_code ec;
  if (has_guide && !auto_fetch_tried && !std::filesystem::is_regular_file(gecko_online_path(project.root, disc), ec)) {
    auto_fetch_tried = true;
    fetch_online();
  }

  // Every stored name that a row bears, however far down the list it stands;
  // without pending switches, written over the names the panel had.
  if (!pending) {
    selection.applied = std::move(before.applied);
    selection.edited = std::move(before.edited);
  }
  static const std::vector<std::u16string> kNone;
  auto stored = state->settings.codes.find(project.game);
  const std::vector<std::u16string>& names = stored != state->settings.codes.end() ? stored->second : kNone;
  if (!stored_lookup_.holds(lists_.generation(), names)) {
    std::vector<std::u16string>& found = stored_lookup_.found;
    found.clear();
    for (const std::u16string& name : names)
      if (lists_.find(name)) found.push_back(name);
    stored_lookup_.names = names;
    stored_lookup_.generation = lists_.generation();
  }
  selection.applied = stored_lookup_.found;
  selection.revert();
  if (pending) carry_pending(before, same_rows);
}

void GeckosScreen::open() {
  if (fetch_failed) {
    auto_fetch_tried = false;
    fetch_failed = false;
  }
  load_codes();
  selection.revert();
  status.clear();
  paste_text.clear();
  paste_focus = false;
  scroll_offset = 0;
  host->set_text_input(false);
  update_status();
  const std::u16string title = state->project ? u"Geckos — " + state->project->title() : u"Geckos";
  host->open_page(OverlayPage::geckos, title);
  host->redraw();
}

void GeckosScreen::update_status() {
  if (!codes.empty() || host->demo_mode()) return;
  if (!state->project) {
    status = u"Set up the game folder first: the codes are kept beside it.";
    return;
  }
  const std::u16string disc = state->project->disc_id();
  if (find_guide(disc, nullptr))
    status = u"No codes for this disc yet. Paste one below, or press Refresh list.";
  else
    status = format(u"No code guide is known for %ls. Paste a code below to add one.", disc);
}

void GeckosScreen::toggle_row(const GeckoCode& code) {
  if (selection.toggle(code.name))
    status.clear();
  else
    status = format(u"%ls needs instructions this game cannot run, so it cannot be switched on.", code.name);
  host->redraw();
}

void GeckosScreen::on_action(int id) {
  if (id >= 107 && id <= 118) {
    const std::uint64_t p = static_cast<std::uint64_t>(id - 107);
    if (p < rows_shown() && scroll_offset + p < codes.size()) {
      const GeckoCode code = codes[scroll_offset + p];
      toggle_row(code);
    }
  } else if (id == 72) {
    fetch_online();
  } else if (id == 73) {
    paste_focus = true;
    host->set_text_input(true);
    host->redraw();
  } else if (id == 71) {
    apply();
  }
}

bool GeckosScreen::on_key(int key_id) {
  switch (key_id) {
    case kKeyEscape:
      paste_focus = false;
      host->set_text_input(false);
      host->redraw();
      return true;
    case kKeyEnter:
      paste_text += u'\n';
      host->redraw();
      return true;
    case kKeyBackspace:
      if (paste_text.empty()) return true;
      paste_text.pop_back();
      // A character outside the BMP goes as a whole.
      if (!paste_text.empty() && paste_text.back() >= 0xD800 && paste_text.back() <= 0xDBFF) paste_text.pop_back();
      host->redraw();
      return true;
    case kKeyPaste: {
      const std::u16string clip = host->clipboard_text();
      if (!clip.empty()) {
        paste_text += clip;
        host->redraw();
      }
      return true;
    }
    default:
      return false;
  }
}

bool GeckosScreen::on_text(const std::u16string& text) {
  paste_text += text;
  host->redraw();
  return true;
}

void GeckosScreen::leave_text_focus() {
  paste_focus = false;
  host->set_text_input(false);
  host->redraw();
}

void GeckosScreen::scroll(int steps) {
  const std::uint64_t n = codes.size();
  const std::uint64_t s = rows_shown();
  if (s >= n) {
    scroll_offset = 0;
  } else {
    long long v = static_cast<long long>(scroll_offset) - 3LL * steps;
    v = std::min(v, static_cast<long long>(n - s));
    scroll_offset = v >= 1 ? static_cast<std::uint64_t>(v) : 0;
  }
  host->redraw();
}

void GeckosScreen::clamp_scroll() {
  const std::uint64_t n = codes.size();
  const std::uint64_t s = rows_shown();
  if (s == 0)
    scroll_offset = 0;
  else if (scroll_offset + s > n)
    scroll_offset = n - s;
}

int clamp_to_code_count(const std::vector<GeckoCode>& codes, int count) {
  return std::min(count, static_cast<int>(codes.size()));
}

}  // namespace kvl
