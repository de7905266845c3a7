/*
 * Translates one SDL keycode and its modifier mask into a screen key id through a single switch;
 * Return and keypad Enter share one id.
 */
#include "app/key_map.h"

#include "ui/screen.h"

namespace kvl {

int key_id_for(SDL_Keycode key, Uint16 modifiers) {
  switch (key) {
    case SDLK_ESCAPE: return kKeyEscape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kKeyEnter;
    case SDLK_TAB: return kKeyTab;
    case SDLK_BACKSPACE: return kKeyBackspace;
    case SDLK_UP: return kKeyUp;
    case SDLK_DOWN: return kKeyDown;
    case SDLK_v: return (modifiers & (KMOD_CTRL | KMOD_GUI)) ? kKeyPaste : -1;
    default: return -1;
  }
}

}  // namespace kvl
