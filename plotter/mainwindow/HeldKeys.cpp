// The keys held down at start, read from the X server's keymap (before any window exists). Kept
// apart: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "plotter/mainwindow/StartUi.h"

startup::THeldKeys ReadHeldKeysFromX() {
  startup::THeldKeys k;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return k;
  char keys[32] = {};
  XQueryKeymap(d, keys);
  auto down = [&](KeySym s) {
    const KeyCode c = XKeysymToKeycode(d, s);
    return c != 0 && (keys[c / 8] & (1 << (c % 8))) != 0;
  };
  k.F9 = down(XK_F9);
  k.F11 = down(XK_F11);
  k.F12 = down(XK_F12);
  XCloseDisplay(d);
  return k;
}

