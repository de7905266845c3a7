// What is shown above the main page: a message or confirm dialog, or one of
// the Mods, Geckos, Players and Settings pages, with the dialog's texts and
// the functions its buttons run. The App holds one; nothing here paints.
#pragma once

#include <functional>
#include <string>

#include "ui/host.h"

namespace kvl {

struct OverlayState {
  OverlayPage page = OverlayPage::none;
  bool confirm = false;         // shows "Cancel" (62)
  bool skip_on_cancel = false;  // "Cancel" records the offered update as skipped
  std::u16string title;
  std::u16string text;
  std::u16string label;         // primary button (61); "Done" on panel pages
  std::u16string second_label;  // empty: no second button (63)
  std::function<void()> action;
  std::function<void()> second_action;

  void set_message(std::u16string new_title, std::u16string new_text, std::u16string new_label);
  void set_confirm(std::u16string new_title, std::u16string new_text, std::u16string new_label,
                   std::function<void()> new_action, std::u16string new_second_label,
                   std::function<void()> new_second_action);
  void open_page(OverlayPage new_page, std::u16string new_title);
  void set_page(OverlayPage new_page);
  // Back to the main page; title, text and label stay.
  void close();
  void clear_actions();
  // Each moves the function out, leaving the record's empty.
  std::function<void()> take_action();
  std::function<void()> take_second_action();
};

}  // namespace kvl
