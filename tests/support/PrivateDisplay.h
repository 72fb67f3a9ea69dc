#pragma once
// A virtual X display of a test program's own, and a real window manager on it: pointer moves,
// clicks and restacking there cannot disturb, nor be disturbed by, other tests' windows on the
// display they share. Xlib is kept apart from Qt here.
#include <sys/types.h>

#include <memory>

namespace testsupport {

// Starts Xvfb on a free display number and points DISPLAY at it; create it before the
// QApplication. The server ends with this object, or with the test program if that dies first.
class TPrivateDisplay {
public:
  TPrivateDisplay();
  ~TPrivateDisplay();
  TPrivateDisplay(const TPrivateDisplay&) = delete;
  TPrivateDisplay& operator=(const TPrivateDisplay&) = delete;
  bool Running() const { return server_ > 0; }

private:
  pid_t server_ = -1;
};

// For a test program's main(), before its QApplication: a display of the program's own, or none
// when gtest is only asked to list the tests. Ends the program when Xvfb cannot start.
std::unique_ptr<TPrivateDisplay> TestProgramDisplay(int argc, char** argv);

// Openbox on the current display, ready once it has taken the screen (it announces itself on the
// root window). Stopping it hands its windows back to the root, as when a session's manager ends.
class TWindowManager {
public:
  TWindowManager();
  ~TWindowManager();
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;
  bool Running() const { return pid_ > 0; }

private:
  pid_t pid_ = -1;
};

// Whether a window manager has taken the current display's screen.
bool WindowManagerRunning();
// The screen position of an X window's (0, 0), as the server places it: through a window
// manager's frame and any reparenting, never through the toolkit's idea of it.
bool ScreenOrigin(unsigned long window, int& x, int& y);
// The height of the frame a window manager put above a window (its title bar and border); 0
// without a frame.
int FrameTop(unsigned long window);
// The top-level window holding a window: the frame a window manager put round it, else itself.
unsigned long FrameOf(unsigned long window);
// Whether the server stacks `upper`'s top-level window above `lower`'s.
bool StackedAbove(unsigned long upper, unsigned long lower);
// The viewable top-level window that the screen point shows, the uppermost there; 0 for none.
unsigned long TopLevelAt(int x, int y);
// A press and release of the real pointer's left button at the screen point, through the
// display's test extension; the program takes them in its own time.
bool ClickAt(int x, int y);

// A top-level window as the server and the window manager hold it: its client area on the screen,
// the frame drawn round it, and whether the window manager has it maximised both ways.
struct TFramedWindow {
  int x = 0, y = 0, width = 0, height = 0;
  int left = 0, right = 0, top = 0, bottom = 0;
  bool maximised = false;
};
bool Framed(unsigned long window, TFramedWindow& f);
// Asks the window manager to maximise a window both ways, or to restore it, as a pager or wmctrl
// asks it (the _NET_WM_STATE message of the user's own action).
bool AskMaximised(unsigned long window, bool maximised);
// The screen's work area as the window manager gives it; the whole screen without one.
bool WorkArea(int& x, int& y, int& width, int& height);

}  // namespace testsupport
