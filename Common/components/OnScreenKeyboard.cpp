#include "Common/components/OnScreenKeyboard.h"

#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cstring>
#include <filesystem>

#include "Common/components/MessageBoxes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/system/Process.h"

namespace components {

namespace {

// The last line that says something, of what the program wrote on its error output.
QString LastLine(const std::string& output) {
  const QStringList lines = QString::fromLocal8Bit(output.data(), static_cast<qsizetype>(output.size())).split('\n');
  for (auto it = lines.crbegin(); it != lines.crend(); ++it)
    if (!it->trimmed().isEmpty()) return it->trimmed();
  return {};
}

// What the user is told of a keyboard that ended, or empty when it ended without an error (it
// handed over to a keyboard already showing, or the user closed it).
QString EndText(const QString& name, const platform::WatchedStart& end) {
  QString reason;
  if (end.error != 0)
    reason = QString::fromLocal8Bit(std::strerror(end.error));
  else if (end.ended && end.exitCode != 0)
    reason = LastLine(end.errorOutput);
  else
    return {};
  if (reason.isEmpty())
    reason = end.exitCode < 0 ? QString("it was ended by a signal") : QString("it ended with exit code %1").arg(end.exitCode);
  return QString(kKeyboardFailedText).arg(name, reason);
}

void Tell(QWidget* owner, const std::function<void(const QString&)>& warn, const QString& text) {
  if (warn)
    warn(text);
  else
    boxes::Warn(owner, kNoKeyboardCaption, text);
}

// Waits, without blocking the window, for the keyboard's end as its watcher reports it. How long
// a keyboard takes to fail varies with the machine (seconds for a Python program's imports on a
// busy one), so nothing but its end decides.
class KeyboardWatch : public QObject {
 public:
  KeyboardWatch(int fd, QString name, QWidget* owner, std::function<void(const QString&)> warn)
      : QObject(QCoreApplication::instance()),
        fd_(fd),
        name_(std::move(name)),
        owner_(owner),
        hadOwner_(owner != nullptr),
        warn_(std::move(warn)),
        notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Ended(); });
  }
  ~KeyboardWatch() override {
    delete notifier_;
    ::close(fd_);
  }

 private:
  void Ended() {
    notifier_->setEnabled(false);
    const QString text = EndText(name_, platform::readWatchedEnd(fd_));
    deleteLater();
    if (text.isEmpty()) return;
    // The window that asked may have closed meanwhile: its route went with it, the box stands alone.
    if (hadOwner_ && !owner_)
      boxes::Warn(nullptr, kNoKeyboardCaption, text);
    else
      Tell(owner_, warn_, text);
  }
  int fd_;
  QString name_;
  QPointer<QWidget> owner_;
  bool hadOwner_;
  std::function<void(const QString&)> warn_;
  QSocketNotifier* notifier_;
};

}  // namespace

bool ShowOnScreenKeyboard(QWidget* owner, const std::function<void(const QString&)>& warn) {
  const std::string program = uORV_Functions::OnScreenKeyboardProgram();
  if (program.empty()) {
    Tell(owner, warn, kNoKeyboardText);
    return false;
  }
  const QString name = QString::fromStdString(std::filesystem::path(program).filename().string());
  const platform::WatchedProgram started = platform::startWatching({program});
  if (started.error != 0) {
    platform::WatchedStart failed;
    failed.error = started.error;
    Tell(owner, warn, EndText(name, failed));
    return false;
  }
  new KeyboardWatch(started.reportFd, name, owner, warn);
  return true;
}

}  // namespace components
