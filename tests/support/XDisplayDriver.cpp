/*
 * Finds windows of another process among the root window's children, sends them input and reads
 * the screen back. Each operation opens its own display connection and closes it on return, so
 * nothing but the process-wide error handler carries over between calls. A click goes through the
 * test extension to whatever lies at the screen point, so the target must be raised first; keys
 * and close requests are sent to the window by its id. A TWindow is a snapshot: its position does
 * not follow a window that moves later. Without a display, calls do nothing or return an empty
 * result.
 */
#include "support/XDisplayDriver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace xdrive {

namespace {

// A window may be gone between listing it and reading it (a box closing, a program ending): the
// read then fails and returns nothing, where Xlib's own handler would end the test program.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The error handler belongs to the process, not to the connection, and stays installed after the
// destructor. d is null when the display cannot be opened, so users test it before any other call.
struct TDisplay {
  TDisplay() { XSetErrorHandler(ignoreErrors); }
  Display* d = XOpenDisplay(nullptr);
  ~TDisplay() {
    if (d) XCloseDisplay(d);
  }
};

// Top-level windows, bottom to top.
std::vector<Window> topLevels(Display* d) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return out;
  // XQueryTree lists the children in stacking order, lowest first. Xlib owns the list, so it is
  // copied and then freed.
  out.assign(children, children + n);
  if (children) XFree(children);
  return out;
}

// Also fills a, which callers may read only when this returns true.
bool viewable(Display* d, Window w, XWindowAttributes& a) {
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// A window property: its 32-bit items (Xlib hands them over as longs) or, for format 8, its
// bytes one an item. Empty when the window has no such property of that type.
std::vector<unsigned long> property(Display* d, Window w, Atom name, Atom type, long most) {
  Atom got = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // The limit counts 32-bit units whatever the format, so titleOf's 1024 allows 4096 bytes. When
  // the property has another type the call still succeeds but with a count of zero, and out stays
  // empty.
  if (XGetWindowProperty(d, w, name, 0, most, False, type, &got, &format, &count, &after, &data) == Success && data) {
    if (format == 32) out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (format == 8) out.assign(data, data + count);
  }
  if (data) XFree(data);
  return out;
}

// -1 for a window that names no process, so it matches no real process number.
long processOf(Display* d, Window w) {
  const auto v = property(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 1);
  return v.size() == 1 ? long(v[0]) : -1;
}

// A window may list several types in order of preference; a match anywhere in the list counts.
bool hasType(Display* d, Window w, const char* type) {
  const auto v = property(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 16);
  return std::find(v.begin(), v.end(), XInternAtom(d, type, False)) != v.end();
}

bool dialogType(Display* d, Window w) { return hasType(d, w, "_NET_WM_WINDOW_TYPE_DIALOG"); }

// The window's title: the toolkit's UTF-8 name, else the plain one.
std::string titleOf(Display* d, Window w) {
  const auto v = property(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 1024);
  std::string title(v.begin(), v.end());
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

// The Motif hints' decorations field: 0 asks the window manager for no frame at all.
bool framelessHint(Display* d, Window w) {
  const Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  const auto v = property(d, w, hints, hints, 5);
  // Item 0 holds flags, and its bit 2 says that item 2, the decorations, is meant. Flags 2 with
  // decorations 0 is frameless; flags 0 with decorations 0 is not, since the field is then unset.
  return v.size() >= 3 && (v[0] & 2) != 0 && v[2] == 0;
}

// XSync waits only until the server has handled the requests; the pause gives the other program
// time to react to them.
void settle(Display* d) {
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
}

}  // namespace

bool FindWindow(int pid, const std::string& title, TWindow& found) {
  TDisplay t;
  if (!t.d) return false;
  for (Window w : topLevels(t.d)) {
    XWindowAttributes a;
    if (processOf(t.d, w) != pid || !viewable(t.d, w, a)) continue;
    char* name = nullptr;
    // Compares the plain WM_NAME, whereas titleOf prefers the UTF-8 name. When several windows
    // match, the lowest in the stack is taken.
    const bool match = XFetchName(t.d, w, &name) && name && title == name;
    if (name) XFree(name);
    if (!match) continue;
    Window child;
    found.id = w;
    // Translates the client area's own origin, which lies inside the border, while a.x and a.y
    // give the outer corner.
    XTranslateCoordinates(t.d, w, DefaultRootWindow(t.d), 0, 0, &found.x, &found.y, &child);
    found.width = a.width;
    found.height = a.height;
    return true;
  }
  return false;
}

void Raise(const TWindow& w) {
  TDisplay t;
  if (!t.d) return;
  XRaiseWindow(t.d, w.id);
  XSync(t.d, False);
}

bool OnTop(const TWindow& w, int x, int y) {
  TDisplay t;
  if (!t.d) return false;
  const std::vector<Window> all = topLevels(t.d);
  // From the top down, so the first viewable window that covers the point decides.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    XWindowAttributes a;
    if (!viewable(t.d, *it, a)) continue;
    // Width and height leave out the border, which adds to both sides: at x 10 with width 100 and
    // border 1, the window covers 10 to 111.
    if (x >= a.x && y >= a.y && x < a.x + a.width + 2 * a.border_width && y < a.y + a.height + 2 * a.border_width)
      return *it == w.id;
  }
  return false;
}

