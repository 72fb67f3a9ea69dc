// End to end: files imported through Gridwright's window into the vessel database while the real
// logging service, under the suite's supervisor, samples a live fix and merges its own cells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <map>
#include <thread>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/AreaFile.h"
#include "Common/exchange/TripFile.h"
#include "Common/geo/Mercator.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"
#include "Common/service/DatabaseServerService.h"
#include "Common/settings/uORV_Classes.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/peano/PeanoCurve.h"
#include "platform/services/Services.h"
#include "support/LoggerSampling.h"
#include "support/LoggerServiceSetup.h"
#include "support/PeerProcess.h"
#include "vesseldata/core/TripExport.h"
#include "vesseldata/core/VesselDbFiles.h"
#include "vesseldata/forms/MainGW.h"

using namespace std::chrono_literals;
namespace fb = benthora::fb;

namespace {

constexpr int kCompany = 321;  // the service set-up's

// Western longitudes are shifted to the 0 to 360 range first, so -0.02 becomes 359.98. The 41 is
// the deep-sea level 9 plus 32.
std::uint64_t CellOf(double lat, double lon) {
  double x = 0, y = 0;
  Mercator::LatLongToEqualArea(lon < 0 ? lon + 360 : lon, lat, x, y);
  std::uint64_t code = 0;
  EXPECT_TRUE(peano::polar2pn(x, y, 41, code));
  return code;
}

// Deep-sea cells: code -> "depth:count".
std::map<std::uint64_t, std::string> DepthCells(const std::string& db) {
  std::map<std::uint64_t, std::string> out;
  fb::Attachment att;
  att.Open(db);
  fb::Transaction tr(att);
  tr.Start();
  for (const std::string& t : att.UserTables()) {
    // Cells are spread over many tables whose names are this prefix and a number, so the tables
    // are found by listing them.
    if (t.rfind("BATHY", 0) != 0) continue;
    fb::Query q(tr);
    q.SetSQL("SELECT PCODE, DEPTH, ICOUNT FROM " + t);
    TPeanoDataBase coder(9);
    for (q.Execute(); !q.Eof(); q.Next()) {
      const int pcode = static_cast<int>(q.AsInteger(0));
      // Stored depths are scrambled with the company number and the cell's own code, so both are
      // needed to get metres back.
      const int d = Tencrypt::UnscrambleDepth(static_cast<int>(q.AsInteger(1)), kCompany, pcode);
      // A row holds only part of the cell code. The digits after the five letters of the table
      // name supply the rest, and FullCode joins the two.
      out[coder.FullCode(pcode, static_cast<std::uint32_t>(std::stoul(t.substr(5))))] =
          std::to_string(d) + ":" + std::to_string(q.AsInteger(2));
    }
  }
  tr.Commit();
  return out;
}

// Rows come back in no fixed order and from several tables, so the pairs are sorted as text to
// allow a plain comparison. Cell codes are left out.
std::vector<std::string> RoughCells(const std::string& db) {
  std::vector<std::string> out;
  fb::Attachment att;
  att.Open(db);
  fb::Transaction tr(att);
  tr.Start();
  for (const std::string& t : att.UserTables()) {
    if (t.rfind("ROUGHD", 0) != 0) continue;
    fb::Query q(tr);
    q.SetSQL("SELECT ROUGH, HARD FROM " + t);
    for (q.Execute(); !q.Eof(); q.Next()) out.push_back(q.AsString(0) + "|" + q.AsString(1));
  }
  tr.Commit();
  std::sort(out.begin(), out.end());
  return out;
}

// Starts the real logging service over the set-up's database, without cleaning, and waits until
// it samples.
void StartSampling(testsupport::LoggerServiceSetup& svc) {
  // With forced writes off, Firebird leaves flushing to the operating system and commits do not
  // wait for the disk.
  fb::Services(svc.db).SetForcedWrites(false);
  testsupport::writeText(svc.dir.file("config"),
                         "[ALLUSERS]\nDataPath=" + svc.data + "\nDefaultDB=" + svc.db + "\n");
  // The configuration and this profile have to be in place before the paths are set up and the
  // service starts.
  platform::IniFile(svc.data + "/AllUsers.profile").update([](platform::IniDocument& d) {
    d.setValue("ALLUSERS", "CleaningLevel", "0");
  });
  uORV_Functions::InitPaths(svc.dir.path().string());
  // The mark is made before the service starts, so the beginning of sampling cannot slip past
  // unseen.
  testsupport::LoggerSamplingMark mark;
  // A failed ASSERT leaves only this helper. Callers wrap it in ASSERT_NO_FATAL_FAILURE so that
  // they stop as well.
  ASSERT_TRUE(mark.Made());
  ASSERT_EQ(uService::StartServiceByName(svc.kService), platform::services::kRunning);
  ASSERT_TRUE(mark.Began()) << "the service never began to sample";
  TShipData hub;
  std::int32_t order = 0;
  // The service must run at order 9, the level CellOf and the coders here use. At another order
  // its cells would have other codes and no lookup would find them.
  ASSERT_TRUE(hub.GetIntChannel(103, order));
  ASSERT_EQ(order, 9);
}

}  // namespace

