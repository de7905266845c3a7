// Whether the system clipboard holds text too large to be handed over. SDL
// 2.26 reads an X11 selection in one piece; an owner with much text (about
// 2 MB and up, and far less for some toolkits) offers it in increments
// instead, and SDL then answers with an empty text as if there were none.
#pragma once

struct SDL_Window;

namespace kvl {

// True only when the window system is X11 and the clipboard's owner offers
// its text in increments; false whenever that cannot be told. The launcher's
// own clipboard is never asked: its window answers only from the UI thread,
// which is the one asking, and SDL reads that text whole anyway.
bool clipboard_text_too_large();

// Called right after the launcher put text on the clipboard, so that the
// check above knows the owner that is the launcher itself. `window` is the
// launcher's window, through which SDL's connection is reached.
void note_own_clipboard(SDL_Window* window);

// Closes the check's connection to the window system; called when the
// window goes, before SDL's video ends.
void end_clipboard_checks();

}  // namespace kvl
