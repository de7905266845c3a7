// The Codes page (overlay page 3): the Gecko codes listed for the project's
// disc, their switches, the paste box, Apply and the online guide fetch.
// The App owns one, opens it from the main page and paints it in its panel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "codes/code_lists.h"
#include "codes/disc_codes.h"
#include "codes/gecko_selection.h"
#include "codes/guide_fetch.h"
#include "codes/guides.h"
#include "project/launcher_state.h"
#include "ui/color.h"
#include "ui/host.h"
#include "ui/painter.h"
#include "ui/screen.h"

namespace kvl {

class GeckosScreen : public Screen {
 public:
  GeckosScreen(Host* host, LauncherState* state) : host(host), state(state) {}
  ~GeckosScreen() override { stop(); }
  GeckosScreen(const GeckosScreen&) = delete;
  GeckosScreen& operator=(const GeckosScreen&) = delete;

  bool owns_action(int id) override;  // 71 to 73 and 107 to 118
  void on_action(int id) override;
  bool has_text_focus() const override { return paste_focus; }
  bool on_key(int key_id) override;
  bool on_text(const std::u16string& text) override;

  // Loads the codes and opens overlay page 3.
  void open();
  // Rebuilds the rows for the project's disc (sample rows in a render check);
  // the edited names become the applied names, and then the switches the
  // player made and has not applied are made again: switch-offs always,
  // switch-ons where their codes are unchanged (open() drops them).
  void load_codes();
  // The status for an empty list.
  void update_status();
  void toggle_row(const GeckoCode& code);
  void leave_text_focus();
  // Positive steps: the wheel turned away from the user; three rows a step.
  void scroll(int steps);
  void clamp_scroll();

  // Starts the guide fetch on its thread, or says in the status why not.
  void fetch_online();
  // Drops any result still to come, ends a running curl and joins the fetch
  // thread; safe to call more than once.
  void stop();

  // Adds the pasted codes to the user's list, stores the switched-on names in
  // the settings and has the App refresh (which rewrites the runtime's files).
  void apply();
  // The codes switched on for the current game, read again from its lists.
  std::vector<GeckoCode> enabled_codes();

  // Draws the page inside the panel the App drew.
  void paint(const PaintContext& ctx, const Rect& panel, bool busy);
  // The line about the disc's guide under the intro; empty for none.
  std::u16string guide_text() const;
  // The line under the table: the status, else a hint for the control under
  // the pointer (0: none).
  std::u16string foot_text(int hover) const;

  Host* host;
  LauncherState* state;
  GeckoSelection selection;
  std::vector<GeckoCode>& codes = selection.codes;  // the rows
  int visible_rows = 0;  // set by the App before painting, 3 to 12
  std::uint64_t scroll_offset = 0;
  bool fetching = false;
  bool auto_fetch_tried = false;
  bool fetch_failed = false;
  std::u16string status;
  std::u16string guide_label;
  bool guide_known = false;  // the guide table knows the disc (set by load_codes)
  std::u16string paste_text;
  bool paste_focus = false;
  std::thread fetcher;
  std::atomic<bool> stop_requested{false};

  // The guide lookup; tests point it at a server of their own.
  std::function<bool(const std::u16string& disc_id, CodeGuide* guide)> find_guide = find_code_guide;

 private:
  void on_fetch_result(const GuideFetchOutcome& outcome, const std::u16string& label);
  // Makes the switches of `before` that were not applied again on the
  // reloaded rows: every switch-off, and each switch-on while its code has
  // the same text as before. `same_rows`: the rows were kept as they were
  // (before's rows were moved into them).
  void carry_pending(const GeckoSelection& before, bool same_rows);
  // Rows shown: min(visible_rows, number of codes).
  std::uint64_t rows_shown() const;

  // The disc's two lists as last read: the rows and the applied codes come
  // from here, and a refresh that finds the files unchanged reads no code
  // again.
  DiscCodeLists lists_;
  std::uint64_t rows_generation_ = 0;  // the lists' generation the rows were copied from

  // What a lookup of a list of names in the lists found, kept while neither
  // the lists nor the names change: every refresh looks up the stored names
  // and the applied codes again, tens of thousands with a large paste.
  template <typename Found>
  struct Lookup {
    std::uint64_t generation = 0;  // 0: nothing kept
    std::vector<std::u16string> names;
    Found found{};
    bool holds(std::uint64_t lists, const std::vector<std::u16string>& asked) const {
      return generation != 0 && generation == lists && names == asked;
    }
  };
  Lookup<std::vector<std::u16string>> stored_lookup_;  // the stored names that rows bear
  // The applied names' codes, where lists_ holds them: a load that finds a
  // file changed moves them, and starts a new generation.
  Lookup<std::vector<const GeckoCode*>> enabled_lookup_;
};

// The smaller of count and the number of codes.
int clamp_to_code_count(const std::vector<GeckoCode>& codes, int count);

}  // namespace kvl
