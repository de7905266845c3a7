// Whether the system clipboard holds text too large to be handed over. SDL
// 2.26 reads an X11 selection in one piece; an owner with much text (about
// 2 MB and up, and far less for some toolkits) offers it in increments
// instead, and SDL then answers with an empty text as if there were none.
#pragma once

namespace kvl {

// True only when the window system is X11 and the clipboard's owner offers
// its text in increments; false whenever that cannot be told.
bool clipboard_text_too_large();

}  // namespace kvl
