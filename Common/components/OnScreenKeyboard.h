#pragma once
// The on-screen keyboard every program's "On-Screen Keyboard" command starts.
#include <QString>
#include <functional>

class QWidget;

namespace components {

inline constexpr const char* kNoKeyboardCaption = "On-Screen Keyboard";
inline constexpr const char* kNoKeyboardText =
    "No on-screen keyboard program is installed (onboard, florence or matchbox-keyboard).";

// "The on-screen keyboard onboard could not start: " + its reason.
inline constexpr const char* kKeyboardFailedText = "The on-screen keyboard %1 could not start: %2";

// Starts the installed keyboard program and watches it for as long as it runs, without holding
// up the window. When there is none, or its start fails, the user is told at once; when it ends
// with an error, however late (onboard without a session bus), the user is told then, with the
// last line of its error output: through `warn` when the program has its own message route, else
// in a warning box over the owner. True when the keyboard program was started (one that ends
// without an error has handed over to a keyboard already showing).
bool ShowOnScreenKeyboard(QWidget* owner, const std::function<void(const QString&)>& warn = {});

}  // namespace components
