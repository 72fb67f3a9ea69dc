// The main window with the rest of the suite running for real: the hub and the logging service
// (under the supervisor) switch the lights, "Record Data" and the suite-wide logging word, the
// logging service's mode question and restart marker, the backup reminder, the navigator's
// go-to, and an outside chart plotter registered as "Seaplot Pro".
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QCursor>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenuBar>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <signal.h>

#include <sstream>

#include "Common/components/ORVLED.h"
#include "Common/service/DatabaseServerService.h"
#include "Common/service/uService.h"
#include "platform/services/Services.h"
#include "platform/winmsg/WinMsg.h"
#include "plotter/chart/MapView.h"
#include "plotter/mainwindow/View3DLinks.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "HubWindowFixture.h"
#include "support/HelpPages.h"


namespace {

using namespace platform::services;

class Links : public HubWindowFixture {
protected:
  void SetUp() override {
    HubWindowFixture::SetUp();
    hubStopSignal = SIGTERM;
    std::filesystem::create_directories(root + "/services");
    std::ofstream(root + "/services/BrineDBSvc3D.ini")
        << "[Service]\nProgram=" << BRINEDBLOG3D_EXE << "\nArguments=--service\n";
    ::setenv("BENTHORA3D_SERVICES", (root + "/services").c_str(), 1);
    ::setenv("BENTHORA3D_RUNDIR", (root + "/run").c_str(), 1);
    uService::SetPollInterval(200);
    uService::RegisterServiceBackend("BrineDBSvc3D", std::make_shared<SupervisorBackend>());
    uService::RegisterDatabaseServerService();
  }
  void TearDown() override {
    window.reset();
    if (uService::GetServiceState("BrineDBSvc3D") == kRunning) uService::StopServiceByName("BrineDBSvc3D");
    if (const pid_t p = servicePid(); p > 0 && ::kill(p, 0) == 0) ::kill(p, SIGKILL);
    StopHub();
    uService::RegisterServiceBackend("BrineDBSvc3D", nullptr);
    uService::SetPollInterval(1000);
    ::unsetenv("BENTHORA3D_SERVICES");
    ::unsetenv("BENTHORA3D_RUNDIR");
    HubWindowFixture::TearDown();
  }
  // The outside plotter's blocks, made here, with a magenta line across the view and a cyan plot
  // just north of the boat (within the sky camera's view of it); `changed` raises their flags.
  struct OutsideObjects {
    livedata::TPlotterLinesBlock* lines = nullptr;
    livedata::TPlotterMarksBlock* plots = nullptr;
  };
  OutsideObjects PublishOutsideLineAndPlot(bool changed) {
    OutsideObjects o;
    if (!ship->CreatePlotterMarks() || !ship->CreatePlotterLines() || !ship->CreatePlotterData() ||
        !ship->GetPlotterLines(o.lines) || !ship->GetPlotterMarks(o.plots))
      return {};
    o.lines->Outside[0].Colour = 0xFF00FF;
    o.lines->Outside[0].Points[0] = {kLat - 0.003, kLon - 0.004};
    o.lines->Outside[0].Points[1] = {kLat + 0.003, kLon + 0.004};
    o.lines->OutsideChanged = changed;
    o.plots->Marks[0].Latitude = kLat + 0.0002;
    o.plots->Marks[0].Longitude = kLon;
    o.plots->Marks[0].Symbol = 'X';
    o.plots->Marks[0].Colour = 0xFFFF00;
    o.plots->OutsideChanged = changed;
    return o;
  }
  pid_t servicePid() const {
    std::ifstream in(root + "/run/BrineDBSvc3D.pid");
    pid_t p = 0;
    in >> p;
    return p;
  }
};

TEST_F(Links, LightsRecordDataLoggerModeAndSystemTick) {
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  ASSERT_EQ(uService::StartServiceByName("BrineDBSvc3D"), kRunning);
  // The service clears the live block once it is up; the window must open after that, on the saved view.
  ASSERT_TRUE(WaitFor([&] {
    double la = 0, lo = 0;
    std::uint16_t f1 = 0;
    return !ship->ReadPosition(la, lo, f1);
  }));
  TView3Dfrm& w = Open(true);
  ShowAndGrab();
  TView3DLinks& K = w.Links();
  EXPECT_TRUE(K.ledBrineDBLog->Status());
  EXPECT_TRUE(K.ledFirebird->Status());
  EXPECT_FALSE(K.ledKeelby->Status());
  // Not following: the position light is on and says why the data are not judged.
  ASSERT_FALSE(w.chkFollow->isChecked());
  EXPECT_TRUE(K.ledGPS->Status());
  EXPECT_EQ(K.ledGPS->toolTip().toStdString(), "Incoming GPS status only available in follow boat mode.");
  // Roughness/hardness is off in this installation: its light rests lit.
  EXPECT_TRUE(K.ledRH->Status());
  EXPECT_EQ(K.ledRH->toolTip().toStdString(), "Incoming roughness or hardness status");
  if (const char* dir = std::getenv("BENTHORA_SCREENSHOT_DIR")) w.grab().save(QString(dir) + "/links-lights.png");
  ASSERT_NO_FATAL_FAILURE(StartHub());
  ASSERT_TRUE(WaitFor([&] { return winmsg::IsProgramRunning("orvkeelby3d"); }));
  ASSERT_EQ(uService::StopServiceByName("BrineDBSvc3D"), kStopped);
  w.RefreshServiceLights();
  EXPECT_TRUE(K.ledKeelby->Status());
  EXPECT_FALSE(K.ledBrineDBLog->Status());
  ASSERT_EQ(uService::StartServiceByName("BrineDBSvc3D"), kRunning);

  // Record Data: unchecked writes 1 for the whole suite; another process's 0 checks it again.
  QCheckBox* record = w.findChild<QCheckBox*>("chkRecordData");
  ASSERT_TRUE(record);
  record->click();
  TShipData other;
  EXPECT_TRUE(other.RecordingSuspended());
  const pid_t child = ::fork();
  if (child == 0) {
    TShipData link;
    ::_exit(link.SetIntChannel(16, 0) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(WaitFor([&] { return record->isChecked(); }));
  EXPECT_FALSE(other.RecordingSuspended());

  // The logging service at the deep-sea level under an inshore plotter: asked once; Yes restarts it.
  const pid_t before = servicePid();
  ASSERT_TRUE(ship->SetIntChannel(103, 9));
  w.CheckLoggerMode();
  w.CheckLoggerMode();
  ASSERT_EQ(std::count_if(questions.begin(), questions.end(),
                          [](const std::string& q) { return q.find("Brinedblog running in Deepsea mode") != std::string::npos; }),
            1);
  EXPECT_EQ(uService::GetServiceState("BrineDBSvc3D"), kRunning);
  EXPECT_NE(servicePid(), before);

  // The system tick consumes the restart marker and restarts the service; an overdue backup is
  // reminded with its age, and "Start Backup Wizard" starts Vaultkeeper.
  const pid_t beforeMarker = servicePid();
  std::ofstream(data + "/RestartBrineDBLog.txt") << "restart";
  uORV_Classes::BenthoraRecord.BackupReminder = 7;
  uORV_Functions::WriteAllUsersValue("LastBackup", "d", std::floor(TShipData::Now()) - 10);
  std::filesystem::create_directories(root + "/bin");
  std::ofstream(root + "/bin/vaultkeeper") << "#!/bin/sh\n";
  std::filesystem::permissions(root + "/bin/vaultkeeper", std::filesystem::perms::owner_all);
  std::vector<int> reminded;
  std::vector<std::string> started;
  w.RunBackupReminder = [&](int days) {
    reminded.push_back(days);
    return 6;
  };
  w.StartProgram = [&](const std::string& path, const std::vector<std::string>& args) {
    started.push_back(path + (args.empty() ? "" : " " + args[0]));
    return true;
  };
  w.tmrSystemTimer();
  EXPECT_FALSE(std::filesystem::exists(data + "/RestartBrineDBLog.txt"));
  EXPECT_EQ(uService::GetServiceState("BrineDBSvc3D"), kRunning);
  EXPECT_NE(servicePid(), beforeMarker);
  EXPECT_EQ(reminded, std::vector<int>{10});
  EXPECT_EQ(started, std::vector<std::string>{root + "/bin/vaultkeeper"});
  EXPECT_TRUE(w.tmrSystem->isActive());
  w.tmrSystemTimer();  // disarmed for a day
  EXPECT_EQ(reminded.size(), 1u);
  w.close();
}

TEST_F(Links, PositionAndSeafloorLightsFollowTheLiveBlock) {
  platform::IniFile(data + "/AllUsers.profile").writeString("ALLUSERS", "EnableRH", "1");
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  ASSERT_TRUE(ship->WritePositionStatus(0));
  ASSERT_TRUE(ship->SetFloatChannel(8, 40));
  int second = 0;
  // One fix as the hub writes it: the readings and status words first, the new time last.
  auto fix = [&](double lat, double lon, int rough, int hard, std::uint16_t f2) {
    ASSERT_TRUE(ship->WritePosition(lat, lon));
    ASSERT_TRUE(ship->SetIntChannel(15, rough));
    ASSERT_TRUE(ship->SetIntChannel(13, hard));
    ASSERT_TRUE(ship->SetAuxStatus(f2));
    ++second;
    ASSERT_TRUE(ship->SetDateAndTime(14, 12, 2026, 10, second / 60, second % 60));
  };
  TView3Dfrm& w = Open();
  ShowAndGrab();
  ASSERT_TRUE(w.Settings().EnableRH);
  ASSERT_TRUE(w.chkFollow->isChecked());
  TView3DLinks& K = w.Links();
  TORVLED* rh = w.findChild<TORVLED*>("ledRH");
  ASSERT_EQ(rh, K.ledRH);
  // The window opened without a fix time, so the position light may already be blue.
  const QColor green = K.ledDepth->ColorOn(), blue(0, 0, 255);
  auto rhIs = [&](bool on, const char* hint) {
    return WaitFor([&] { return rh->Status() == on && rh->toolTip().toStdString() == hint; }, 10000);
  };

  // A reading turns the light on; the hub's stale mark (F2 bit 2) and absent readings turn it
  // off, each with its reason.
  fix(kLat, kLon + 0.0001, 120, 340, 0);
  EXPECT_TRUE(rhIs(true, "roughness hardness data good"));
  fix(kLat, kLon + 0.0002, 120, 340, 4);
  EXPECT_TRUE(rhIs(false, "Invalid roughness or hardness data"));
  fix(kLat, kLon + 0.0003, 0, 55, 0);
  EXPECT_TRUE(rhIs(true, "roughness hardness data good"));
  fix(kLat, kLon + 0.0004, 0, 0, 0);
  EXPECT_TRUE(rhIs(false, "missing roughness hardness data"));
  EXPECT_TRUE(K.ledGPS->Status());
  EXPECT_EQ(K.ledGPS->ColorOn(), green);
  EXPECT_EQ(K.ledGPS->toolTip().toStdString(), "Incoming Data Good.");

  // No new fix for three seconds: the position light is lit blue and says so; the seafloor
  // light is left as the last fix set it.
  EXPECT_TRUE(WaitFor(
      [&] { return K.ledGPS->ColorOn() == blue && K.ledGPS->toolTip().toStdString() == "No valid NMEA data detected"; },
      10000));
  EXPECT_TRUE(K.ledGPS->Status());
  EXPECT_EQ(QColor(K.ledGPS->Picture().pixel(8, 9)), blue);
  EXPECT_FALSE(rh->Status());
  // A good fix makes it green again.
  fix(kLat, kLon + 0.0005, 120, 340, 0);
  EXPECT_TRUE(WaitFor([&] { return K.ledGPS->ColorOn() == green && rh->Status(); }));
  EXPECT_EQ(K.ledGPS->toolTip().toStdString(), "Incoming Data Good.");
  EXPECT_EQ(QColor(K.ledGPS->Picture().pixel(8, 9)), green);
  // A jump far off the grid is refused: blue again, the boat stays; the readings of the refused
  // fix still count for the seafloor light.
  const double shownLon = w.Live().ShownLon;
  fix(kLat + 0.5, kLon, 0, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return K.ledGPS->ColorOn() == blue && !rh->Status(); }));
  EXPECT_DOUBLE_EQ(w.Live().ShownLon, shownLon);
  EXPECT_EQ(QColor(K.ledGPS->Picture().pixel(8, 9)), blue);
  EXPECT_EQ(QColor(rh->Picture().pixel(8, 9)), rh->ColorOff());
  if (const char* dir = std::getenv("BENTHORA_SCREENSHOT_DIR")) w.grab().save(QString(dir) + "/links-rh-light.png");
  w.close();
}

TEST_F(Links, NavigatorGoToMovesTheViewAndReadsOurPosition) {
  MakeDatabase(300, 600);
  ship = std::make_unique<TShipData>();
  ASSERT_TRUE(ship->CreateNavData());
  TView3Dfrm& w = Open();
  ShowAndGrab();
  // The navigator's request: 55 deg 1.50 min N, 5 deg 3.00 min E.
  livedata::TNavRecord r{};
  r.Request = 1;
  r.LatDegrees = 55;
  r.LatMinutes = 1.5;
  r.LonDegrees = 5;
  r.LonMinutes = 3;
  r.North = r.East = 1;
  ASSERT_TRUE(ship->WriteNavRecord(r));
  livedata::TNavRecord back{};
  ASSERT_TRUE(WaitFor([&] { return ship->ReadNavRecord(back) && back.Request == 0; }));
  EXPECT_EQ(w.Lat_1->text(), "55");
  EXPECT_EQ(w.Lat_2->text(), "1.50");
  EXPECT_EQ(w.Long_2->text(), "3.00");
  EXPECT_EQ(w.cbxN->currentText(), "N");
  ASSERT_TRUE(WaitFor([&] { return ship->ReadNavRecord(back) && std::abs(back.BoatLatitude - 55.025) < 0.01; }));
  EXPECT_NEAR(back.BoatLongitude, 5.05, 0.01);
  w.close();
}

TEST_F(Links, OutsidePlotterPlotsLinesCursorAndOurMarks) {
  MakeDatabase(300, 300);
  uORV_Classes::BenthoraRecord.PlotterFamily = 1;
  std::ofstream(data + "/AllUsers.profile", std::ios::app) << "SharedMemoryVersion=3\n";
  // The outside plotter: its window and its blocks.
  testsupport::PeerProcess plotter({FAKE_CHART_PLOTTER});
  ASSERT_EQ(plotter.ReadLine(), "ready");
  PublishFix(kLat, kLon);
  const auto [lines, plots] = PublishOutsideLineAndPlot(true);
  ASSERT_TRUE(lines && plots);
  TView3Dfrm& w = Open();
  ShowAndGrab();
  TView3DLinks& K = w.Links();
  ASSERT_TRUE(WaitFor([&] { return K.LineContainer->Count() == 1 && K.PlotContainer->Count() == 1; }));
  EXPECT_EQ(K.PlotContainer->Child(0)->Key, 1);
  EXPECT_EQ(+lines->OutsideChanged, 0);
  EXPECT_EQ(+plots->OutsideChanged, 0);
  auto count = [&w, this](auto colourMatches) {
    for (int i = 0; i < 10; ++i) WaitFor([] { return false; }, 20);
    const QImage img = w.Viewer()->grabFramebuffer();
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
      for (int x = 0; x < img.width(); x += 2) n += colourMatches(img.pixelColor(x, y));
    return n;
  };
  auto magenta = [&] { return count([](QColor c) { return c.red() > 180 && c.blue() > 180 && c.green() < 90; }); };
  auto cyan = [&] { return count([](QColor c) { return c.red() < 90 && c.green() > 180 && c.blue() > 180; }); };
  EXPECT_GT(magenta(), 200);
  EXPECT_GT(cyan(), 100);  // the plot's glyph, seen from the sky camera
  if (const char* dir = std::getenv("BENTHORA_SCREENSHOT_DIR")) w.grab().save(QString(dir) + "/links-plotter.png");
  // The line removed by the plotter goes from the scene.
  lines->Outside[0].Points[0] = {0, 0};
  lines->OutsideChanged = 1;
  EXPECT_TRUE(WaitFor([&] { return K.LineContainer->Count() == 0; }));
  EXPECT_LT(magenta(), 20);
  plots->Marks[0].Latitude = plots->Marks[0].Longitude = 0;
  plots->OutsideChanged = 1;
  EXPECT_TRUE(WaitFor([&] { return K.PlotContainer->Count() == 0; }));
  EXPECT_LT(cyan(), 10);

  // Our flagged marks in slots 65.., byte 1 set; empty after the window closed.
  auto& table = uORV_Classes::MarkTable;
  table[1] = TMarkRecord{};
  table[1].MLType = 1;
  table[1].Lat = kLat;
  table[1].Lon = kLon;
  table[1].OnPlotter = 1;
  table[2] = TMarkRecord{};
  table[2].MLType = -1;
  w.SendMarksToPlotter(false);
  livedata::TPlotterMarksBlock* marks = nullptr;
  ASSERT_TRUE(ship->GetPlotterMarks(marks));
  EXPECT_EQ(+marks->Marks[64].Latitude, kLat);
  EXPECT_EQ(+marks->Marks[64].Symbol, 254);
  EXPECT_EQ(+marks->PlotterChanged, 1);

  // Our cursor goes to the plotter while over the terrain, and (0, 0) when the mouse leaves; the
  // docked 2D chart's cursor follows it too.
  w.btnSplit->click();
  ASSERT_NE(w.MapFrm(), nullptr);
  ASSERT_FALSE(w.MapFrm()->imgCursor->isVisible());
  const QPoint centre(w.Viewer()->width() / 2, w.Viewer()->height() / 2);
  QCursor::setPos(w.Viewer()->mapToGlobal(centre));
  w.GLSceneViewer1MouseMove(Qt::NoButton, Qt::NoModifier, centre.x(), centre.y());
  std::istringstream got(plotter.ReadLine());
  unsigned msg = 0;
  int wParam = 0, lParam = 0;
  got >> msg >> wParam >> lParam;
  EXPECT_EQ(msg, 12345u);
  EXPECT_NEAR(wParam / 1e6, kLat, 0.05);
  EXPECT_NEAR(lParam / 1e6, kLon, 0.05);
  EXPECT_TRUE(K.CursorOnPlotter);
  EXPECT_TRUE(w.MapFrm()->imgCursor->isVisible());
  QCursor::setPos(1275, 1020);  // off the window
  ASSERT_TRUE(WaitFor([&] {
    w.CheckPlotterCursor();
    return !K.CursorOnPlotter;
  }, 5000));
  EXPECT_EQ(plotter.ReadLine(), "12345 0 0");
  EXPECT_TRUE(K.MouseOutsideView);

  // The outside plotter's cursor shows as a ghost while ours is away; (0, 0) hides it.
  w.RegisterWindow();  // as the program does
  ASSERT_TRUE(plotter.WriteLine("post 12346 " + std::to_string(int(kLat * 1e6)) + " " + std::to_string(int(kLon * 1e6))));
  ASSERT_TRUE(WaitFor([&] { return K.GhostCursor && K.GhostCursor->Visible; }, 5000));
  WaitFor([] { return false; }, 150);
  ASSERT_TRUE(plotter.WriteLine("post 12346 0 0"));
  EXPECT_TRUE(WaitFor([&] { return !K.GhostCursor->Visible; }, 5000));

  // Goto Plotter: a chart centred at 89.5 N is refused; a good one moves the view.
  livedata::TPlotterDataBlock* d = nullptr;
  ASSERT_TRUE(ship->GetPlotterData(d));
  d->ViewLatitude1 = 89, d->ViewLatitude2 = 90, d->ViewLongitude1 = 4, d->ViewLongitude2 = 6;
  messages.clear();
  w.btnPlotter->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Invalid coordinates from Plotter. Lat:89.5  Long:5");
  d->ViewLatitude1 = kLat + 0.01, d->ViewLatitude2 = kLat + 0.03, d->ViewLongitude1 = kLon, d->ViewLongitude2 = kLon + 0.04;
  w.btnPlotter->click();
  EXPECT_NEAR(w.Live().ShownLat, kLat + 0.02, 1e-6);
  EXPECT_NEAR(w.Live().ShownLon, kLon + 0.02, 1e-6);

  w.close();
  for (int i = 64; i < 96; ++i) EXPECT_EQ(+marks->Marks[i].Latitude, 0);
}

// The outside plotter holds its plots and lines from before the window started, their change
// flags long cleared: the first terrain shows them all the same. Its ghost cursor keeps its
// place on the sea bed through a go-to, and goes when the go-to leaves that place outside the
// loaded area.
TEST_F(Links, TheOutsidePlottersObjectsShowAtTheStartAndItsGhostFollowsAGoTo) {
  MakeDatabase(300, 300);
  uORV_Classes::BenthoraRecord.PlotterFamily = 1;
  std::ofstream(data + "/AllUsers.profile", std::ios::app) << "SharedMemoryVersion=3\n";
  testsupport::PeerProcess plotter({FAKE_CHART_PLOTTER});
  ASSERT_EQ(plotter.ReadLine(), "ready");
  PublishFix(kLat, kLon);
  const auto [lines, plots] = PublishOutsideLineAndPlot(false);
  ASSERT_TRUE(lines && plots);
  TView3Dfrm& w = Open();
  ShowAndGrab();
  TView3DLinks& K = w.Links();
  auto count = [&w](auto colourMatches) {
    const QImage img = w.Viewer()->grabFramebuffer();
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
      for (int x = 0; x < img.width(); x += 2) n += colourMatches(img.pixelColor(x, y));
    return n;
  };
  const auto magenta = [](QColor c) { return c.red() > 180 && c.blue() > 180 && c.green() < 90; };
  const auto cyan = [](QColor c) { return c.red() < 90 && c.green() > 180 && c.blue() > 180; };
  EXPECT_TRUE(WaitFor([&] { return count(magenta) > 200 && count(cyan) > 100; }))
      << K.LineContainer->Count() << " lines and " << K.PlotContainer->Count() << " plots in the scene";
  if (const char* dir = std::getenv("BENTHORA_SCREENSHOT_DIR")) w.grab().save(QString(dir) + "/links-plotter-at-start.png");

  // The ghost at A, with our cursor away from the view.
  w.RegisterWindow();
  QCursor::setPos(1275, 1020);
  const double aLat = kLat + 0.001, aLon = kLon + 0.001;
  ASSERT_TRUE(plotter.WriteLine("post 12346 " + std::to_string(int(aLat * 1e6)) + " " + std::to_string(int(aLon * 1e6))));
  ASSERT_TRUE(WaitFor([&] { return K.GhostCursor && K.GhostCursor->Visible; }, 5000));
  // Where the ghost stands, on the sea bed of the frame shown now.
  const auto ghostAt = [&](double& lat, double& lon) {
    const TVector3f p = K.GhostCursor->Position(), sc = w.Terrain()->Scale();
    w.HeightSource()->GridToLatLong(-p.x / sc.x, p.z / sc.y, lat, lon);
  };
  double lat = 0, lon = 0;
  ghostAt(lat, lon);
  const double cellDeg = w.HeightSource()->CellSize() * std::cos(kLat * M_PI / 180) / 111320.0;
  EXPECT_NEAR(lat, aLat, 2 * cellDeg);
  EXPECT_NEAR(lon, aLon, 2 * cellDeg / std::cos(kLat * M_PI / 180));

  // Goto Plotter, to a chart 1 km north-east: the ghost is still over A.
  livedata::TPlotterDataBlock* d = nullptr;
  ASSERT_TRUE(ship->GetPlotterData(d));
  d->ViewLatitude1 = kLat + 0.005, d->ViewLatitude2 = kLat + 0.015, d->ViewLongitude1 = kLon, d->ViewLongitude2 = kLon + 0.02;
  QTest::mouseClick(w.btnPlotter, Qt::LeftButton);
  ASSERT_NEAR(w.Live().ShownLat, kLat + 0.01, 1e-6);
  EXPECT_TRUE(WaitFor([&] {
    ghostAt(lat, lon);
    return K.GhostCursor->Visible && std::fabs(lat - aLat) < 2 * cellDeg &&
           std::fabs(lon - aLon) < 2 * cellDeg / std::cos(kLat * M_PI / 180);
  }, 5000)) << "the ghost stands at " << lat << " " << lon << (K.GhostCursor->Visible ? "" : ", hidden");
  // The outside plotter's plot too.
  ASSERT_EQ(K.PlotContainer->Count(), 1);
  {
    const TVector3f p = K.PlotContainer->Child(0)->Position(), sc = w.Terrain()->Scale();
    w.HeightSource()->GridToLatLong(-p.x / sc.x, p.z / sc.y, lat, lon);
    EXPECT_NEAR(lat, kLat + 0.0002, 2 * cellDeg);
  }
  if (const char* dir = std::getenv("BENTHORA_SCREENSHOT_DIR")) w.grab().save(QString(dir) + "/links-ghost-after-goto.png");

  // A chart far north: A lies outside the loaded area, the ghost goes.
  d->ViewLatitude1 = kLat + 0.4, d->ViewLatitude2 = kLat + 0.6;
  QTest::mouseClick(w.btnPlotter, Qt::LeftButton);
  ASSERT_NEAR(w.Live().ShownLat, kLat + 0.5, 1e-6);
  EXPECT_TRUE(WaitFor([&] { return !K.GhostCursor->Visible; }, 5000))
      << "the area loaded round " << w.HeightSource()->CentreLat() << " " << w.HeightSource()->CentreLong();
  w.close();
}

// Restore and Validate Database ask with the buttons OK and Cancel: Cancel starts nothing, OK
// starts Vaultkeeper with the command's switch and closes the window.
TEST_F(Links, RestoreAndValidateAskOkOrCancel) {
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  std::filesystem::create_directories(root + "/bin");
  std::ofstream(root + "/bin/vaultkeeper") << "#!/bin/sh\n";
  std::filesystem::permissions(root + "/bin/vaultkeeper", std::filesystem::perms::owner_all);
  TView3Dfrm& w = Open();
  ShowAndGrab();
  std::vector<std::string> started;
  w.StartProgram = [&](const std::string& path, const std::vector<std::string>& args) {
    started.push_back(std::filesystem::path(path).filename().string() + (args.empty() ? "" : " " + args[0]));
    return true;
  };
  struct Step {
    const char* item;
    QMessageBox::StandardButton answer;
    const char* question;
    std::vector<std::string> started;
  };
  const char* restore = "Please note Benthora will close following this message to allow the restore wizard to restore. Ok to proceed";
  const char* validate = "Please note Benthora will close following this message to allow for validation of database. Ok to proceed";
  for (const Step& s : {Step{"Restore Database", QMessageBox::Cancel, restore, {}},
                        Step{"Validate Database", QMessageBox::Cancel, validate, {}},
                        Step{"Validate Database", QMessageBox::Ok, validate, {"vaultkeeper /v"}}}) {
    SCOPED_TRACE(testing::Message() << s.item << " " << s.answer);
    QString text;
    QMessageBox::StandardButtons buttons;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      answer.stop();
      text = box->text(), buttons = box->standardButtons();
      if (QAbstractButton* b = box->button(s.answer)) QTest::mouseClick(b, Qt::LeftButton);
    });
    answer.start();
    ASSERT_TRUE(testsupport::ChooseFromMenuBar(w.menuBar(), "System", "Data Maintenance"));
    ASSERT_TRUE(testsupport::ClickMenuItem(w.Links().mnuDataMaintenance, s.item));
    ASSERT_TRUE(WaitFor([&] { return !text.isEmpty() && !QApplication::activeModalWidget(); }, 10000));
    EXPECT_EQ(text.toStdString(), s.question);
    EXPECT_EQ(buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(started, s.started);
  }
  EXPECT_TRUE(WaitFor([&] { return !w.isVisible(); }, 10000)) << "the window closes after the start";
}

