/*
 * Runs Xvfb and openbox as child processes, and asks the X server directly about windows, their
 * stacking and the pointer. Starting the display sets DISPLAY, and the functions that open the
 * default display then reach that server, so the display has to exist before the window manager
 * and before any query. Each query opens a connection of its own and closes it before returning,
 * sharing no state with the caller's toolkit. Both child processes go through the same start and
 * stop helpers, where a pid of -1 means that nothing is running.
 */
#include "support/PrivateDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

// Xlib's default handler ends the program on a protocol error. With this one, a request about a
// window that has just gone merely fails, and the caller sees that in the return value.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Asks with SIGTERM, polls for up to about two seconds (100 times 20 ms), then kills. The child is
// reaped either way, and the pid becomes -1, so a second call does nothing and Running() turns
// false.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// A child that dies with the test program; its output to /dev/null, `keep` left open.
pid_t spawn(const char* program, char* const argv[], int keep = -1) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have died before prctl took effect, and then no signal would ever come; a
  // changed parent pid shows that case.
  if (::getppid() != parent) ::_exit(1);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  // Descriptors inherited from the test program are closed here, among them the read end of the
  // display pipe. With `keep` at -1 none is spared.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keep) ::close(fd);
  ::execvp(program, argv);
  ::_exit(127);
}

}  // namespace

TPrivateDisplay::TPrivateDisplay() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  // The queries connect and disconnect one by one, so -noreset matters: without it the server
  // resets itself whenever its last client leaves.
  char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>(fd.c_str()),
                  const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1280x1024x24"),
                  const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-noreset"), nullptr};
  // The parent gives up its write end straight after this. Otherwise the read loop would never see
  // the end of the pipe if the server died without writing a number.
  server_ = spawn("Xvfb", argv, fds[1]);
  ::close(fds[1]);
  // The server writes its display number once it accepts connections.
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  // An empty number means the pipe ended first, as when Xvfb is not installed. DISPLAY then stays
  // as it was. A server that writes "99" and a line feed gives ":99".
  if (server_ <= 0 || number.empty()) {
    stop(server_);
    return;
  }
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
}

TPrivateDisplay::~TPrivateDisplay() { stop(server_); }

std::unique_ptr<TPrivateDisplay> TestProgramDisplay(int argc, char** argv) {
  // The 18 characters compared are the flag's whole length, so the flag also matches with a value
  // behind it.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return nullptr;
  auto display = std::make_unique<TPrivateDisplay>();
  if (!display->Running()) {
    std::fprintf(stderr, "no virtual display of the tests' own (Xvfb)\n");
    std::exit(1);
  }
  return display;
}

TWindowManager::TWindowManager() {
  char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
  pid_ = spawn("openbox", argv);
  // Waits up to about five seconds (250 times 20 ms) for the announcement on the root window.
  for (int i = 0; i < 250 && pid_ > 0; ++i) {
    if (WindowManagerRunning()) return;
    // A manager that exited early is reaped here. Setting -1 ends the loop and keeps the stop
    // below from signalling a pid that is no longer ours.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop(pid_);
}

TWindowManager::~TWindowManager() { stop(pid_); }

bool WindowManagerRunning() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XSetErrorHandler(ignoreErrors);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                        &after, &data) == Success &&
                     data && count == 1;
  if (data) XFree(data);
  XCloseDisplay(d);
  return found;
}

bool ScreenOrigin(unsigned long window, int& x, int& y) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  Window child;
  const bool ok = XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  XCloseDisplay(d);
  return ok;
}

int FrameTop(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int top = 0;
  // Xlib hands 32-bit property items back as an array of longs, whatever the size of long, hence
  // the cast below. Extents of 1, 1, 20, 5 give 20.
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  if (XGetWindowProperty(d, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32 && count == 4)
    top = int(reinterpret_cast<unsigned long*>(data)[2]);  // left, right, top, bottom
  if (data) XFree(data);
  XCloseDisplay(d);
  return top;
}

namespace {

// The 32-bit items of a window property; empty when it is missing.
std::vector<unsigned long> longs(Display* d, Window w, const char* name, Atom type) {
  Atom got = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, type, &got, &format, &count, &after,
                         &data) == Success &&
      data && format == 32)
    out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
  if (data) XFree(data);
  return out;
}

