/*
 * Clicks through the export form on a master database that holds one depth cell, with a real
 * logging service set up beside it. A temporary module writes the cell, a boat list supplies one
 * vessel, and lambdas in place of the dialogs and the file work record what happens. The cases
 * share one form and one service, so each first sets the service state and clears the records.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/service/DatabaseServerService.h"
#include "Common/service/uService.h"
#include "officedb/core/BoatList.h"
#include "officedb/core/QuaymasterCore.h"
#include "officedb/forms/Forms.h"
#include "support/LoggerServiceSetup.h"

namespace fs = std::filesystem;
using namespace quaymaster;

namespace {

// Turns the rows of the user tables whose names start with BATH into strings of table, pcode,
// depth and icount, so that two databases compare with ==. Sorting by pcode makes the result
// independent of the physical row order.
std::vector<std::string> Cells(const std::string& db) {
  benthora::fb::Attachment a;
  a.Open(db);
  benthora::fb::Transaction tr(a);
  benthora::fb::Query q(tr);
  std::vector<std::string> rows;
  for (const auto& t : a.UserTables()) {
    if (t.rfind("BATH", 0) != 0) continue;
    tr.Start();
    q.SetSQL("select pcode, depth, icount from " + t + " order by pcode");
    for (q.Execute(); !q.Eof(); q.Next())
      rows.push_back(t + ":" + q.AsString(0) + "," + q.AsString(1) + "," + q.AsString(2));
    q.Close();
    tr.Commit();
  }
  return rows;
}

}  // namespace

// A vessel database copied from the master with the real logging service under the supervisor:
// stopped for the copy, running afterwards, also when it was stopped before and after a failure.
TEST(VesselDatabaseExport, LoggingServiceStopsForTheCopyAndRunsAfter) {
  testsupport::LoggerServiceSetup svc(BRINEDBLOG3D_EXE);
  constexpr const char* kService = testsupport::LoggerServiceSetup::kService;
  {
    TB3DDataModule w;
    w.SetDatabaseName(svc.db);
    w.Connect();
    double x, y;
    Mercator::LatLongToEqualArea(5.5, 55.5, x, y);
    TPeanoDataBase c(9);
    std::string table;
    const int cell = c.GetBathCell(table, x, y);
    bool ok = false;
    w.WriteDepth(table, cell, 42, 3, 321, true, ok);
    ASSERT_TRUE(ok) << w.LastError();
  }
  const std::string code(32, 'K');
  boatlist::Save(svc.data + "/boatIDs.txt", {{"Morning Star", code, ""}});

  std::vector<QString> messages;
  TUserDialogs dialogs;
  dialogs.Message = [&](const QString& t, const QString&) { messages.push_back(t); };
  dialogs.Question = [](const QString&, const QString&) { return true; };
  TQuaymasterState state;
  ReadStartSettings(state, svc.dir.file("quaymaster"), dialogs);
  EXPECT_FALSE(state.inshore);
  // The program's module, on the master as the main window leaves it.
  uService::RegisterDatabaseServerService();
  TB3DDataModule dm;
  const int hook = uService::AddAttachmentReleaseHook([&dm] { dm.Disconnect(); });
  dm.SetDatabaseName(svc.db);
  dm.Connect();
  TBoatListModel vessels;
  TExportD exportD(dm, state, vessels, dialogs);
  // Minus one means the wrapped work was never entered; otherwise this is the service state read
  // just before the work runs.
  int during = -1;
  exportD.FileWork = [&](const std::string& db, const std::function<std::string()>& work) {
    return RunWithDatabaseFileWork(db, [&] {
      during = uService::GetServiceState(kService);
      return work();
    });
  };
  exportD.show();
  ASSERT_TRUE(exportD.rbnNew->isEnabled());
  const std::string target = svc.data + "/export/Bathymetry.fdb";

  struct Case {
    const char* what;
    bool runningBefore;
    // In the failing case the path leads through boatIDs.txt, which is a regular file, so nothing
    // can be created beneath it, whatever rights the test runs with.
    std::string targetEdit;
    bool copied;
  } cases[] = {
      {"running", true, target, true},
      {"stopped before", false, target, true},
      {"copy fails", true, svc.data + "/boatIDs.txt/Bathymetry.fdb", false},
  };
  for (const Case& c : cases) {
    if (c.runningBefore)
      ASSERT_EQ(uService::StartServiceByName(kService), platform::services::kRunning) << c.what;
    else if (svc.State() == platform::services::kRunning)
      ASSERT_EQ(uService::StopServiceByName(kService), platform::services::kStopped) << c.what;
    // A copy left by the case before would otherwise pass for the result of this one.
    if (fs::exists(target)) fs::remove(target);
    messages.clear();
    during = -1;
    QTest::mouseClick(exportD.rbnNew, Qt::LeftButton);
    exportD.edtExportDir->setText(QString::fromStdString(c.targetEdit));
    QTest::mouseClick(exportD.ExpOKBtn, Qt::LeftButton);
    EXPECT_EQ(during, platform::services::kStopped) << c.what;
    EXPECT_EQ(svc.State(), platform::services::kRunning) << c.what;
    ASSERT_EQ(messages.size(), 1u) << c.what;
    if (c.copied) {
      EXPECT_EQ(messages[0].toStdString(), "The file " + target + " can now be taken to the boat named: Morning Star");
      EXPECT_EQ(Cells(target), Cells(svc.db)) << c.what;
      // Two empty lists would also compare equal, so the one written cell has to be there.
      EXPECT_EQ(Cells(target).size(), 1u);
    } else {
      EXPECT_TRUE(messages[0].startsWith("Error copying file. ")) << messages[0].toStdString();
      EXPECT_FALSE(fs::exists(target));
    }
  }
  // Nothing but the copy in the export folder.
  std::vector<std::string> names;
  // The last case removes the earlier copy and makes none, so the folder must be empty by now.
  for (auto& e : fs::directory_iterator(svc.data + "/export")) names.push_back(e.path().filename().string());
  // The streamed names.front() is evaluated only when the check fails, that is, when there is a
  // first name.
  EXPECT_TRUE(names.empty()) << names.front();
  exportD.close();
  // The hook holds a reference to the local dm, so it has to go before dm does.
  uService::RemoveAttachmentReleaseHook(hook);
}
