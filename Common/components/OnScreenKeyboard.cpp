#include "Common/components/OnScreenKeyboard.h"

#include <QApplication>
#include <QMessageBox>
#include <cstring>
#include <filesystem>

#include "Common/settings/uORV_Functions.h"
#include "platform/system/Process.h"

namespace components {

namespace {

// Long enough for a keyboard that cannot start to end (a Python program's imports), short
// enough to wait for under the hourglass.
constexpr int kWatchMs = 1500;

// The last line that says something, of what the program wrote on its error output.
QString LastLine(const std::string& output) {
  const QStringList lines = QString::fromLocal8Bit(output.data(), static_cast<qsizetype>(output.size())).split('\n');
  for (auto it = lines.crbegin(); it != lines.crend(); ++it)
    if (!it->trimmed().isEmpty()) return it->trimmed();
  return {};
}

// Empty when the keyboard runs, else what the user is told.
QString StartKeyboard() {
  const std::string program = uORV_Functions::OnScreenKeyboardProgram();
  if (program.empty()) return kNoKeyboardText;
  const QString name = QString::fromStdString(std::filesystem::path(program).filename().string());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const platform::WatchedStart s = platform::startWatched({program}, kWatchMs);
  QApplication::restoreOverrideCursor();
  QString reason;
  if (s.error != 0)
    reason = QString::fromLocal8Bit(std::strerror(s.error));
  else if (s.ended && s.exitCode != 0)
    reason = LastLine(s.errorOutput);
  else
    return {};
  if (reason.isEmpty())
    reason = s.exitCode < 0 ? QString("it was ended by a signal") : QString("it ended with exit code %1").arg(s.exitCode);
  return QString(kKeyboardFailedText).arg(name, reason);
}

}  // namespace

bool ShowOnScreenKeyboard(QWidget* owner, const std::function<void(const QString&)>& warn) {
  const QString problem = StartKeyboard();
  if (problem.isEmpty()) return true;
  if (warn)
    warn(problem);
  else
    QMessageBox::warning(owner, kNoKeyboardCaption, problem);
  return false;
}

}  // namespace components
