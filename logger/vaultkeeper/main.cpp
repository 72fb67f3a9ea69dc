// Vault Keeper: the database maintenance wizard. No argument: backup; "/r": restore; "/v":
// validate. Unlike the suite's other programs it does not refuse a second instance of itself.
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include "Common/forms/ProgramSetUp.h"
#include "Common/service/DatabaseServerService.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "logger/vaultkeeper/forms/VKeeper.h"
#include "platform/firebird/Firebird.h"
#include "platform/system/StopSignals.h"

int main(int argc, char** argv) {
    // Taken before the database engine starts its threads and puts in handlers of its own, which
    // would otherwise take the signals after the first database job and leave the window open.
    const int stopSignals = platform::TakeStopSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vault Keeper");
    forms::SetUpProgram("Benthora Vault Keeper");
    uService::RegisterDatabaseServerService();

    using namespace uORV_Functions;
    const bool useTcp = VarToBool(ReadAllUsersValue("UseTCP", "b", false));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    int rc = 0;
    {
        TfrmMain frmMain(arguments, uORV_Classes::ConfigRecord.DefaultDB, uORV_Classes::ConfigRecord.DataPath, useTcp);

        // SIGTERM and SIGINT end the wizard: a validation is abandoned (it writes nothing), any
        // other job runs to its end so that nothing is left half done, open boxes are cancelled.
        QSocketNotifier terminate(stopSignals, QSocketNotifier::Read);
        QTimer ending;
        ending.setInterval(20);
        QObject::connect(&ending, &QTimer::timeout, [&frmMain] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
            if (!frmMain.Running()) QCoreApplication::quit();
        });
        QObject::connect(&terminate, &QSocketNotifier::activated, [&ending, &frmMain, stopSignals] {
            platform::DrainStopSignals(stopSignals);
            frmMain.Work().Cancel();
            ending.start();
        });

        frmMain.show();
        rc = app.exec();
    }
    // The engine ends its work here, while the program is whole, not in the exit handlers.
    benthora::fb::Shutdown();
    return rc;
}
