// BenthoraNav, the globe navigator: shows the vessel on a globe and sends the place at the
// centre of the view to the plotter.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <clocale>
#include <cstdio>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "navigator/core/NavLogic.h"
#include "navigator/ui/MainBN.h"
#include "platform/winmsg/MessageWindow.h"
#include "platform/winmsg/WinMsg.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("BenthoraNav");

  // One navigator per user: a second start brings the first to the front and ends.
  std::unique_ptr<winmsg::TProgramPresence> presence;
  try {
    presence = winmsg::TProgramPresence::TryAcquire("benthoranav");
  } catch (const winmsg::WinMsgError& e) {
    std::fprintf(stderr, "BenthoraNav: %s\n", e.what());
    return 1;
  }
  if (!presence) {
    if (auto w = winmsg::FindWindow("TApplication", nav::kCaption))
      winmsg::PostMessage(w, winmsg::WM_BRINGTOFRONT, 0, 0);
    return 0;
  }

  std::setlocale(LC_NUMERIC, "C");
  const std::string programFolder = QCoreApplication::applicationDirPath().toStdString();
  uORV_Functions::InitPaths(programFolder);
  uORV_Functions::SetWindowFinder(
      [](const std::string& cls, const std::string& caption) { return winmsg::FindWindow(cls, caption); });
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