TEST(GridwrightBesideLogger, FilesImportedWhileTheServiceWrites) {
  testsupport::ShmNamespace();
  testsupport::LoggerServiceSetup svc(BRINEDBLOG3D_EXE);
  ASSERT_NO_FATAL_FAILURE(StartSampling(svc));

  // The vessel moves through 14 cells at 20 m while the imports run.
  const double lon = -0.02;
  std::vector<double> lats;
  for (int i = 0; i < 14; ++i) lats.push_back(57.1 + i * 0.001);
  std::atomic<bool> fed{false};
  // Two fixes at each of 14 positions, 450 ms apart, keep the feed going for about 12.6 seconds.
  // The thread opens its own link to the shared data.
  std::thread feeder([&] {
    TShipData link;
    int second = 0;
    for (double lat : lats)
      for (int k = 0; k < 2; ++k) {
        link.SetFloatChannel(8, 20.0);
        link.WritePositionStatus(0);
        link.SetIntChannel(16, 0);
        link.WritePosition(lat, lon);
        link.SetDateOrTime(0, 13, 6, 2026);
        // Seconds run from 1 to 28, so each fix carries a new time and stays within the minute.
        link.SetDateOrTime(1, 6, 30, ++second);
        std::this_thread::sleep_for(450ms);
      }
    fed = true;
  });

  // Read after the service set-up, which wrote the configuration and set the paths these settings
  // come from.
  gridwright::TSettings settings = gridwright::ReadSettings();
  EXPECT_FALSE(settings.inshore);
  EXPECT_EQ(settings.company, kCompany);
  std::vector<QString> messages;
  gridwright::TGWDialogs d;
  // Messages are collected instead of shown, because a real message box would wait for a user and
  // block the test.
  d.Message = [&](gridwright::TGWDialogs::Icon, const QString& t, const QString&) { messages.push_back(t); };
  // No backup here: the logging service keeps writing throughout.
  d.Question = [](const QString& t, const QString&) { return t != gridwright::kBackupQuestion; };
  d.Beep = [] {};
  TB3DDataModule dm;
  dm.SetDatabaseName(svc.db);
  dm.Connect();
  ASSERT_TRUE(dm.WriteExportPassword(""));  // no reminder at start
  dm.Disconnect();
  // Held by pointer so that the window can be destroyed before the database is examined.
  auto window = std::make_unique<gridwright::TfrmMainGW>(dm, settings, d);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  int barSeen = 0;
  QTimer poll;
  // The timer fires only when the event loop runs. A value above zero therefore shows both that
  // the bar moved and that the import let events through while working.
  QObject::connect(&poll, &QTimer::timeout, [&] { barSeen = std::max(barSeen, window->ProgressBar1->value()); });
  poll.start(10);
  // Writes the text file, chooses its type, enters the path and clicks. The import runs inside the
  // click, so the summary can be read as soon as it returns.
  auto run = [&](QRadioButton* type, const std::string& name, const std::string& text) {
    const std::string file = svc.data + "/import/" + name;
    testsupport::writeText(file, text);
    type->click();
    window->edtImportFile->setText(QString::fromStdString(file));
    QTest::mouseClick(window->btnImport, Qt::LeftButton);
    return window->LastSummary();
  };

  // XYZ: 2000 cells of ten points each, 10 and 11 m alternately (mean 10.5, stored 10).
  std::string xyz;
  // Integer division keeps the longitude for ten lines, then moves it by 0.001 degrees, from
  // 174.250 to 176.249. Cutting to nine characters leaves five decimals.
  for (int i = 0; i < 20000; ++i)
    xyz += std::to_string(174.25 + (i / 10) * 0.001).substr(0, 9) + " -41.5 " + (i % 2 ? "11" : "10") + "\n";
  QString summary = run(window->rbnXYZ, "survey.xyz", xyz);
  EXPECT_TRUE(summary.contains("\n.Records Read: 20000\n")) << summary.toStdString();
  EXPECT_TRUE(summary.contains("#Depth Points: 2000\n")) << summary.toStdString();
  EXPECT_GT(barSeen, 0);

  // C-Plot: two points in one cell.
  summary = run(window->radCPlot, "track.txt", "track 1 a b D\n174.30.0000E 42.00.0000S 12.5\n174.30.0000E 42.00.0000S 13.5\n");
  EXPECT_TRUE(summary.contains("#Depth Points: 1\n")) << summary.toStdString();

  // An office-made data-sharing file: two depth cells and one classification cell.
  {
    areafile::Header h;
    h.vesselCode = areafile::AllVesselsCode();
    // Company 77 is not this vessel's 321. A data-sharing file is accepted all the same.
    h.companyCode = areafile::CompanyCodeText(77);
    // The mode has to agree with the deep-sea database and with the level 9 codes that CellOf
    // makes.
    h.mode = areafile::kModeDeepSea;
    h.origin = areafile::kOriginAllVessels;
    h.type = areafile::kTypeDataSharing;
    areafile::Writer w(svc.data + "/import/shared.bd", h);
    w.BeginDepthSection();
    // The count of 5 is not carried into the database: the cell is merged as a single point and
    // read back as 40:1.
    w.Add({static_cast<std::int64_t>(CellOf(-41.6, 174.25)), 40.0f, 5});
    w.Add({static_cast<std::int64_t>(CellOf(-41.6, 174.26)), 41.0f, 5});
    w.BeginRoughSection();
    // In this section the depth field carries the roughness and the count field the hardness,
    // giving 500|600 in the database.
    w.Add({static_cast<std::int64_t>(CellOf(-41.6, 174.25)), 500.0f, 600});
    w.Commit();
  }
  // The run helper would overwrite the prepared file with text, so these steps are done by hand.
  window->rbnBDImport->click();
  window->edtImportFile->setText(QString::fromStdString(svc.data + "/import/shared.bd"));
  QTest::mouseClick(window->btnImport, Qt::LeftButton);
  summary = window->LastSummary();
  EXPECT_TRUE(summary.contains("#Depth Points: 2\n..#Hard Points: 1\n#Rough Points: 1\n")) << summary.toStdString();

  // Roxmap: depth below the transducer and both readings.
  summary = run(window->rbnRough, "database.txt", "1 -41.7 174.25 -8 0.5 0.64\n");
  EXPECT_TRUE(summary.contains("#Depth Points: 1\n..#Hard Points: 1\n#Rough Points: 1\n")) << summary.toStdString();
  // The timer's function reads the window through the pointer, so it has to stop before the window
  // is reset.
  poll.stop();
  window.reset();
  dm.Disconnect();

  // All 14 positions must have been fed before the service is told to stop, or the end of the
  // track could be missing.
  feeder.join();
  ASSERT_TRUE(fed);
  // The service writes what it still holds when it stops.
  int state = uService::StopServiceByName(svc.kService);
  // Stopping takes time because the held cells are written first. The loop allows up to 300 waits
  // of 100 ms, about 30 seconds.
  for (int i = 0; i < 300 && state == platform::services::kStopPending; ++i) {
    std::this_thread::sleep_for(100ms);
    state = uService::GetServiceState(svc.kService);
  }
  ASSERT_EQ(state, platform::services::kStopped);

  const auto cells = DepthCells(svc.db);
  // The logger's cells, whole: every cell it wrote along the track holds its 20 m. (It may pass
  // over the first fix of a run, so not every one of the 14 need be there.)
  std::size_t logged = 0;
  for (double lat : lats) {
    const auto c = cells.find(CellOf(lat, lon));
    if (c == cells.end()) continue;
    ++logged;
    // Only the depth before the colon is compared, since the count depends on how often the
    // service sampled within the cell.
    EXPECT_EQ(c->second.substr(0, c->second.find(':')), "20") << lat;
  }
  EXPECT_GE(logged, 12u);
  // Five soundings of 10 and five of 11 have the mean 10.5, which rounds half to even to 10, with
  // a count of 10.
  EXPECT_EQ(cells.at(CellOf(-41.5, 174.25)), "10:10");
  EXPECT_EQ(cells.at(CellOf(-42.0, 174.5)), "13:2");
  EXPECT_EQ(cells.at(CellOf(-41.6, 174.25)), "40:1");
  EXPECT_EQ(cells.at(CellOf(-41.6, 174.26)), "41:1");
  EXPECT_EQ(cells.at(CellOf(-41.7, 174.25)), "8:1");
  // The logged cells plus 2000 from XYZ, 1 from C-Plot, 2 from the shared file and 1 from Roxmap.
  // A lost or stray cell on either side breaks the sum.
  EXPECT_EQ(cells.size(), logged + 2000 + 1 + 2 + 1);
  EXPECT_EQ(RoughCells(svc.db), (std::vector<std::string>{"500|600", "611|1000"}));
  // Four imports ran, with one message for each.
  EXPECT_TRUE(messages.size() == 4u) << messages.size();
  EXPECT_EQ(fb::Services(svc.db).Validate(), "");
  testsupport::RemoveShmObjects();
}

