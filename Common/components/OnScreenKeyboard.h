#pragma once
// The on-screen keyboard every program's "On-Screen Keyboard" command starts.
#include <QString>
#include <functional>

class QWidget;

namespace components {

inline constexpr const char* kNoKeyboardCaption = "On-Screen Keyboard";
inline constexpr const char* kNoKeyboardText =
    "No on-screen keyboard program is installed (onboard, florence or matchbox-keyboard).";

// Starts the installed keyboard program; when there is none, says so: through `warn` when the
// program has its own message route, else in a warning box over the owner. True when a keyboard
// was started.
bool ShowOnScreenKeyboard(QWidget* owner, const std::function<void(const QString&)>& warn = {});

}  // namespace components
