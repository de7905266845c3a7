/* Owns the X11 clipboard the way a toolkit does with much text: every request
 * for the text is answered with INCR (the text follows in pieces), and the
 * pieces never come. Prints "ready" once it owns the clipboard, "answered"
 * after each answer, and ends after SECONDS. With DELAY_MS, a busy owner:
 * each request is answered that long after it came. An X error (a requestor
 * window that is gone) ends it with Xlib's message, as it ends most programs.
 * Usage: kvl_x11_incr_owner SECONDS [DELAY_MS] */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? strtol(argv[1], NULL, 10) : 30;
  const long delay_ms = argc > 2 ? strtol(argv[2], NULL, 10) : 0;
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fputs("kvl_x11_incr_owner: cannot open the display\n", stderr);
    return 1;
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  XSync(display, False);
  if (XGetSelectionOwner(display, clipboard) != window) return 1;
  puts("ready");
  fflush(stdout);
  const time_t end = time(NULL) + seconds;
  while (time(NULL) < end) {
    if (XPending(display) == 0) {
      usleep(5000);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != SelectionRequest) continue;
    if (delay_ms > 0) usleep((useconds_t)(delay_ms * 1000));
    const XSelectionRequestEvent* request = &event.xselectionrequest;
    XSelectionEvent reply = {0};
    reply.type = SelectionNotify;
    reply.requestor = request->requestor;
    reply.selection = request->selection;
    reply.target = request->target;
    reply.time = request->time;
    reply.property = request->property;
    if (request->target == targets) {
      const Atom offered[2] = {targets, utf8};
      XChangeProperty(display, request->requestor, request->property, XA_ATOM, 32, PropModeReplace,
                      (const unsigned char*)offered, 2);
    } else if (request->target == utf8) {
      const long size = 3 * 1024 * 1024;
      XChangeProperty(display, request->requestor, request->property, incr, 32, PropModeReplace,
                      (const unsigned char*)&size, 1);
    } else {
      reply.property = None;
    }
    XSendEvent(display, request->requestor, False, NoEventMask, (XEvent*)&reply);
    XSync(display, False);
    puts("answered");
    fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
