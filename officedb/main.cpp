// Quaymaster, the office program: the company's master sounding database and the exchange with
// the fleet (vessel databases, area files, XYZ text).
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <unistd.h>

#include "Common/database/DbSvcDM.h"
#include "Common/forms/ProgramSetUp.h"
#include "Common/forms/ProgressFrm.h"
#include "Common/programs/SuiteProgram.h"
#include "platform/firebird/Firebird.h"
#include "platform/system/StopSignals.h"
#include "Common/service/DatabaseServerService.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "officedb/core/QuaymasterCore.h"
#include "officedb/forms/Forms.h"
#include "officedb/forms/ImportForms.h"
#include "platform/winmsg/MessageWindow.h"
#include "platform/winmsg/WinMsg.h"

int main(int argc, char** argv) {
  const int stopSignals = platform::TakeStopSignals();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quay Master");

  // One Quaymaster per user: a second start brings the first to the front and ends.
  int endStatus = 0;
  const auto presence = programs::TakeInstance(
      "quaymaster", "Quay Master", [] { programs::RaiseApplicationWindow(quaymaster::kCaption); }, endStatus);
  if (!presence) return endStatus;

  forms::SetUpProgram(quaymaster::kCaption);

  // SIGTERM and SIGINT close the program as its Exit does. Open dialogs are cancelled first, also
  // those that a cancelled one leads to (the start's password questions), until the program's
  // own loop ends.
  QSocketNotifier terminate(stopSignals, QSocketNotifier::Read);
  QTimer ending;
  ending.setInterval(20);
  QObject::connect(&ending, &QTimer::timeout, [] {
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
    QCoreApplication::quit();
  });
  QObject::connect(&terminate, &QSocketNotifier::activated, [&ending, stopSignals] {
    platform::DrainStopSignals(stopSignals);
    ending.start();
    QCoreApplication::quit();
  });

  auto progress = std::make_unique<TProgressFrm>();
  int rc = 0;
  {
    TB3DDataModule dm;
    auto splash = std::make_unique<quaymaster::TdlgSplash>();
    progress->hide();
    splash->show();
    QCoreApplication::processEvents();

    uService::RegisterDatabaseServerService();
    const int releaseHook = uService::AddAttachmentReleaseHook([&dm] { dm.Disconnect(); });
    uORV_Functions::SetDatabaseServerRunning(true);

    quaymaster::TUserDialogs dialogs = quaymaster::TUserDialogs::Standard(nullptr);
    quaymaster::TQuaymasterState state;
    quaymaster::ReadStartSettings(state, QCoreApplication::applicationFilePath().toStdString(), dialogs);

    quaymaster::TBoatListModel vessels;
    quaymaster::TfrmMain main(dm, *progress, state, dialogs);
    dialogs = quaymaster::TUserDialogs::Standard(&main);
    // The module's own messages (marks-and-lines files, schema steps) reach the user in a box.
    dm.OnMessage = [&dialogs](const std::string& text) { dialogs.Message(QString::fromStdString(text), ""); };
    quaymaster::TEditboatFrm editBoat(vessels, dialogs, &main);
    quaymaster::TBoatdb boats(vessels, editBoat, state, &main);
    quaymaster::TExportD exportD(dm, state, vessels, dialogs, &main);
    quaymaster::TfrmImport import(dm, state, dialogs, &main);
    quaymaster::TfrmPartners partners(state, dialogs, &main);
    quaymaster::TfrmPassword password(dialogs, &main);
    main.SetWindows(&boats, &exportD);
    main.SetExchangeWindows(&import, &partners, &password);
    exportD.FileWork = quaymaster::RunWithDatabaseFileWork;
    exportD.AskExportPassword = [&main] { return main.AskExportPassword(); };
    import.FileWork = quaymaster::RunWithDatabaseFileWork;
    main.InUse = quaymaster::DatabaseInUse;

    // Other programs find Quaymaster by its application window; a second start raises it.
    winmsg::TMessageWindow window("TApplication", quaymaster::kCaption, [&main](const winmsg::Message& m) {
      if (m.msg == winmsg::WM_BRINGTOFRONT) {
        main.showNormal();
        main.raise();
        main.activateWindow();
      } else if (m.msg == winmsg::WM_CLOSE) {
        main.close();
      }
    });

    splash.reset();
    main.show();
    rc = app.exec();
    dm.OnMessage = nullptr;  // the boxes' owner goes first
    uService::RemoveAttachmentReleaseHook(releaseHook);
    dm.Disconnect();
  }
  progress.reset();
  // The engine ends its work here, while the program is whole, not in the exit handlers.
  benthora::fb::Shutdown();
  return rc;
}
