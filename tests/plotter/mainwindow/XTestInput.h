#pragma once
// Keys and mouse events sent to the X display through its test extension, as a user's would be.
namespace xinput {
// keysym by its X name ("z", "Prior", "F11", "Shift_L"); false without the extension.
bool Key(const char* name, bool down);
bool Move(int screenX, int screenY);
bool Button(int button, bool down);  // 1 left, 2 middle, 3 right
}  // namespace xinput
