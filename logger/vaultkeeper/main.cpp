// Vault Keeper: the database maintenance wizard. No argument: backup; "/r": restore; "/v":
// validate. Unlike the suite's other programs it does not refuse a second instance of itself.
#include <QApplication>

#include "Common/forms/ProgramSetUp.h"
#include "Common/service/DatabaseServerService.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "logger/vaultkeeper/forms/VKeeper.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vault Keeper");
    forms::SetUpProgram("Benthora Vault Keeper");
    uService::RegisterDatabaseServerService();

    using namespace uORV_Functions;
    const bool useTcp = VarToBool(ReadAllUsersValue("UseTCP", "b", false));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    TfrmMain frmMain(arguments, uORV_Classes::ConfigRecord.DefaultDB, uORV_Classes::ConfigRecord.DataPath, useTcp);
    frmMain.show();
    return app.exec();
}