// The backup and the replacement with the logging service running: it is stopped for the copy
// and runs again afterwards, also when a step fails; the replaced database validates and holds
// the marks the option promises.
TEST(GridwrightBesideLogger, BackupAndReplacementStopTheServiceForTheCopy) {
  using namespace platform::services;
  testsupport::ShmNamespace();
  testsupport::LoggerServiceSetup svc(BRINEDBLOG3D_EXE);
  fb::Services(svc.db).SetForcedWrites(false);
  uService::RegisterDatabaseServerService();
  ASSERT_EQ(uService::StartServiceByName(svc.kService), kRunning);
  gridwright::TSettings s;
  s.databasePath = svc.db;
  s.dataFolder = svc.data;
  s.company = kCompany;
  // Holds the logging service's state at each run of the file work. Its length also tells how
  // often that work was done, so one kStopped entry means a single copy with the service down.
  std::vector<int> during;
  const gridwright::FileWorkFn standard = gridwright::StandardFileWork();
  const gridwright::FileWorkFn observed = [&](const std::string& db, const std::function<void()>& work,
                                              std::string& why) {
    // The standard file work still does the stopping and starting. Only the inner step is wrapped,
    // so the state is noted at the moment the copy begins.
    return standard(db, [&] {
      during.push_back(svc.State());
      work();
    }, why);
  };
  struct Host : gridwright::IExportHost {
    std::vector<std::string> shown;
    void Show(const std::string& t, const std::string&) override { shown.push_back(t); }
  };
  // An ASSERT needs a function returning void and leaves only this lambda when it fails.
  auto mark = [](TB3DDataModule& m, double lat, const std::string& desc) {
    TMarkRecord r;
    r.MLType = 1;
    r.Lat = lat;
    r.Lon = 174.0;
    r.Desc = desc;
    r.GroupKey = 1;
    r.Date = 45000.5;
    ASSERT_GT(m.InsertMarkLine(r), 0);
  };
  // Opens its own attachment each time, so it sees whichever database file is in place at that
  // moment. Sorting by description makes the result comparable.
  auto marks = [&] {
    std::vector<std::string> out;
    fb::Attachment att;
    att.Open(svc.db);
    fb::Transaction tr(att);
    fb::Query q(tr);
    tr.Start();
    q.SetSQL("select mldesc from MARKLINE order by mldesc");
    for (q.Execute(); !q.Eof(); q.Next()) out.push_back(q.AsString(0));
    tr.Commit();
    return out;
  };
  TB3DDataModule dm;
  dm.SetDatabaseName(svc.db);
  dm.Connect();
  mark(dm, -42.0, "vessel");

  // Backup: made while the service is stopped; a second one replaces it.
  for (int i = 0; i < 2; ++i) {
    Host host;
    // Cleared for each round, so that a single entry is expected again the second time.
    during.clear();
    EXPECT_TRUE(gridwright::BackupDatabase(s, dm, host, observed)) << (host.shown.empty() ? "" : host.shown[0]);
    EXPECT_EQ(during, (std::vector<int>{kStopped}));
    EXPECT_EQ(svc.State(), kRunning);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(svc.data + "/backups/bathymetry.fdb"));
  EXPECT_EQ(fb::Services(svc.data + "/backups/bathymetry.fdb").Validate(), "");

  // A copy that fails (no room for the backups folder): reported, the service runs again.
  std::filesystem::rename(svc.data + "/backups", svc.data + "/backups.old");
  testsupport::writeText(svc.data + "/backups", "in the way");
  {
    Host host;
    during.clear();
    EXPECT_FALSE(gridwright::BackupDatabase(s, dm, host, observed));
    EXPECT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(svc.State(), kRunning);
  }

  // Replacement, merging the vessel's marks into the office's database.
  const std::string office = svc.data + "/import/Bathymetry.fdb";
  std::filesystem::create_directories(svc.data + "/import");
  TB3DDataModule::CreateDatabase(office);
  {
    // A separate module marks the office's database and disconnects before that file becomes the
    // source of the replacement.
    TB3DDataModule m;
    m.SetDatabaseName(office);
    m.Connect();
    mark(m, -41.0, "office");
    m.Disconnect();
  }
  gridwright::ReplaceRequest r;
  r.source = office;
  r.option = gridwright::MarksOption::Merge;
  {
    Host host;
    during.clear();
    EXPECT_TRUE(gridwright::ReplaceDatabase(r, s, dm, host, observed)) << host.shown.front();
    EXPECT_EQ(during, (std::vector<int>{kStopped}));
    EXPECT_EQ(svc.State(), kRunning);
    EXPECT_EQ(host.shown.back(), gridwright::kReplaced);
  }
  dm.Disconnect();
  // With the merge option, the office's mark comes with the new file and the vessel's mark is
  // carried over from the old one.
  EXPECT_EQ(marks(), (std::vector<std::string>{"office", "vessel"}));
  EXPECT_EQ(fb::Services(svc.db).Validate(), "");

  // A file that is no database: refused after the copy, the database in use stays, the service runs.
  testsupport::writeText(svc.data + "/import/junk.fdb", std::string(100000, 'j'));
  r.source = svc.data + "/import/junk.fdb";
  {
    Host host;
    EXPECT_FALSE(gridwright::ReplaceDatabase(r, s, dm, host, observed));
    EXPECT_EQ(svc.State(), kRunning);
  }
  dm.Disconnect();
  // The same two marks as before the attempt show that the earlier database is still the one in
  // use.
  EXPECT_EQ(marks(), (std::vector<std::string>{"office", "vessel"}));
  testsupport::RemoveShmObjects();
}

