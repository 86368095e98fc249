// SPDX-License-Identifier: Apache-2.0
// Asks the top-level X window with the given title to close, as a window manager's
// close box would (WM_DELETE_WINDOW). Exit status 0 when such a window was found.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

// Searches depth-first from the given window, testing a window's own title before its children, so
// the first exact, case-sensitive match wins. Returns 0 when nothing matches.
Window FindByName(Display* display, Window window, const char* name, int depth) {
  char* title = nullptr;
  if (XFetchName(display, window, &title) != 0 && title != nullptr) {
    const bool match = std::strcmp(title, name) == 0;
    XFree(title);
    if (match) return window;
  }
  // The root starts at depth 0, so titles are still compared at depth 9 but no children of those
  // windows are listed.
  if (depth > 8) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  // The found == 0 test ends the loop at the first hit, and the child list is still freed
  // afterwards.
  for (unsigned i = 0; i < count && found == 0; ++i) found = FindByName(display, children[i], name, depth + 1);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: close_window TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 3;
  const Window window = FindByName(display, DefaultRootWindow(display), argv[1], 0);
  if (window == 0) return 1;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 makes Xlib read the payload as longs, hence data.l and the cast of the atom.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, the X server delivers the event to the client that created the
  // window.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