// The root's children, bottom to top, as the server stacks them.
std::vector<Window> stacking(Display* d) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) out.assign(children, children + n);
  if (children) XFree(children);
  return out;
}

// Climbs from parent to parent until the next one up is the root. Returns 0 when a window on the
// way no longer exists.
Window frameOf(Display* d, Window w) {
  for (;;) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

}  // namespace

bool Framed(unsigned long window, TFramedWindow& f) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XSetErrorHandler(ignoreErrors);
  // Cleared first, so a window without frame extents or state reports zeros and not maximised,
  // whatever the caller passed in.
  f = TFramedWindow();
  Window child;
  XWindowAttributes a;
  const bool ok = XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &f.x, &f.y, &child) &&
                  XGetWindowAttributes(d, window, &a);
  if (ok) f.width = a.width, f.height = a.height;
  const auto e = longs(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (e.size() == 4) f.left = int(e[0]), f.right = int(e[1]), f.top = int(e[2]), f.bottom = int(e[3]);
  const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  const Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  // Counts the two atoms in the state list; a window maximised in one direction only gives 1 and
  // does not count.
  int both = 0;
  for (unsigned long s : longs(d, window, "_NET_WM_STATE", XA_ATOM)) both += s == vert || s == horz;
  f.maximised = both == 2;
  XCloseDisplay(d);
  return ok;
}

unsigned long FrameOf(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  XSetErrorHandler(ignoreErrors);
  const Window f = frameOf(d, window);
  XCloseDisplay(d);
  return f;
}

bool StackedAbove(unsigned long upper, unsigned long lower) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XSetErrorHandler(ignoreErrors);
  const Window u = frameOf(d, upper), l = frameOf(d, lower);
  const std::vector<Window> all = stacking(d);
  XCloseDisplay(d);
  // The list runs bottom to top, so the later position is the higher window. Two windows in the
  // same frame compare equal, which gives false.
  const auto up = std::find(all.begin(), all.end(), u), low = std::find(all.begin(), all.end(), l);
  return u && l && up != all.end() && low != all.end() && up > low;
}

unsigned long TopLevelAt(int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  XSetErrorHandler(ignoreErrors);
  const std::vector<Window> all = stacking(d);
  Window found = 0;
  for (auto it = all.rbegin(); it != all.rend() && !found; ++it) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, *it, &a) || a.map_state != IsViewable) continue;
    // A window's position is the outer corner of its border, while its width leaves the border
    // out. With x 100, width 200 and border 1, columns 100 to 301 belong to it.
    if (x >= a.x && y >= a.y && x < a.x + a.width + 2 * a.border_width && y < a.y + a.height + 2 * a.border_width)
      found = *it;
  }
  XCloseDisplay(d);
  return found;
}

bool ClickAt(int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  const bool ok = XTestQueryExtension(d, &event, &error, &major, &minor);
  if (ok) {
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    // Waits until the server has handled the three events, not until the clicked program has
    // reacted.
    XSync(d, False);
  }
  XCloseDisplay(d);
  return ok;
}

bool AskMaximised(unsigned long window, bool maximised) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = maximised ? 1 : 0;  // add or remove
  e.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  e.xclient.data.l[2] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  e.xclient.data.l[3] = 2;  // from the user's hand
  // Window managers listen for such requests on the root window with these two masks. True means
  // only that the event was sent; whether the window changed has to be read back, for instance
  // with Framed.
  const bool sent = XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
  return sent;
}

bool WorkArea(int& x, int& y, int& width, int& height) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const auto area = longs(d, DefaultRootWindow(d), "_NET_WORKAREA", XA_CARDINAL);
  // The property holds four numbers per desktop; the first desktop's are used.
  if (area.size() >= 4) {
    x = int(area[0]), y = int(area[1]), width = int(area[2]), height = int(area[3]);
  } else {
    x = y = 0;
    width = DisplayWidth(d, DefaultScreen(d));
    height = DisplayHeight(d, DefaultScreen(d));
  }
  XCloseDisplay(d);
  return true;
}

}  // namespace testsupport