namespace {

// The trip reader's direct cell writes into a deep-sea database.
struct ModuleSink : exchange::IPointSink {
  TB3DDataModule& dm;
  TPeanoDataBase& coder;
  ModuleSink(TB3DDataModule& m, TPeanoDataBase& c) : dm(m), coder(c) {}
  void StartNewDepthCell() override {}
  void AddDepthPoint(double, double, float) override {}
  void FinishDepth() override {}
  void WriteDepthPoint(std::int32_t cell, std::int32_t count, float depth) override {
    // A scale of 1 keeps whole metres, as a deep-sea database does. A depth that cannot be stored
    // gives no value, and the cell is passed over.
    const auto stored = exchange::StoredDepth(depth, 1);
    if (!stored) return;
    bool ok = false;
    // The table comes from the coder's current state, so the reader must be given this same coder.
    // The scramble key uses the company that DepthCells later unscrambles with.
    dm.WriteDepth(coder.DepthTable(), cell, *stored, count, Tencrypt::ScrambleKey(kCompany), false, ok);
    EXPECT_TRUE(ok) << dm.LastError();
  }
};

struct SilentHost : exchange::IImportHost {
  std::vector<std::string> shown;
  void Show(Kind, const std::string& t) override { shown.push_back(t); }
};

}  // namespace

