/*
 * Prepares a windowed program before its first window. The QCoreApplication must already exist,
 * because its executable's folder is passed to the suite's set-up along with a callback that shows
 * messages as boxes.
 */
#include "Common/forms/ProgramSetUp.h"

#include <QCoreApplication>
#include <QLocale>

#include "Common/components/MessageBoxes.h"
#include "Common/programs/SuiteProgram.h"

namespace forms {

void SetUpProgram(const QString& caption) {
  programs::SetUpSuiteProgram(QCoreApplication::applicationDirPath().toStdString(), MessageBoxes(caption));
  QLocale::setDefault(QLocale::c());
}

std::function<void(const std::string&)> MessageBoxes(const QString& caption) {
  return [caption](const std::string& text) {
    boxes::Inform(nullptr, caption, QString::fromStdString(text));
  };
}

}  // namespace forms
