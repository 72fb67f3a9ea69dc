#pragma once
// What every windowed office and vessel program sets up before its first window: "." as the
// decimal separator, the suite's folders, window lookup and message boxes for the shared units.

#include <QString>
#include <functional>
#include <string>

namespace forms {

void SetUpProgram(const QString& caption);

// The shared units' messages as information boxes with this caption.
std::function<void(const std::string&)> MessageBoxes(const QString& caption);

}  // namespace forms
