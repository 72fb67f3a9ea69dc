#pragma once
// What every windowed office and vessel program sets up before its first window: "." as the
// decimal separator, the suite's folders, window lookup and message boxes for the shared units.

#include <QString>

namespace forms {

void SetUpProgram(const QString& caption);

}  // namespace forms
