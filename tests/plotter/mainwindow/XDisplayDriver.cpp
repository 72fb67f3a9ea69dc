/*
 * Finds another program's window on the X display, sends it mouse and key events through XTest,
 * and reads the screen back. Each public call except Type opens its own connection and closes it
 * on return, so nothing is kept between calls. FindWindow gives root coordinates, the same ones
 * Click and Grab take.
 */
#include "XDisplayDriver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace xdrive {

namespace {

struct TDisplay {
  // A null name means the display in the DISPLAY variable; d stays null if that fails, so callers
  // test it first.
  Display* d = XOpenDisplay(nullptr);
  ~TDisplay() {
    if (d) XCloseDisplay(d);
  }
};

// Depth-first search, since a window manager may put the titled window inside a frame. An unmapped
// match is passed over and its children are still searched.
bool findIn(Display* d, Window w, const std::string& title, Window& found) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool match = title == name;
    XFree(name);
    XWindowAttributes a;
    if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
      found = w;
      return true;
    }
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
  bool ok = false;
  for (unsigned i = 0; i < n && !ok; ++i) ok = findIn(d, children[i], title, found);
  if (children) XFree(children);
  return ok;
}

// XSync returns once the server has handled the requests, not once the other program has reacted;
// the pause gives it time.
void settle(Display* d) {
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
}

}  // namespace

bool FindWindow(const std::string& title, int& x, int& y, int& width, int& height) {
  TDisplay t;
  if (!t.d) return false;
  Window w = 0;
  if (!findIn(t.d, DefaultRootWindow(t.d), title, w)) return false;
  XWindowAttributes a;
  XGetWindowAttributes(t.d, w, &a);
  Window child;
  // a.x and a.y are relative to the parent, perhaps a frame, so the window's origin is translated
  // to the root.
  XTranslateCoordinates(t.d, w, DefaultRootWindow(t.d), 0, 0, &x, &y, &child);
  width = a.width;
  height = a.height;
  return true;
}

void Click(int x, int y) {
  TDisplay t;
  if (!t.d) return;
  XTestFakeMotionEvent(t.d, -1, x, y, 0);
  settle(t.d);
  XTestFakeButtonEvent(t.d, 1, True, 0);
  XTestFakeButtonEvent(t.d, 1, False, 0);
  settle(t.d);
}

void Key(const std::string& name) {
  TDisplay t;
  if (!t.d) return;
  const KeyCode k = XKeysymToKeycode(t.d, XStringToKeysym(name.c_str()));
  XTestFakeKeyEvent(t.d, k, True, 0);
  XTestFakeKeyEvent(t.d, k, False, 0);
  settle(t.d);
}

void Type(const std::string& text) {
  // Works for characters that are their own keysym name, such as letters and digits.
  for (char c : text) Key(std::string(1, c));
}

int MappedTopLevels() {
  TDisplay t;
  if (!t.d) return 0;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(t.d, DefaultRootWindow(t.d), &root, &parent, &children, &n)) return 0;
  int mapped = 0;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(t.d, children[i], &a) && a.map_state == IsViewable) ++mapped;
  }
  if (children) XFree(children);
  return mapped;
}

std::vector<uint32_t> Grab(int x, int y, int width, int height) {
  std::vector<uint32_t> out;
  TDisplay t;
  if (!t.d) return out;
  XImage* img = XGetImage(t.d, DefaultRootWindow(t.d), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!img) return out;
  // Pixel (i, j) lands at j * width + i: with width 100, (3, 2) is at 203.
  out.reserve(size_t(width) * height);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) out.push_back(uint32_t(XGetPixel(img, i, j)) & 0xFFFFFFu);
  XDestroyImage(img);
  return out;
}

}  // namespace xdrive
