// The base of every screen: the contract through which the App hands a
// screen the clicks on its control ids, key presses, typed text and wheel
// steps. A screen reaches the App only through the Host hooks it is given;
// painting is each screen's own operation.
#pragma once

#include <string>

namespace kvl {

// Key ids the App passes to on_key.
enum KeyId : int {
  kKeyEscape = 0,
  kKeyEnter = 1,  // main Return or keypad Enter
  kKeyTab = 2,
  kKeyBackspace = 3,
  kKeyUp = 4,
  kKeyDown = 5,
  kKeyPaste = 6,  // V with Control or the system key
};

class Screen {
 public:
  virtual ~Screen() = default;
  // True exactly for the ids the screen draws and handles; cheap, no side effects.
  virtual bool owns_action(int id) = 0;
  // Only after owns_action(id) answered true and a click completed on it.
  virtual void on_action(int id) = 0;
  virtual bool has_text_focus() const { return false; }
  virtual bool on_key(int /*key_id*/) { return false; }
  virtual bool on_text(const std::u16string& /*text*/) { return false; }
  // Positive steps: the wheel turned away from the user.
  virtual bool on_wheel(int /*steps*/) { return false; }
};

}  // namespace kvl
