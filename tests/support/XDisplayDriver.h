#pragma once
// Drives another program's window on the X display as a user would: finds it, clicks, types and
// looks at the screen (through the display's test extension; Xlib kept apart from Qt). The
// display may be shared with other tests' windows: a window is found by its process, raised
// before it is clicked or looked at, and keys go to the window itself, not to whichever window
// has the keyboard focus.
#include <cstdint>
#include <string>
#include <vector>

namespace xdrive {

struct TWindow {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // screen position and size of its client area
};

// The viewable top-level window of this process with this title.
bool FindWindow(int pid, const std::string& title, TWindow& w);
// Puts the window above all others (the test display has no window manager).
void Raise(const TWindow& w);
// Whether the screen point shows this window, no other top-level lying over it there.
bool OnTop(const TWindow& w, int x, int y);
void Click(int x, int y);
// Key names as X spells them ("Return", "Down", "BackSpace", "a", "1"), sent to the window: the
// program gives them to its focused widget or open popup.
void Key(const TWindow& w, const std::string& name);
void Type(const TWindow& w, const std::string& text);
// Mapped top-level windows of this process (a popup menu or list adds one). A tooltip is left
// out: it comes and goes with the pointer's rest, and would pass for a popup that never opened.
int MappedTopLevels(int pid);
// The viewable top-level windows of this process with their titles, bottom to top.
struct TTitledWindow {
  TWindow window;
  std::string title;
  bool dialog = false;     // a dialog or message box (the window type the toolkit gives it)
  bool frameless = false;  // asks for no frame, as a splash does and a message box never does
};
std::vector<TTitledWindow> Windows(int pid);
// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
void Close(const TWindow& w);
// Pixels 0xRRGGBB of a screen rectangle, row by row.
std::vector<uint32_t> Grab(int x, int y, int width, int height);

}  // namespace xdrive
