// SDL keys to the key ids the screens take (ui/screen.h): Escape, Enter,
// Tab, Backspace, Up, Down, and V with Control or the system key as paste.
#pragma once

#include <SDL.h>

namespace kvl {

// -1 for a key no screen takes (a plain V among them: typed text arrives as
// a text event instead).
int key_id_for(SDL_Keycode key, Uint16 modifiers);

}  // namespace kvl