void Click(int x, int y) {
  TDisplay t;
  if (!t.d) return;
  XTestFakeMotionEvent(t.d, -1, x, y, 0);
  // The program should see the pointer arrive before the button goes down.
  settle(t.d);
  XTestFakeButtonEvent(t.d, 1, True, 0);
  XTestFakeButtonEvent(t.d, 1, False, 0);
  settle(t.d);
}

void Key(const TWindow& w, const std::string& name) {
  TDisplay t;
  if (!t.d) return;
  // Zeroed, so the state field reports no modifier keys held.
  XKeyEvent e{};
  e.display = t.d;
  e.window = w.id;
  e.root = DefaultRootWindow(t.d);
  e.subwindow = None;
  e.time = CurrentTime;
  e.x = e.y = 1;
  e.x_root = w.x + 1;
  e.y_root = w.y + 1;
  e.same_screen = True;
  // The event carries a keycode, which the receiver turns back into a symbol with its own keyboard
  // map.
  e.keycode = XKeysymToKeycode(t.d, XStringToKeysym(name.c_str()));
  e.type = KeyPress;
  XSendEvent(t.d, w.id, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
  e.type = KeyRelease;
  XSendEvent(t.d, w.id, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
  settle(t.d);
}

void Type(const TWindow& w, const std::string& text) {
  // Each character is passed as a key name, which fits letters and digits; a blank's key name is
  // the word space. Every key waits in settle, so ten characters take over a second.
  for (char c : text) Key(w, std::string(1, c));
}

int MappedTopLevels(int pid) {
  TDisplay t;
  if (!t.d) return 0;
  int mapped = 0;
  for (Window w : topLevels(t.d)) {
    XWindowAttributes a;
    mapped += processOf(t.d, w) == pid && viewable(t.d, w, a) && !hasType(t.d, w, "_NET_WM_WINDOW_TYPE_TOOLTIP");
  }
  return mapped;
}

std::vector<TTitledWindow> Windows(int pid) {
  std::vector<TTitledWindow> out;
  TDisplay t;
  if (!t.d) return out;
  for (Window w : topLevels(t.d)) {
    XWindowAttributes a;
    if (processOf(t.d, w) != pid || !viewable(t.d, w, a)) continue;
    TTitledWindow found;
    found.title = titleOf(t.d, w);
    found.dialog = dialogType(t.d, w);
    found.frameless = framelessHint(t.d, w);
    Window child;
    found.window.id = w;
    XTranslateCoordinates(t.d, w, DefaultRootWindow(t.d), 0, 0, &found.window.x, &found.window.y, &child);
    found.window.width = a.width;
    found.window.height = a.height;
    out.push_back(found);
  }
  return out;
}

void Close(const TWindow& w) {
  TDisplay t;
  if (!t.d) return;
  XEvent e{};
  // Only a request: the program receives it as a message and may still ask the user or stay open.
  e.xclient.type = ClientMessage;
  e.xclient.window = w.id;
  e.xclient.message_type = XInternAtom(t.d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(t.d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(t.d, w.id, False, NoEventMask, &e);
  settle(t.d);
}

std::vector<uint32_t> Grab(int x, int y, int width, int height) {
  std::vector<uint32_t> out;
  TDisplay t;
  if (!t.d) return out;
  // A rectangle reaching beyond the screen makes the request fail; the ignored error leaves a null
  // image and the result is empty, which ScreenImage detects by the size.
  XImage* img = XGetImage(t.d, DefaultRootWindow(t.d), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!img) return out;
  out.reserve(size_t(width) * height);
  // Pixel (i, j) lands at index j * width + i, the order ScreenImage relies on. The mask drops the
  // bits above the three colour bytes.
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) out.push_back(uint32_t(XGetPixel(img, i, j)) & 0xFFFFFFu);
  XDestroyImage(img);
  return out;
}

}  // namespace xdrive