// A line of the outside plotter to the other side of the globe (the boat to 60 N 170 W): in the
// scene it is the straight line the outside plotter draws on its chart, from the boat to the edge
// of the loaded area, a node at least every cell on the bed's height, and it shows in the view
// and in the inset.
TEST_F(Links, TheOutsidePlottersLongLineRunsStraightToTheEdgeOfTheArea) {
  MakeDatabase(150, 450);
  uORV_Classes::BenthoraRecord.PlotterFamily = 1;
  std::ofstream(data + "/AllUsers.profile", std::ios::app) << "SharedMemoryVersion=3\n";
  std::ofstream(data + "/profiles/Inshore.profile", std::ios::app) << "[DATA]\nPinPDisplay=1\nPinPCam=2\n";
  testsupport::PeerProcess plotter({FAKE_CHART_PLOTTER});
  ASSERT_EQ(plotter.ReadLine(), "ready");
  PublishFix(kLat, kLon);
  const auto [lines, plots] = PublishOutsideLineAndPlot(true);
  ASSERT_TRUE(lines && plots);
  const double farLat = 60, farLon = -170;
  lines->Outside[0].Points[0] = {kLat, kLon};
  lines->Outside[0].Points[1] = {farLat, farLon};
  TView3Dfrm& w = Open();
  ShowAndGrab();
  TView3DLinks& K = w.Links();
  ASSERT_TRUE(WaitFor([&] { return K.LineContainer->Count() > 0; }));
  TBQXBitmapHDS& hds = *w.HeightSource();
  const TVector3f sc = w.Terrain()->Scale();
  double bx = 0, by = 0, fx = 0, fy = 0;
  hds.LatLongToGrid(kLon, kLat, bx, by);
  hds.LatLongToGrid(farLon, farLat, fx, fy);
  ASSERT_LT(fx, -1e6) << "the far end lies millions of cells west";
  std::vector<TVector3f> nodes;
  for (int i = 0; i < K.LineContainer->Count(); ++i) {
    auto* l = static_cast<TGLLines*>(K.LineContainer->Child(i));
    EXPECT_EQ(l->Key, 1);
    nodes.insert(nodes.end(), l->Nodes.begin(), l->Nodes.end());
  }
  ASSERT_GT(nodes.size(), 200u);
  const int half = kGrid / 2;
  const double len = std::hypot(fx - bx, fy - by), lift = UnitConversion::DepthUnitToMetres(50);
  double worst = 0, widest = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const double gx = -nodes[i].x / sc.x, gy = nodes[i].z / sc.y;
    ASSERT_TRUE(gx >= -half && gx <= half && gy >= -half && gy <= half) << "node " << i << " at " << gx << ", " << gy;
    // Off the straight line from the boat to the far end, in cells.
    worst = std::max(worst, std::abs((gx - bx) * (fy - by) - (gy - by) * (fx - bx)) / len);
    if (i > 0) widest = std::max(widest, double(Length(nodes[i] - nodes[i - 1])) / sc.x);
    EXPECT_NEAR(nodes[i].y, hds.InterpolatedHeight(float(gx), float(gy)) / 128.f * sc.z + w.DepthToSceneZ(lift), 0.01);
  }
  EXPECT_LT(worst, 0.01) << "the line steps from cell to cell";
  EXPECT_NEAR(-nodes.front().x / sc.x, bx, 0.01);
  EXPECT_NEAR(-nodes.back().x / sc.x, -half, 1.01) << "the line ends before the edge of the area";
  // Seen from the sky camera, in the view and in the inset (top left, 256 pixels).
  const auto magenta = [](QColor c) { return c.red() > 180 && c.blue() > 180 && c.green() < 90; };
  int inView = 0, inInset = 0;
  EXPECT_TRUE(WaitFor([&] {
    const QImage img = w.Viewer()->grabFramebuffer();
    inView = inInset = 0;
    for (int y = 0; y < img.height(); y += 2)
      for (int x = 0; x < img.width(); x += 2)
        if (magenta(img.pixelColor(x, y))) (x < 256 && y < 256 ? inInset : inView)++;
    return inView > 100 && inInset > 20;
  })) << inView << " pixels of the line in the view, " << inInset << " in the inset";
  if (const char* dir = std::getenv("BENTHORA_SCREENSHOT_DIR")) w.grab().save(QString(dir) + "/links-long-line.png");
}

}  // namespace
