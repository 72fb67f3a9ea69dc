#pragma once
// A plotter installation in a scratch folder for the main window's tests: the installed files,
// registry, data folder, all-users profile, a sounding database with known cells, the live-data
// block, and the program-wide records as the program body leaves them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/settings/uORV_Classes.h"
#include "support/PeerProcess.h"
#include "Common/settings/uORV_Functions.h"
#include "Common/heightsource/CellFill.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/ini/IniFile.h"
#include "platform/scene/Viewer.h"
#include "plotter/mainwindow/View3D.h"
#include "support/FirebirdTestSupport.h"
#include "support/Installation.h"

class View3DFixture : public ::testing::Test {
protected:
  static constexpr double kLat = 55.0, kLon = 5.0;
  static constexpr int kGrid = 512;

  void SetUp() override {
    root = tmp.Path();
    data = root + "/data";
    // The shipped files (palettes, textures, models) come from the build's install step, as a
    // skipper's installation has them.
    ASSERT_TRUE(testsupport::InstallComponent(root, "data"));
    std::filesystem::create_directories(data + "/profiles");
    std::filesystem::create_directories(root + "/prog");
    ::setenv("BENTHORA3D_REGISTRY", (root + "/registry.ini").c_str(), 1);
    ::setenv("BENTHORA3D_RUNTIME_DIR", (root + "/win").c_str(), 1);
    ::setenv("BENTHORA3D_SHM_NAMESPACE", ("v3d" + std::to_string(::getpid())).c_str(), 1);
    std::ofstream(root + "/registry.ini") << "[SOFTWARE\\Benthora3D]\nDataPath=" << data << "\nInstallPath=" << root
                                          << "\nConfigFile=" << root << "/.Benthora3d.config\n";
    std::ofstream(root + "/.Benthora3d.config") << "[ALLUSERS]\nDefaultDB=" << dbPath() << "\n";
    std::ofstream(data + "/AllUsers.profile") << "[ALLUSERS]\nDualMode=1\nCompanyCode=0\nLicenceRead=1\n";
    using namespace uORV_Classes;
    ConfigRecord = TConfigRecord();
    BenthoraRecord = TBenthoraRecord();
    LakeRecord = TLakeRecord();
    uORV_Functions::InitPaths(root + "/prog");
    BootLogPath = data + "/bootlog.txt";
    ConfigRecord.SetGridSize(kGrid);
    BenthoraRecord.DualMode = 1;
    BenthoraRecord.Inshore = true;
    BenthoraRecord.CurrentProfile = "Inshore";
    BenthoraRecord.TextureUnits = 4;
    uORV_Functions::SetMessageHandler([this](const std::string& m) { messages.push_back(m); });
  }
  void TearDown() override {
    window.reset();
    ship.reset();
    uORV_Functions::SetMessageHandler(nullptr);
    // A test that failed half-way, or a program it started, may leave the blocks behind.
    testsupport::RemoveShmObjects("v3d" + std::to_string(::getpid()));
    for (const char* v : {"BENTHORA3D_REGISTRY", "BENTHORA3D_RUNTIME_DIR", "BENTHORA3D_SHM_NAMESPACE"}) ::unsetenv(v);
  }

  std::string dbPath() const { return root + "/data/bathymetry.fdb"; }
  std::string profileValue(const std::string& key) const {
    return platform::IniFile(data + "/profiles/Inshore.profile").readString("DATA", key, "<none>");
  }

  // The cell size the window takes for the position (inshore, map resolution 1, grid 512).
  static int cellSize(double lat = kLat) {
    return int(std::nearbyint(UnitConversion::NmToMetres(0.83) / std::cos(lat * M_PI / 180) / kGrid));
  }

  // A database whose window round the position (lon, kLat) is shallow (depthWest, tenths of a
  // metre) west of the position and deep (depthEast) east of it.
  void MakeDatabase(int depthWest, int depthEast, double lon = kLon) {
    MakeSurvey([=](int x, int) { return x < 0 ? depthWest : depthEast; }, lon);
  }
  // A database whose depth (tenths of a metre) at grid cell (x, y), -kGrid/2 <= x, y < kGrid/2,
  // of the window round (lon, kLat) is depthAt(x, y), every fourth cell surveyed.
  void MakeSurvey(const std::function<int(int, int)>& depthAt, double lon = kLon) {
    TB3DDataModule::CreateDatabase(dbPath());
    benthora::fb::Services(dbPath()).SetForcedWrites(false);
    AddSurvey(depthAt, kLat, lon);
  }
  // Another surveyed area, round (lat, lon), in the database made before.
  void AddSurvey(const std::function<int(int, int)>& depthAt, double lat, double lon) {
    TB3DDataModule dm;
    dm.SetDatabaseName(dbPath());
    dm.Connect();
    TBQXBitmapHDS grid(kGrid);
    grid.SetCellSize(cellSize(lat));
    grid.SetOrigin(lon, lat);
    std::vector<heightsource_testing::TCellValue> cells;
    for (int x = -kGrid / 2; x < kGrid / 2; x += 4)
      for (int y = -kGrid / 2; y < kGrid / 2; y += 4) {
        heightsource_testing::TCellValue c;
        grid.GridCellToMercator(x, y, c.mercX, c.mercY);
        c.depth = depthAt(x, y);
        cells.push_back(c);
      }
    heightsource_testing::FillDepthCells(dm, cells, 0);
  }