// A day's log written by the real logging service, exported through the window with validation,
// read back by the shared trip reader into a second database: the same cells and depths.
TEST(GridwrightBesideLogger, ADaysLogExportedAndReadBackIntoASecondDatabase) {
  testsupport::ShmNamespace();
  testsupport::LoggerServiceSetup svc(BRINEDBLOG3D_EXE);
  ASSERT_NO_FATAL_FAILURE(StartSampling(svc));
  {
    TShipData link;
    int second = 0;
    for (int i = 0; i < 6; ++i)
      for (int k = 0; k < 2; ++k) {
        // Each of the six positions has its own depth, 25 to 30 m, so a depth that ended up in the
        // wrong cell would show in the comparison.
        link.SetFloatChannel(8, 25.0f + static_cast<float>(i));
        link.WritePositionStatus(0);
        link.SetIntChannel(16, 0);
        link.WritePosition(57.1 + i * 0.001, -0.02);
        link.SetDateOrTime(0, 13, 6, 2026);
        link.SetDateOrTime(1, 6, 30, ++second);
        std::this_thread::sleep_for(450ms);
      }
  }
  // The service writes what it holds and closes its log when it stops.
  int state = uService::StopServiceByName(svc.kService);
  for (int i = 0; i < 300 && state == platform::services::kStopPending; ++i) {
    std::this_thread::sleep_for(100ms);
    state = uService::GetServiceState(svc.kService);
  }
  ASSERT_EQ(state, platform::services::kStopped);
  const auto logged = DepthCells(svc.db);
  // Some positions may go unlogged, so four of the six are enough. The later comparison uses what
  // was really logged.
  ASSERT_GE(logged.size(), 4u);

  gridwright::TSettings settings = gridwright::ReadSettings();
  std::vector<QString> messages;
  gridwright::TGWDialogs d;
  d.Message = [&](gridwright::TGWDialogs::Icon, const QString& t, const QString&) { messages.push_back(t); };
  d.Question = [](const QString& t, const QString&) { return t != gridwright::kBackupQuestion; };
  d.Beep = [] {};
  TB3DDataModule dm;
  dm.SetDatabaseName(svc.db);
  dm.Connect();
  ASSERT_TRUE(dm.WriteExportPassword(""));
  dm.Disconnect();
  // Declared outside the block because the exported file is read after the window is gone.
  std::string gw;
  {
    gridwright::TfrmMainGW window(dm, settings, d);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The same button serves import and export, and the page in front decides which, so the export
    // page is chosen before the click.
    window.pgSelect->setCurrentWidget(window.tabQMExport);
    ASSERT_GE(window.chkLTripLogs->count(), 1);
    ASSERT_TRUE(window.chkValidate->isChecked());
    int barSeen = 0;
    // Listening to the bar's own signal catches each change of value, without a timer.
    QObject::connect(window.ProgressBar1, &QProgressBar::valueChanged, [&](int v) { barSeen = std::max(barSeen, v); });
    QTest::mouseClick(window.btnImport, Qt::LeftButton);
    // After the export the edit field holds the path of the written file, which is read back
    // below.
    gw = window.edtImportFile->text().toStdString();
    EXPECT_EQ(window.lblMessage->text(), "Export complete.");
    EXPECT_TRUE(window.LastSummary().startsWith("Export Summary: \n#Depth Points: ")) << window.LastSummary().toStdString();
    EXPECT_TRUE(window.LastSummary().endsWith(gridwright::kLogsMoved));
    EXPECT_GT(barSeen, 0);
    EXPECT_EQ(messages.size(), 1u);  // the summary alone
  }
  ASSERT_TRUE(std::filesystem::is_regular_file(gw));

  const std::string second = svc.data + "/second.fdb";
  TB3DDataModule::CreateDatabase(second);
  TB3DDataModule m2;
  m2.SetDatabaseName(second);
  m2.Connect();
  TPeanoDataBase coder(9);
  ModuleSink sink(m2, coder);
  SilentHost host;
  exchange::ImportCounters counters;
  tripfile::TripRules rules;
  // The run level must equal the coder's 9, since the cells are written to the second database
  // without being converted.
  rules.runLevel = 9;
  rules.ownCompany = kCompany;
  ASSERT_TRUE(tripfile::ImportTripFiles(gw, "", rules, coder, sink, host, counters));
  // The writes have to be committed before the module disconnects, as DepthCells reads through
  // another attachment and sees committed rows only.
  m2.CommitUpdates();
  m2.Disconnect();
  // Counts are cut off before the comparison. The maps must still agree in every cell code and
  // depth, so a missing or extra cell fails as well.
  auto depths = [](const std::map<std::uint64_t, std::string>& cells) {
    std::map<std::uint64_t, std::string> out;
    for (const auto& [code, v] : cells) out[code] = v.substr(0, v.find(':'));
    return out;
  };
  EXPECT_EQ(depths(DepthCells(second)), depths(logged));
  testsupport::RemoveShmObjects();
}
