// BenthoraNav, the globe navigator: shows the vessel on a globe and sends the place at the
// centre of the view to the plotter.
#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "Common/programs/SuiteProgram.h"
#include "Common/settings/uORV_Classes.h"
#include "navigator/core/NavLogic.h"
#include "navigator/ui/MainBN.h"
#include "platform/winmsg/MessageWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("BenthoraNav");

  // One navigator per user: a second start brings the first to the front and ends.
  int endStatus = 0;
  const auto presence = programs::TakeInstance(
      "benthoranav", "BenthoraNav", [] { programs::RaiseApplicationWindow(nav::kCaption); }, endStatus);
  if (!presence) return endStatus;

  // The navigator's messages keep going to the system log and stderr.
  const std::string programFolder = QCoreApplication::applicationDirPath().toStdString();
  programs::SetUpSuiteProgram(programFolder, nullptr);
  QApplication::setApplicationDisplayName(nav::kCaption);

  nav::TNavPaths paths;
  paths.ProgramFolder = programFolder;
  const std::string data = uORV_Classes::ConfigRecord.DataPath;
  paths.NavDataFolder = data + "/navdata";
  // The environment at the end goes to the data folder, named like the program.
  paths.EnvOutFile = data + "/" + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString() + ".ENV";

  int rc = 0;
  {
    nav::TfrmMainBN form(paths);
    form.setAttribute(Qt::WA_QuitOnClose, true);
    // The plotter finds the navigator as the application window "TApplication" titled
    // "Benthora Navigator" and ends it with WM_QUIT.
    // A quit may come while start-up still handles events, before the main loop runs.
    bool quitRequested = false;
    winmsg::TMessageWindow appWindow("TApplication", nav::kCaption, [&form, &quitRequested](const winmsg::Message& m) {
      if (m.msg == winmsg::WM_QUIT) {
        quitRequested = true;
        QCoreApplication::quit();
      } else if (m.msg == winmsg::WM_CLOSE) {
        form.close();
      } else if (m.msg == winmsg::WM_BRINGTOFRONT) {
        if (form.isMinimized()) form.showNormal();
        form.show();
        form.raise();
        form.activateWindow();
      }
    });
    form.show();
    if (!quitRequested) rc = QApplication::exec();
  }
  return rc;
}
