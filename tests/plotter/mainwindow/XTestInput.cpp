/*
 * Sends key, pointer and button events over one X connection, opened at the first call and kept
 * for the rest of the process. Each call syncs before returning, so the server has processed the
 * event by then.
 */
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
Display* display() {
  static Display* d = [] {
    Display* x = XOpenDisplay(nullptr);
    int ev = 0, er = 0, major = 0, minor = 0;
    // A failed open or a missing extension is remembered as null, so later calls return false
    // without trying again.
    if (x && !XTestQueryExtension(x, &ev, &er, &major, &minor)) {
      XCloseDisplay(x);
      x = nullptr;
    }
    return x;
  }();
  return d;
}
}  // namespace

namespace xinput {

bool Key(const char* name, bool down) {
  Display* d = display();
  if (!d) return false;
  const KeySym s = XStringToKeysym(name);
  const KeyCode c = s == NoSymbol ? 0 : XKeysymToKeycode(d, s);
  if (c == 0) return false;
  XTestFakeKeyEvent(d, c, down ? True : False, 0);
  XSync(d, False);
  return true;
}

bool Move(int x, int y) {
  Display* d = display();
  if (!d) return false;
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XSync(d, False);
  return true;
}

bool Button(int button, bool down) {
  Display* d = display();
  if (!d) return false;
  XTestFakeButtonEvent(d, unsigned(button), down ? True : False, 0);
  XSync(d, False);
  return true;
}

}  // namespace xinput