  // A fix in the live-data block, as the hub writes it.
  void PublishFix(double lat, double lon) {
    ship = std::make_unique<TShipData>();
    ASSERT_TRUE(ship->CreateVesselData());
    ASSERT_TRUE(ship->WritePosition(lat, lon));
  }

  TView3Dfrm& Open(bool answerYes = true) {
    TView3DHooks hooks;
    hooks.AskYesNo = [this, answerYes](const std::string& q) {
      questions.push_back(q);
      return answerYes;
    };
    hooks.ShowMessage = [this](const std::string& m) { messages.push_back(m); };
    hooks.ShowWarning = hooks.ShowMessage;
    if (screen.isValid()) hooks.ScreenSize = [this] { return screen; };
    window = std::make_unique<TView3Dfrm>(&dm, hooks);
    return *window;
  }

  // Shows the window and waits for its first terrain frame; the picture of the 3D view.
  QImage ShowAndGrab() {
    bool drawn = false;
    window->OnFirstTerrainFrame = [&] { drawn = true; };
    window->resize(1000, 700);
    window->show();
    QElapsedTimer t;
    t.start();
    while (!drawn && t.elapsed() < 90000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(drawn) << "no terrain frame";
    // A few more frames, so that the near tiles are all in.
    for (int i = 0; i < 30; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return window->Viewer()->grabFramebuffer();
  }

  // Pumps events until the condition holds; false when `ms` (else defaultWait) passed first.
  template <class F>
  bool WaitFor(F cond, int ms = -1) {
    if (ms < 0) ms = defaultWait;
    QElapsedTimer t;
    t.start();
    while (!cond()) {
      if (t.elapsed() > ms) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // "Goto Location" as a skipper does it: Follow Boat off, the position typed into the boxes
  // (whole degrees, minutes to three places, the hemispheres picked by their letters), the button
  // clicked; true once the new ground is loaded round the position.
  bool GoTo(double lat, double lon) {
    TView3Dfrm& w = *window;
    if (w.chkFollow->isChecked()) QTest::mouseClick(w.chkFollow, Qt::LeftButton);
    if (w.chkFollow->isChecked()) return false;
    auto type = [](QLineEdit* edit, const QString& text) {
      edit->setFocus();
      edit->selectAll();
      QTest::keyClicks(edit, text);
    };
    auto degMin = [&](double v, QLineEdit* deg, QLineEdit* min, QComboBox* hemi, const char* plus, const char* minus) {
      const double a = std::fabs(v);
      const int d = int(a);
      type(deg, QString::number(d));
      type(min, QString::number((a - d) * 60, 'f', 3));
      hemi->setFocus();
      QTest::keyClicks(hemi, v < 0 ? minus : plus);
    };
    degMin(lat, w.Lat_1, w.Lat_2, w.cbxN, "N", "S");
    degMin(lon, w.Long_1, w.Long_2, w.cbxE, "E", "W");
    QTest::mouseClick(w.btnAcceptPos, Qt::LeftButton);
    return WaitFor([&] {
      const TBQXBitmapHDS& h = *w.HeightSource();
      return std::fabs(h.CentreLat() - lat) < 0.01 && std::fabs(h.CentreLong() - lon) < 0.01 &&
             h.State() == TBQXBitmapHDS::kStateReady;
    }, 60000);
  }

  // The 3D view's picture after a few more frames.
  QImage Grab(int frames = 10) {
    for (int i = 0; i < frames; ++i) {
      window->Viewer()->update();
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return window->Viewer()->grabFramebuffer();
  }

  // Keeps the picture when BENTHORA_SCREENSHOT_DIR names a folder.
  static void Save(const QImage& img, const std::string& name) {
    if (const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR"); !dir.isEmpty())
      img.save(QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(name));
  }

  benthora::testing::TempFolder tmp;
  std::string root, data;
  TB3DDataModule dm;
  std::unique_ptr<TShipData> ship;
  std::unique_ptr<TView3Dfrm> window;
  std::vector<std::string> questions, messages;
  QSize screen;
  int defaultWait = 20000;  // ms
};
