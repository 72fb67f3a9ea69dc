#pragma once
// Drives another program's window on the X display as a user would: finds it by title, clicks,
// types and looks at the screen (through the display's test extension; Xlib kept apart from Qt).
#include <cstdint>
#include <string>
#include <vector>

namespace xdrive {

// Screen position of the client area of the top-level window with this title.
bool FindWindow(const std::string& title, int& x, int& y, int& width, int& height);
void Click(int x, int y);
// Key names as X spells them ("Return", "Down", "BackSpace", "a", "1").
void Key(const std::string& name);
void Type(const std::string& text);
// Mapped top-level windows (a popup menu or list adds one).
int MappedTopLevels();
// Pixels 0xRRGGBB of a screen rectangle, row by row.
std::vector<uint32_t> Grab(int x, int y, int width, int height);

}  // namespace xdrive
