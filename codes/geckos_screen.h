// The Codes page (overlay page 3): the Gecko codes listed for the project's
// disc, their switches and names, the paste box and the online guide fetch.
// The App owns one, opens it from the main page and paints it in its panel.
#pragma once

#include <string>
#include <vector>

#include "codes/code_lists.h"
#include "project/launcher_state.h"
#include "ui/color.h"
#include "ui/host.h"
#include "ui/painter.h"
#include "ui/screen.h"

namespace kvl {

class GeckosScreen : public Screen {
 public:
  GeckosScreen(Host* host, LauncherState* state) : host_(host), state_(state) {}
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
  // Rebuilds the rows for the project's disc (sample rows in a render check).
  void load_codes();
  void leave_text_focus();
  void scroll(int steps);
  // Stops and joins the guide fetch thread; safe to call more than once.
  void stop();
  // The codes switched on for the current game, read again from its lists.
  std::vector<GeckoCode> enabled_codes();

  // Draws the page inside the panel the App drew.
  void paint(const PaintContext& ctx, const Rect& panel, bool busy);

  bool paste_focus = false;
  int visible_rows = 3;  // set by the App before painting
  std::vector<GeckoCode> codes;

 private:
  Host* host_;
  LauncherState* state_;
};

// The smaller of count and the number of codes.
int clamp_to_code_count(const std::vector<GeckoCode>& codes, int count);

}  // namespace kvl
