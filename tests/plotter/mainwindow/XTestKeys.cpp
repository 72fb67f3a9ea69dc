// Keys pressed on the X display through its test extension (kept apart from Qt: Xlib's macros).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "plotter/mainwindow/StartUi.h"

// ok becomes true only at the end; on an early return the result holds default keys and means
// nothing.
startup::THeldKeys ReadWhileHolding(const startup::THeldKeys& hold, bool& ok) {
  ok = false;
  startup::THeldKeys read;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return read;
  int ev = 0, er = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &ev, &er, &major, &minor)) {
    XCloseDisplay(d);
    return read;
  }
  const std::pair<bool, KeySym> keys[] = {{hold.F9, XK_F9}, {hold.F11, XK_F11}, {hold.F12, XK_F12}};
  for (auto [on, sym] : keys)
    if (on) XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, 0);
  // Without this sync the presses could still sit in this connection's buffer while
  // ReadHeldKeysFromX, which is not given d, reads the keyboard.
  XSync(d, False);
  read = ReadHeldKeysFromX();
  for (auto [on, sym] : keys)
    if (on) XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, 0);
  XSync(d, False);
  XCloseDisplay(d);
  ok = true;
  return read;
}
