#include "Common/forms/ProgramSetUp.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <clocale>

#include "Common/settings/uORV_Functions.h"
#include "platform/winmsg/WinMsg.h"

namespace forms {

void SetUpProgram(const QString& caption) {
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  uORV_Functions::InitPaths(QCoreApplication::applicationDirPath().toStdString());
  uORV_Functions::SetWindowFinder(
      [](const std::string& cls, const std::string& title) { return winmsg::FindWindow(cls, title); });
  uORV_Functions::SetMessageHandler([caption](const std::string& text) {
    QMessageBox::information(nullptr, caption, QString::fromStdString(text));
  });
}

}  // namespace forms
