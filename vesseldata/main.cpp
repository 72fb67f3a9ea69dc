// Gridwright, the vessel's exchange program: other plotters' soundings and the office's files
// into the vessel database, while the logging service keeps writing to it.
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Common/components/MessageBoxes.h"
#include "Common/database/DbSvcDM.h"
#include "Common/forms/ProgramSetUp.h"
#include "Common/forms/ProgressFrm.h"
#include "Common/programs/SuiteProgram.h"
#include "Common/service/DatabaseServerService.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/firebird/Firebird.h"
#include "platform/system/StopSignals.h"
#include "platform/winmsg/MessageWindow.h"
#include "platform/winmsg/WinMsg.h"
#include "vesseldata/forms/MainGW.h"
#include "vesseldata/forms/StartGW.h"

namespace {


bool HasArgument(int argc, char** argv, const char* arg) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], arg) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int stopSignals = platform::TakeStopSignals();
  QApplication app(argc, argv);
  forms::SetUpProgram(gridwright::kCaption);

  QSocketNotifier terminate(stopSignals, QSocketNotifier::Read);
  gridwright::TfrmMainGW* mainWindow = nullptr;
  bool quitRequested = false;  // also before the message loop runs
  QObject::connect(&terminate, &QSocketNotifier::activated, [&mainWindow, &quitRequested, stopSignals] {
    quitRequested = true;
    platform::DrainStopSignals(stopSignals);
    while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      modal->reject();
      QCoreApplication::processEvents();
      if (QApplication::activeModalWidget() == modal) break;
    }
    // A run in progress stops at its next record; what it read is written before the end.
    if (mainWindow) {
      mainWindow->Terminating = true;
      if (!mainWindow->Idle()) mainWindow->close();
    }
    QCoreApplication::quit();
  });

  // Gridwright works on the database only while the plotter is closed, unless told otherwise.
  if (!HasArgument(argc, argv, "/p") && uORV_Functions::FindWindowByText("TApplication", "Benthora")) {
    std::printf("Grid Wright: Please close Benthora before using GridWright.\n");
    std::fflush(stdout);
    boxes::Inform(nullptr, gridwright::kCaption, "Please close Benthora before using GridWright.");
    return 0;
  }

  // One Gridwright per user: a second start brings the first to the front and ends.
  int endStatus = 0;
  const auto presence = programs::TakeInstance(
      "gridwright", "Grid Wright", [] { programs::RaiseApplicationWindow(gridwright::kCaption); }, endStatus);
  if (!presence) return endStatus;

  uService::RegisterDatabaseServerService();
  if (uService::GetServiceState("FirebirdServerDefaultInstance") != 4)
    uService::StartServiceByName("FirebirdServerDefaultInstance");
  QApplication::setApplicationName(gridwright::kCaption);

  auto progress = std::make_unique<TProgressFrm>();
  progress->show();
  progress->ResetCounters(gridwright::kCaption);
  int rc = 0;
  {
    TB3DDataModule dm;
    dm.Progress = progress.get();
    progress->SetProgress(85);
    gridwright::TSettings settings;
    try {
      settings = gridwright::ReadSettings();
    } catch (const std::exception& e) {
      boxes::Error(nullptr, gridwright::kCaption, e.what());
      return 1;
    }
    gridwright::TfrmMainGW main(dm, settings, gridwright::TGWDialogs::Standard(nullptr));
    mainWindow = &main;
    dm.OnMessage = [&main](const std::string& text) {
      boxes::Inform(&main, gridwright::kCaption, QString::fromStdString(text));
    };
    progress->SetProgress(95);

    // The plotter and the other programs find Gridwright by its application window.
    winmsg::TMessageWindow window("TApplication", gridwright::kCaption, [&main](const winmsg::Message& m) {
      if (m.msg == winmsg::WM_BRINGTOFRONT) {
        main.showNormal();
        main.raise();
        main.activateWindow();
      } else if (m.msg == winmsg::WM_CLOSE) {
        main.close();
      }
    });

    auto splash = std::make_unique<gridwright::TfrmSplashGW>();
    splash->show();
    QCoreApplication::processEvents();
    if (!quitRequested) gridwright::CheckDatabaseAtStart(dm, *progress, settings);
    splash.reset();
    main.show();
    if (!quitRequested) rc = app.exec();
    mainWindow = nullptr;
    dm.Disconnect();
  }
  progress.reset();
  // The engine ends its work here, while the program is whole, not in the exit handlers.
  benthora::fb::Shutdown();
  return rc;
}
