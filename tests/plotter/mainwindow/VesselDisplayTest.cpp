// The own vessel in the real main window: its model files, scale, rings and tide line; radar
// targets from the real hub fed over UDP; a boat track recorded from the live-data block, drawn
// as it grows and saved with its points.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <set>

#include "HubWindowFixture.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/Hud.h"
#include "platform/scene/Materials.h"
#include "platform/scene/ORVMenu.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Shapes.h"
#include "platform/winmsg/WinMsg.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "plotter/mainwindow/TimerDialog.h"
#include "Common/components/ORVLED.h"
#include "plotter/mainwindow/View3DLinks.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/vessel/MarksLines.h"
#include "plotter/vessel/TrackLines.h"
#include "plotter/vessel/dTBMarks.h"
#include "support/TempDir.h"

namespace {

class VesselDisplay : public HubWindowFixture {
protected:
  void SetUp() override {
    HubWindowFixture::SetUp();
    // The suite's own models are below the install folder: the fixture's install step put them.
    allUsers("BoatModelPath", root + "/boats/fishingboats/trawler.obj");
  }
  void allUsers(const std::string& key, const std::string& value) {
    platform::IniFile(data + "/AllUsers.profile").update([&](platform::IniDocument& d) { d.setValue("ALLUSERS", key, value); });
  }
  // Scene position of a latitude and longitude on the window's grid.
  TVector3f SceneAt(double lat, double lon) {
    double gx = 0, gy = 0;
    window->HeightSource()->LatLongToGrid(lon, lat, gx, gy);
    const TVector3f s = window->Terrain()->Scale();
    return {float(-gx * s.x), 0, float(gy * s.y)};
  }
  static int Count(const QImage& img, const std::function<bool(QColor)>& f) {
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
      for (int x = 0; x < img.width(); x += 2) n += f(img.pixelColor(x, y)) ? 1 : 0;
    return n;
  }
  // Every pixel of the picture's middle third that matches. Seen from the sky camera the boat's
  // hull is a strip a few pixels high, which every other row would catch once or twice as the
  // window's size (its layout's minimum) puts it.
  static int CountInMiddle(const QImage& img, const std::function<bool(QColor)>& f) {
    int n = 0;
    for (int y = img.height() / 3; y < img.height() * 2 / 3; ++y)
      for (int x = img.width() / 3; x < img.width() * 2 / 3; ++x) n += f(img.pixelColor(x, y)) ? 1 : 0;
    return n;
  }
  int64_t Scalar(const std::string& sql) {
    TB3DDataModule reader;
    reader.SetDatabaseName(dbPath());
    reader.Connect();
    benthora::fb::Transaction tr(reader.Bathydatabase);
    tr.Start();
    benthora::fb::Query q(tr);
    q.SetSQL(sql);
    q.Execute();
    const int64_t v = q.Eof() ? -1 : q.AsInteger(0);
    q.Close();
    tr.Commit();
    return v;
  }
};

TEST_F(VesselDisplay, TheModelsFilesScaleRingsAndTideLine) {
  // Capital letters and no configuration file: the trawler's defaults all the same.
  std::filesystem::copy_file(root + "/boats/fishingboats/trawler.obj", root + "/boats/fishingboats/TRAWLER.OBJ");
  allUsers("BoatModelPath", root + "/boats/fishingboats/TRAWLER.OBJ");
  MakeDatabase(99, 100);  // 9.9 m west of the boat, 10 m east
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  EXPECT_EQ(w.BoatModelInUse(), root + "/boats/fishingboats/TRAWLER.OBJ");
  EXPECT_NEAR(w.DCUnderBoat->Position().y, -0.4f, 1e-6);
  EXPECT_NEAR(w.DCUnderBoat->Position().z, 3.8f, 1e-6);
  EXPECT_NEAR(w.BoatForm->Scale().x, 0.3f * w.SkyZoomFactor(), 1e-6);  // the sky camera's zoom scales the boat
  ASSERT_NE(w.MLBoats->LibMaterialByName("mat2"), nullptr);
  // Without a colour file: mat2 blue ($FF0000), glowing at a quarter.
  EXPECT_FLOAT_EQ(w.MLBoats->LibMaterialByName("mat2")->Material.FrontDiffuse[2], 1.f);
  EXPECT_NEAR(w.MLBoats->LibMaterialByName("mat2")->Material.FrontEmission[2], 63 / 255.f, 1e-3);
  const QImage before = ShowAndGrab();
  Save(before, "vessel_trawler.png");
  // The boat sits in the middle of the view: the red hull (mat1) shows, its stern from behind.
  EXPECT_GT(CountInMiddle(before, [](QColor c) { return c.red() > 150 && c.green() < 80 && c.blue() < 80; }), 30);

  // The boat-model editor's reload message: a colour file and a configuration file of three
  // lines arrive; up and direction change, the rest stays.
  std::ofstream(root + "/boats/fishingboats/TRAWLER.col") << "clLime\nclYellow\n";
  std::ofstream(root + "/boats/fishingboats/TRAWLER.bcfg") << "trawler\n0,1,0\n1,0,0\n";
  const TVector3f under = w.DCUnderBoat->Position();
  w.RegisterWindow();
  const auto me = winmsg::FindWindow("TView3Dfrm", "Benthora 3D");
  ASSERT_TRUE(me);
  winmsg::PostMessage(me, winmsg::WM_USER + 80, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return w.MLBoats->LibMaterialByName("mat1")->Material.FrontDiffuse[0] == 0.f; }));
  EXPECT_FLOAT_EQ(w.MLBoats->LibMaterialByName("mat1")->Material.FrontDiffuse[1], 1.f);  // lime
  EXPECT_NEAR(w.BoatForm->Direction().x, 1, 1e-5);
  EXPECT_NEAR(w.DCUnderBoat->Position().z, under.z, 1e-6);
  EXPECT_EQ(w.BoatColourFile(), root + "/boats/fishingboats/TRAWLER.col");
  const QImage recoloured = Grab();
  Save(recoloured, "vessel_recoloured.png");
  EXPECT_GT(CountInMiddle(recoloured, [](QColor c) { return c.green() > 150 && c.red() < 80 && c.blue() < 80; }), 30);

  // A model that cannot be read keeps the one in use.
  std::ofstream(root + "/broken.obj") << "not a model\n";
  allUsers("BoatModelPath", root + "/broken.obj");
  const size_t meshes = w.BoatForm->Meshes.size();
  messages.clear();
  w.ReloadBoatModel();
  EXPECT_EQ(w.BoatModelInUse(), root + "/boats/fishingboats/TRAWLER.OBJ");
  EXPECT_EQ(w.BoatForm->Meshes.size(), meshes);
  EXPECT_EQ(messages.size(), 1u);

  // Scale up, up, down: 1.5 times the configured scale; reset restores it.
  for (QAction* a : {w.mnScaleboatup, w.mnScaleboatup, w.mnuScaleboatdown}) a->trigger();
  EXPECT_NEAR(w.BoatForm->Scale().x, 0.45f * w.SkyZoomFactor(), 1e-5);
  EXPECT_EQ(w.popScaleBoat->actions().at(0)->text(), "Scale boat up      (+)");
  w.Resetboatscale->trigger();
  EXPECT_NEAR(w.BoatForm->Scale().x, 0.3f * w.SkyZoomFactor(), 1e-6);  // the sky camera's zoom scales the boat

  // Rings: 0.1 m above the bed in 9.9 m of water, 2 m above it in 10 m.
  const TVector3f s = w.Terrain()->Scale();
  const float metre = 10.f / 128.f * s.z;  // one metre in scene height (depth scale 10)
  for (auto [gx, depth, lift] : {std::tuple{-100, 9.9, 0.1}, std::tuple{100, 10.0, 2.0}}) {
    SCOPED_TRACE(depth);
    const float gy = 20;
    w.BoatCube->SetPosition(-float(gx) * s.x, 0.5f, gy * s.y);
    w.PlaceBoatDisk();
    const float bed = w.HeightSource()->InterpolatedHeight(float(gx), gy) / 128.f * s.z;
    EXPECT_NEAR(bed / metre, -depth, 0.05);
    EXPECT_NEAR(w.GLDisk1->Position().y, bed - 0.5f + float(lift) * metre, 1e-3);
    EXPECT_EQ(w.GLDisk2->Position().y, w.GLDisk1->Position().y);
  }

  // Tide line: the height and unit only, when stream speed and direction are 0.
  ASSERT_TRUE(ship->SetMixedChannel(1, 1, {}));
  ASSERT_TRUE(ship->SetTimedValue(1.25));
  w.ShowTideInfo();
  EXPECT_EQ(w.TideLine, "1.2m");
  EXPECT_EQ(w.Readout()->Row(6).Value, "1.2m");
  EXPECT_DOUBLE_EQ(w.TideHeight, 1.25);
  ASSERT_TRUE(ship->SetFloatChannel(41, 1.5));
  ASSERT_TRUE(ship->SetFloatChannel(42, 225));
  w.ShowTideInfo();
  EXPECT_EQ(w.TideLine, "1.2m 1.5kt 225\u00BA");
  ASSERT_TRUE(ship->SetMixedChannel(1, 0, {}));
  w.ShowTideInfo();
  EXPECT_EQ(w.TideLine, "");
  EXPECT_EQ(w.TideHeight, 0);

  // Rough Sea Mode: the machine-wide setting and the status text.
  w.mnuRoughSeas->trigger();
  EXPECT_EQ(w.mnuRoughSeas->text(), "Rough Sea Mode");
  EXPECT_EQ(w.txtLake->text(), "Rough Sea Mode: On");
  EXPECT_TRUE(uORV_Functions::VarToBool(uORV_Functions::ReadAllUsersValue("RoughSeas", "b", false)));
  w.mnuRoughSeas->trigger();
  EXPECT_EQ(w.txtLake->text(), "Rough Sea Mode: Off");
  EXPECT_FALSE(uORV_Functions::VarToBool(uORV_Functions::ReadAllUsersValue("RoughSeas", "b", true)));

  // Track colours: chosen in the colour dialog, written at once; the items show a swatch with
  // " Clr" in black on white.
  w.ChooseColour = [](QColor& colour) {
    colour = Qt::white;
    return true;
  };
  w.mnuTrackBoatColour->trigger();
  EXPECT_EQ(profileValue("BoatTrackColour"), "16777215");
  QMenu* colours = nullptr;
  for (QAction* a : w.ppmTrackLines->actions())
    if (a->menu()) colours = a->menu();
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->title(), "Default Colours  ");
  colours->popup(w.mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(colours));
  const QImage menu = colours->grab().toImage();
  const int swatchWidth = QFontMetrics(colours->font()).horizontalAdvance(" Clr ");
  auto swatch = [&](QAction* a) {
    const QRect r = colours->actionGeometry(a);
    return menu.copy(r.left(), r.top(), swatchWidth, r.height());
  };
  const QImage boatSwatch = swatch(w.mnuTrackBoatColour), netSwatch = swatch(w.mnuTrackNetColour);
  ASSERT_FALSE(boatSwatch.isNull());
  EXPECT_EQ(boatSwatch.pixelColor(1, 1), QColor(Qt::white));
  EXPECT_GT(Count(boatSwatch, [](QColor c) { return c.lightness() < 100; }), 0) << "black text on white";
  EXPECT_EQ(netSwatch.pixelColor(1, 1), QColor(Qt::blue));
  EXPECT_GT(Count(netSwatch, [](QColor c) { return c.red() > 150 && c.green() > 150; }), 0) << "white text on blue";
  colours->close();
  w.close();
}

TEST_F(VesselDisplay, AFarJumpOfTheFeedLoadsTheNewAreaAndTheWayBackTheLoggedOne) {
  // A survey at A (55 N 5 E) sloping from 59 m to 158 m; nothing logged at B (42 20 N 70 58 W).
  MakeSurvey([](int x, int) { return 590 + (x + kGrid / 2) * 990 / (kGrid - 4); });
  ship = std::make_unique<TShipData>();
  ASSERT_TRUE(ship->CreateVesselData());
  ASSERT_NO_FATAL_FAILURE(StartHubOnUdp());
  int second = 0;
  // A slow drift east, a metre a second, as a boat's fixes have.
  auto feed = [&](const char* position) {
    ++second;
    char t[16], fix[64];
    std::snprintf(t, sizeof t, "12%02d%02d", second / 60 % 60, second % 60);
    std::snprintf(fix, sizeof fix, position, second % 10);
    Send(std::string("GPRMC,") + t + ",A," + fix + ",0.5,90.0,131226,,");
  };
  const char* A = "5500.000,N,00500.00%d,E";
  const char* B = "4220.000,N,07058.00%d,W";
  ASSERT_TRUE(FedUntilAFixShows([&] { feed(A); })) << testsupport::readText(root + "/hub.err");

  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ASSERT_NO_FATAL_FAILURE(ShowFollowingTheBoat(w));
  TBQXBitmapHDS* hds = w.HeightSource();
  // The logged heights at places round A, by latitude and longitude.
  struct Probe {
    double lat, lon;
    int height;
  };
  std::vector<Probe> logged;
  auto heightAt = [&](double lat, double lon) {
    int x = 0, y = 0;
    hds->LatLongToGridCell(lon, lat, x, y);
    TBQXBitmapHDS::TReadLock lock(*hds);
    return int(hds->HeightAt(x - hds->WindowLeft(), y - hds->WindowBottom()));
  };
  {
    for (int x = -200; x <= 200; x += 50)
      for (int y = -200; y <= 200; y += 100) {
        Probe p{};
        hds->GridCellToLatLong(hds->LoadedCentreX() + x, hds->LoadedCentreY() + y, p.lon, p.lat);
        p.height = heightAt(p.lat, p.lon);
        logged.push_back(p);
      }
  }
  for (const Probe& p : logged) ASSERT_TRUE(p.height <= -590 && p.height >= -1580) << p.height;
  ASSERT_LT(logged.back().height, logged.front().height - 500) << "deeper in the east";
  // Cells of the loaded window that hold a height of A's survey.
  auto surveyCells = [&] {
    TBQXBitmapHDS::TReadLock lock(*hds);
    int n = 0;
    for (int x = 0; x < hds->GridSize(); ++x)
      for (int y = 0; y < hds->GridSize(); ++y) n += hds->HeightAt(x, y) <= -590 && hds->HeightAt(x, y) >= -1580;
    return n;
  };
  // The boat's window loaded round a place, and the view drawn.
  auto arrivedAt = [&](const char* position, double lat) {
    return WaitFor([&] {
      feed(position);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return std::fabs(hds->CentreLat() - lat) < 0.05 && hds->State() == TBQXBitmapHDS::kStateReady &&
             std::fabs(w.Live().ShownLat - lat) < 0.01;
    }, 60000);
  };

  // The jump to B is refused until the bad-position count, then taken: B's own (empty) ground.
  ASSERT_TRUE(arrivedAt(B, 42 + 20 / 60.0)) << hds->CentreLat();
  EXPECT_NEAR(hds->CentreLong(), -(70 + 58 / 60.0), 0.05);
  EXPECT_EQ(surveyCells(), 0) << "A's survey shows at B";
  Save(Grab(), "vessel_far_jump_at_b.png");

  // And back: A's logged heights where they were logged.
  ASSERT_TRUE(arrivedAt(A, kLat)) << hds->CentreLat();
  for (const Probe& p : logged) EXPECT_NEAR(heightAt(p.lat, p.lon), p.height, 4) << p.lat << " " << p.lon;
  Save(Grab(), "vessel_far_jump_back_at_a.png");
}

// The hub feeds fixes and soundings, then stops: once no fix has come for the no-data time, the
// sounder light is no longer lit and Sounder Depth no longer shows the last depth as current;
// the hub started again brings both back.
TEST_F(VesselDisplay, WithTheHubStoppedNoLightOrReadoutShowsTheLastDepthAsCurrent) {
  MakeDatabase(300, 300);
  ship = std::make_unique<TShipData>();
  ASSERT_TRUE(ship->CreateVesselData());
  ASSERT_NO_FATAL_FAILURE(StartHubOnUdp({{"NMEA", "VDDepth", "1"}}));  // depth from DPT
  int second = 0;
  const char* const depths[] = {"24.6", "24.4", "24.9", "24.5", "24.7"};  // a sounder's jitter
  auto feed = [&] {
    ++second;
    char t[16], lon[32];
    std::snprintf(t, sizeof t, "12%02d%02d", second / 60 % 60, second % 60);
    std::snprintf(lon, sizeof lon, "00500.%03d", second % 50);
    Send(std::string("GPRMC,") + t + ",A,5500.000,N," + lon + ",E,0.5,90.0,131226,,");
    Send(std::string("SDDPT,") + depths[second % 5] + ",0.0");
  };
  ASSERT_TRUE(FedUntilAFixShows([&] { feed(); })) << testsupport::readText(root + "/hub.err");
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ASSERT_NO_FATAL_FAILURE(ShowFollowingTheBoat(w));
  TView3DLinks& K = w.Links();
  const std::set<std::string> sounded = {"24.6 m", "24.4 m", "24.9 m", "24.5 m", "24.7 m"};
  auto live = [&] {
    return WaitFor([&] {
      feed();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return K.ledDepth->Status() && sounded.count(w.Readout()->Row(4).Value) == 1 &&
             K.ledGPS->toolTip().startsWith("Incoming");
    }, 30000);
  };
  ASSERT_TRUE(live()) << w.Readout()->Row(4).Value << " " << K.ledDepth->toolTip().toStdString();

  StopHub();
  ASSERT_TRUE(WaitFor([&] { return K.ledGPS->toolTip() == "No valid NMEA data detected"; }, 15000));
  QApplication::processEvents();
  EXPECT_FALSE(K.ledDepth->Status()) << "the sounder light still says " << K.ledDepth->toolTip().toStdString();
  EXPECT_EQ(w.Readout()->Row(4).Value, "---");
  EXPECT_FALSE(w.shpDepth->isVisible()) << "the legend still marks the last depth";
  Save(w.grab().toImage(), "vessel_hub_stopped_readouts.png");

  ASSERT_NO_FATAL_FAILURE(StartHub());
  EXPECT_TRUE(live()) << w.Readout()->Row(4).Value << " " << K.ledDepth->toolTip().toStdString();
}

// Two ways the fix stops while the boat is followed, one after the other on the real hub: a GPS
// that repeats one position every second (a moored boat's pinned receiver; the hub sets its
// position-problem bit after the seventh repeat) while the sounder goes on, and the hub stopped.
// Either way speed and course over ground show no figure once the no-fix warning shows; the
// sounder light and Sounder Depth stay current while depths come, and go stale when they stop.
TEST_F(VesselDisplay, SounderReadoutsGoStaleOnlyWithoutDepthsAndSpeedWithTheFix) {
  MakeDatabase(300, 300);
  ship = std::make_unique<TShipData>();
  ASSERT_TRUE(ship->CreateVesselData());
  ASSERT_NO_FATAL_FAILURE(StartHubOnUdp({{"NMEA", "VDDepth", "1"}}));  // depth from DPT
  int second = 0;
  bool pinned = false;
  const char* const depths[] = {"24.6", "24.4", "24.9", "24.5", "24.7"};  // a sounder's jitter
  auto feed = [&] {
    ++second;
    char t[16], lon[32];
    std::snprintf(t, sizeof t, "12%02d%02d", second / 60 % 60, second % 60);
    std::snprintf(lon, sizeof lon, "00500.%03d", pinned ? 0 : second % 50 + 1);
    Send(std::string("GPRMC,") + t + ",A,5500.000,N," + lon + ",E,0.5,90.0,131226,,");
    Send(std::string("SDDPT,") + depths[second % 5] + ",0.0");
  };
  ASSERT_TRUE(FedUntilAFixShows([&] { feed(); })) << testsupport::readText(root + "/hub.err");
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ASSERT_NO_FATAL_FAILURE(ShowFollowingTheBoat(w));
  TView3DLinks& K = w.Links();
  const std::set<std::string> sounded = {"24.6 m", "24.4 m", "24.9 m", "24.5 m", "24.7 m"};
  // A second of the feed, as the boat's instruments give it.
  auto tick = [&] {
    feed();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  auto live = [&] {
    return WaitFor([&] {
      feed();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return K.ledDepth->Status() && sounded.count(w.Readout()->Row(4).Value) == 1 &&
             K.ledGPS->toolTip().startsWith("Incoming") && w.Readout()->Row(8).Value == "0.5";
    }, 30000);
  };
  struct Phase {
    const char* what;
    bool hubStops;
    bool depthsCome;
  };
  for (const Phase& p : {Phase{"a GPS pinned to one position", false, true}, Phase{"the hub stopped", true, false}}) {
    SCOPED_TRACE(p.what);
    pinned = false;
    ASSERT_TRUE(live()) << w.Readout()->Row(4).Value << " " << w.Readout()->Row(8).Value << " "
                        << K.ledDepth->toolTip().toStdString();
    if (p.hubStops) {
      StopHub();
    } else {
      pinned = true;
    }
    ASSERT_TRUE(WaitFor([&] {
      if (!p.hubStops) tick();
      return K.ledGPS->toolTip() == "No valid NMEA data detected";
    }, 30000));
    // A few seconds more: what the readouts show while it lasts.
    std::set<std::string> shown;
    for (int i = 0; i < 4; ++i) {
      if (p.hubStops)
        WaitFor([] { return false; }, 1000);
      else
        tick();
      shown.insert(w.Readout()->Row(4).Value);
      EXPECT_EQ(K.ledDepth->Status(), p.depthsCome) << "the sounder light says " << K.ledDepth->toolTip().toStdString();
      EXPECT_EQ(w.Readout()->Row(8).Value, "---") << "Speed Over Ground";
      EXPECT_EQ(w.Readout()->Row(9).Value, "---") << "Course Over Ground";
    }
    if (p.depthsCome) {
      EXPECT_GE(shown.size(), 2u) << "Sounder Depth no longer follows the sounder";
      for (const std::string& v : shown) EXPECT_EQ(sounded.count(v), 1u) << v;
    } else {
      EXPECT_EQ(shown, std::set<std::string>{"---"});
      EXPECT_FALSE(w.shpDepth->isVisible()) << "the legend still marks the last depth";
    }
    Save(w.grab().toImage(), std::string("vessel_stale_") + (p.hubStops ? "hub_stopped" : "pinned") + ".png");
    if (p.hubStops) ASSERT_NO_FATAL_FAILURE(StartHub());
  }
  EXPECT_TRUE(live()) << w.Readout()->Row(4).Value << " " << K.ledDepth->toolTip().toStdString();
}

TEST_F(VesselDisplay, RadarTargetsFromTheHubStandAtTheirRangeAndBearingUntilUnchecked) {
  MakeDatabase(300, 300);
  // The block exists (the logging service makes it on a vessel); the hub writes into it.
  ship = std::make_unique<TShipData>();
  ASSERT_TRUE(ship->CreateVesselData());
  ASSERT_NO_FATAL_FAILURE(StartHubOnUdp());
  int second = 0;
  // One second of position (moving slowly east) and, when asked, the targets.
  auto feed = [&](bool targets) {
    ++second;
    char t[16], lon[32];
    std::snprintf(t, sizeof t, "12%02d%02d", second / 60 % 60, second % 60);
    std::snprintf(lon, sizeof lon, "00500.%03d", second % 1000);
    Send(std::string("GPRMC,") + t + ",A,5500.000,N," + lon + ",E,0.5,90.0,131226,,");
    if (targets) {
      Send(std::string("RATTM,01,1.5,090.0,T,10.0,045.0,T,0.5,3.0,N,TGT,T,,") + t + ",A");
      Send(std::string("RATTM,02,0.02,315.0,T,5.0,180.0,T,0.1,1.0,N,TGT,T,,") + t + ",A");
    }
  };
  TShipData reader;
  TVesselReading r;
  ASSERT_TRUE(WaitFor([&] {
    feed(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return reader.ReadVesselRecord(r) && r.Latitude != 0;
  }, 40000)) << testsupport::readText(root + "/hub.err");

  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  w.mnuTracking->trigger();
  ASSERT_TRUE(w.mnuTracking->isChecked());
  EXPECT_EQ(w.mnuTracking->text(), "Display Arpa Targets");
  ASSERT_TRUE(WaitFor([&] {
    feed(true);
    return w.dcTargets->FindChild("Target1", false) && w.dcTargets->FindChild("Target2", false);
  })) << testsupport::readText(root + "/hub.err");
  // 1.5 nm on 090 from the boat's position in the block: 2778 m east, on the surface.
  ASSERT_TRUE(reader.ReadVesselRecord(r));
  TGLSceneObject* t1 = w.dcTargets->FindChild("Target1", false);
  const TVector3f boat = SceneAt(r.Latitude, r.Longitude);
  // Grid cells are Mercator metres: a cell on the ground is cos(latitude) of that.
  const double cell = w.HeightSource()->CellSize() * std::cos(r.Latitude * M_PI / 180);
  EXPECT_NEAR((boat.x - t1->Position().x) * cell / w.Terrain()->Scale().x, 2778, 25);
  EXPECT_NEAR(t1->Position().z, boat.z, 0.5f);
  EXPECT_EQ(t1->Position().y, 0);
  EXPECT_EQ(t1->Key, 1);
  EXPECT_NEAR(t1->Direction().x, std::cos(45 * M_PI / 180), 1e-4);  // course 045
  EXPECT_EQ(t1->Scale().x, w.BoatForm->Scale().x);

  // A right-click on the near target picks it and opens its menu; "Display Target Data" then
  // waits for the target's next report.
  TGLSceneObject* t2 = w.dcTargets->FindChild("Target2", false);
  Grab();
  TGLCamera* cam = w.Viewer()->Camera;
  const int vw = w.Viewer()->width(), vh = w.Viewer()->height();
  const TVector3f ndc = (cam->ProjectionMatrix(vw, vh) * cam->ViewMatrix()).Project(t2->AbsolutePosition());
  const QPoint at(int((ndc.x + 1) / 2 * float(vw)), int((1 - ndc.y) / 2 * float(vh)));
  ASSERT_TRUE(w.Viewer()->rect().contains(at)) << at.x() << "," << at.y();
  QTest::mouseClick(w.Viewer(), Qt::RightButton, {}, at);
  ASSERT_TRUE(WaitFor([&] { return w.PopTarget->isVisible(); }));
  EXPECT_EQ(w.PickedTarget, 2);
  QStringList items;
  for (QAction* a : w.PopTarget->actions())
    if (a->isVisible() && !a->isSeparator()) items << a->text();
  EXPECT_TRUE(items.contains("Display Target Data") && items.contains("Change Colour") &&
              items.contains("Refresh all targets"))
      << items.join("|").toStdString();
  w.PopTarget->setActiveAction(w.mnuTargetData);
  QTest::keyClick(w.PopTarget, Qt::Key_Return);
  EXPECT_FALSE(w.PopTarget->isVisible());
  EXPECT_EQ(w.hudTarget->Text, "waiting next update...");
  ASSERT_TRUE(WaitFor([&] {
    feed(true);
    return w.hudTarget->Text.rfind("Spd:5.0kt Rng:0.0nm Brg:315 Hdg:180", 0) == 0;
  })) << w.hudTarget->Text;

  const QImage with = Grab();
  Save(with, "vessel_targets.png");
  EXPECT_NE(profileValue("DisplayArpa"), "<none>");
  // "Change Colour" on the picked target; the pick is cleared either way.
  w.ChooseColour = [](QColor& colour) {
    colour = QColor(0, 255, 0);
    return true;
  };
  w.PickedTarget = 1;
  w.mnuChangeColour->trigger();
  EXPECT_EQ(t1->Material.FrontDiffuse[1], 1.f);
  EXPECT_EQ(t1->Material.FrontDiffuse[0], 0.f);
  EXPECT_EQ(w.PickedTarget, -1);
  EXPECT_FALSE(w.PopTarget->actions().at(4)->isVisible());  // "Add Smoke Trail"
  w.PickedTarget = 2;
  w.mnuClearTargetData->trigger();
  EXPECT_EQ(w.hudTarget->Text, "");
  EXPECT_EQ(w.DisplayedTarget, -1);
  // A reloaded area ("Refresh Terrain" here) puts the targets out; their next reports place them anew.
  ASSERT_GT(w.dcTargets->Count(), 0);
  w.mnuRefreshTerrain->trigger();
  EXPECT_TRUE(WaitFor([&] { return w.dcTargets->Count() == 0; }));
  auto red = [](QColor c) { return c.red() > 150 && c.green() < 70 && c.blue() < 70; };
  // Unchecking removes every target at once.
  w.mnuTracking->trigger();
  EXPECT_EQ(w.dcTargets->Count(), 0);
  EXPECT_EQ(w.hudTarget->Text, "");
  const QImage without = Grab();
  EXPECT_GT(Count(with, red), Count(without, red) + 10) << "the near target shows red on the sea";
  w.close();
}

// A displayed target near the view's right edge keeps its data text wholly inside the view.
TEST_F(VesselDisplay, ATargetsDataTextStaysInsideTheViewAtItsEdge) {
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  w.mnuTracking->trigger();
  // Target 1 due east of the boat at `range` nm, reported as the hub reports it, until the view
  // has placed it there; its pixel on the view.
  auto report = [&](float range) -> QPoint {
    const TVector3f boat = SceneAt(kLat, kLon);
    TGLSceneObject* t = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      ship->WriteTarget(1, 1, range, 90, 0, 5, 0.5f, 3);
      t = w.dcTargets->FindChild("Target1", false);
      const double cell = w.HeightSource()->CellSize() * std::cos(kLat * M_PI / 180);
      return t && std::abs((boat.x - t->Position().x) * cell / w.Terrain()->Scale().x - range * 1852) < 30;
    })) << range;
    Grab(2);
    if (!t) return {};
    TGLCamera* cam = w.Viewer()->Camera;
    const int vw = w.Viewer()->width(), vh = w.Viewer()->height();
    const TVector3f ndc = (cam->ProjectionMatrix(vw, vh) * cam->ViewMatrix()).Project(t->AbsolutePosition());
    return QPoint(int((ndc.x + 1) / 2 * float(vw)), int((1 - ndc.y) / 2 * float(vh)));
  };
  // Picked near the boat by a right-click, its data asked for from its menu.
  const QPoint at = report(0.02f);
  ASSERT_TRUE(w.Viewer()->rect().contains(at)) << at.x() << "," << at.y();
  QTest::mouseClick(w.Viewer(), Qt::RightButton, {}, at);
  ASSERT_TRUE(WaitFor([&] { return w.PopTarget->isVisible(); }));
  w.PopTarget->setActiveAction(w.mnuTargetData);
  QTest::keyClick(w.PopTarget, Qt::Key_Return);
  ASSERT_EQ(w.DisplayedTarget, 1);
  // Further east until it stands a few pixels inside the right edge.
  float lo = 0.02f, hi = 3;
  QPoint p;
  for (int i = 0; i < 14; ++i) {
    const float mid = (lo + hi) / 2;
    p = report(mid);
    if (p.x() > w.Viewer()->width() - 12) hi = mid;
    else if (p.x() < w.Viewer()->width() - 40) lo = mid;
    else break;
  }
  ASSERT_GE(p.x(), w.Viewer()->width() - 40);
  ASSERT_LE(p.x(), w.Viewer()->width() - 12);
  ASSERT_TRUE(WaitFor([&] { return w.hudTarget->Text.rfind("Spd:5.0kt", 0) == 0; })) << w.hudTarget->Text;
  // The text as drawn: the pixels that change when it is hidden span its whole width.
  const QImage with = Grab();
  Save(with, "vessel_target_text_at_edge.png");
  w.hudTarget->Visible = false;
  const QImage without = Grab();
  w.hudTarget->Visible = true;
  // Rows of the text's two lines, 36 pixels above the target.
  const int lineHeight = w.hudTarget->BitmapFont->CharHeight();
  int left = with.width(), right = -1;
  for (int y = std::max(0, p.y() - 36 - 4); y < std::min(with.height(), p.y() - 36 + 2 * lineHeight + 4); ++y)
    for (int x = 0; x < with.width(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) left = std::min(left, x), right = std::max(right, x);
  ASSERT_GE(right, 0) << "no target text drawn";
  const int textWidth = w.hudTarget->BitmapFont->TextWidth(w.hudTarget->Text);
  EXPECT_GE(right - left + 3, textWidth) << "drawn from " << left << " to " << right;
  EXPECT_LT(right, with.width() - 1);
  w.close();
}

TEST_F(VesselDisplay, ABoatTrackFromTheBlockIsDrawnAsItGrowsAndSavedWithItsPoints) {
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  std::vector<int> saved;
  w.OnTrackSaved = [&](const TMarkRecord& rec) { saved.push_back(rec.Key); };
  EXPECT_EQ(w.actTrackBoat->shortcut(), QKeySequence(Qt::Key_F9));
  w.actTrackBoat->trigger();
  ASSERT_TRUE(w.actTrackBoat->isChecked());
  ASSERT_NE(w.TrackThread(), nullptr);
  w.TrackThread()->IntervalMs = 20;
  EXPECT_TRUE(w.shpBoatTracking->property("recording").toBool());
  // Six fixes about 64 m apart, eastwards: each one a point of the live line.
  for (int i = 0; i <= 5; ++i) {
    ASSERT_TRUE(ship->WritePosition(kLat, kLon + i * 0.001));
    int second = 0;
    ASSERT_TRUE(WaitFor([&] {  // the hub's fixes, one a second
      ship->SetDateAndTime(13, 12, 2026, 12, i, second++ % 60);
      return w.BoatTrackLine->Nodes.size() == size_t(i + 1);
    })) << i;
  }
  EXPECT_TRUE(w.BoatTrackLine->Visible);
  const TVector3f start = SceneAt(kLat, kLon), end = SceneAt(kLat, kLon + 0.005);
  EXPECT_NEAR(w.BoatTrackLine->Position().x, start.x, 0.01f);
  EXPECT_NEAR((w.BoatTrackLine->Position() + w.BoatTrackLine->Nodes.back()).x, end.x, 0.01f);
  const QImage img = Grab();
  Save(img, "vessel_boat_track.png");
  // Inside the loaded area the live line is drawn again whole, no point lost or doubled.
  w.RefreshLiveTracks();
  EXPECT_EQ(w.BoatTrackLine->Nodes.size(), 6u);
  EXPECT_TRUE(w.BoatTrackLine->Visible);
  // A click on the track's start marker brings the live track into the mark editor; its Save
  // puts the colour and text into the live record.
  {
    float px = 0, py = 0;
    ASSERT_TRUE(w.Viewer()->ScreenPosition(w.frtBoatStart->AbsolutePosition(), px, py));
    const QPoint at(int(std::lround(px)), w.Viewer()->height() - int(std::lround(py)));
    QTest::mouseClick(w.Viewer(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
  }
  TdlgTBMarks* editor = w.MarkEditor();
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->lblLineMark->text(), "Boat Track");
  EXPECT_EQ(editor->Kind(), 1);
  EXPECT_NE(editor->lblDistToBoat->text(), "Range: ") << "measured to the live line";
  editor->SetColour(0x00FF00);
  editor->mmoMark->setPlainText("Tow over the bank");
  QTest::mouseClick(editor->btnSave, Qt::LeftButton);
  EXPECT_EQ(w.BoatTrackLine->LineColor[1], 1.f);
  EXPECT_EQ(w.TrackThread()->Core().Boat.Record().Desc, "Tow over the bank");

  // Stop and save: the question, the lamp back to red, one row with its points.
  w.actTrackBoat->trigger();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Do you wish to save your boat track line?");
  EXPECT_FALSE(w.actTrackBoat->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return w.actTrackBoat->isEnabled(); }));
  EXPECT_FALSE(w.actTrackBoat->isChecked());
  EXPECT_FALSE(w.BoatTrackLine->Visible);
  EXPECT_TRUE(w.BoatTrackLine->Nodes.empty());
  EXPECT_FALSE(w.shpBoatTracking->property("recording").toBool());
  EXPECT_TRUE(!PleaseWaitWindow() || !PleaseWaitWindow()->isVisible()) << "the saving notice is closed";
  EXPECT_EQ(w.TrackThread()->Core().Boat.State.load(), tracks::kIdle);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_GT(saved[0], 0);
  // The saved track joins the marks as a stored track line.
  ASSERT_NE(w.MarksLines()->ObjectOfKey(saved[0]), nullptr);
  EXPECT_EQ(w.MarksLines()->ObjectOfKey(saved[0])->Type, 101);
  EXPECT_EQ(Scalar("select count(*) from markline where mltype = 101"), 1);
  EXPECT_EQ(Scalar("select count(*) from linenodes where lnfkey = " + std::to_string(saved[0])), 5);
  EXPECT_EQ(Scalar("select max(lnlng) from linenodes"), 5005000);
  EXPECT_EQ(Scalar("select count(*) from markline where colour = 65280 and mldesc starting with 'Tow over the bank - '"), 1);

  // A close while both tracks record asks for the net first, then the boat, and ends with both
  // cleared.
  w.actTrackBoat->trigger();
  w.actTrackNet->setEnabled(true);  // as the net display does
  w.actTrackNet->trigger();
  w.SetTrackNetSource(1, true);
  w.SetNetFix(true, kLat - 0.001, kLon, 20);
  int second = 0;
  ASSERT_TRUE(WaitFor([&] {  // the hub's fixes, one a second
    ship->SetDateAndTime(13, 12, 2026, 12, 10, second++ % 60);
    return w.BoatTrackLine->Nodes.size() == 1 && w.NetTrackLine->Nodes.size() == 1;
  }));
  EXPECT_TRUE(w.shpNetTracking->property("recording").toBool());
  questions.clear();
  w.close();
  EXPECT_EQ(questions, (std::vector<std::string>{"Do you wish to save your net track line?",
                                                 "Do you wish to save your boat track line?"}));
  EXPECT_FALSE(w.actTrackBoat->isChecked());
  EXPECT_FALSE(w.actTrackNet->isChecked());
  EXPECT_FALSE(w.TrackThread()->Running());
  EXPECT_EQ(Scalar("select count(*) from markline where mltype = 101"), 1);  // one point: nothing saved
}

TEST_F(VesselDisplay, AfterAGotoTheLiveTrackStandsInTheNewFrameWithoutAJumpToIt) {
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  w.actTrackBoat->trigger();
  ASSERT_NE(w.TrackThread(), nullptr);
  w.TrackThread()->IntervalMs = 20;
  int second = 0;
  const auto fix = [&](int i) {  // about 64 m apart, eastwards: each one a point of the line
    ASSERT_TRUE(ship->WritePosition(kLat, kLon + i * 0.001));
    ASSERT_TRUE(WaitFor([&] {
      ship->SetDateAndTime(13, 12, 2026, 12, i, second++ % 60);
      return w.BoatTrackLine->Nodes.size() == size_t(i + 1);
    })) << i;
  };
  for (int i = 0; i < 3; ++i) fix(i);
  // Go to a place 0.3' north (the track still in the area): the scene's origin moves with it.
  const TVector3f before = SceneAt(kLat, kLon);
  QTest::mouseClick(w.chkFollow, Qt::LeftButton);
  ASSERT_FALSE(w.Lat_2->isReadOnly());
  w.Lat_2->selectAll();
  QTest::keyClicks(w.Lat_2, "00.30");
  QTest::mouseClick(w.btnAcceptPos, Qt::LeftButton);
  ASSERT_GT(Length(SceneAt(kLat, kLon) - before), 1.f) << "the frame did not move";
  const auto expectInTheNewFrame = [&](size_t n) {
    ASSERT_EQ(w.BoatTrackLine->Nodes.size(), n);
    EXPECT_TRUE(w.BoatTrackLine->Visible);
    for (size_t k = 0; k < n; ++k) {
      const TVector3f at = w.BoatTrackLine->Position() + w.BoatTrackLine->Nodes[k], want = SceneAt(kLat, kLon + k * 0.001);
      EXPECT_NEAR(at.x, want.x, 0.01f) << "point " << k;
      EXPECT_NEAR(at.z, want.z, 0.01f) << "point " << k;
    }
  };
  // The area's lines come in: the live line is drawn again whole where its points now are.
  ASSERT_TRUE(WaitFor([&] { return w.BoatTrackLine->Visible && w.BoatTrackLine->Nodes.size() == 3; }));
  expectInTheNewFrame(3);
  // And it grows from there, not from its old place.
  for (int i = 3; i < 5; ++i) fix(i);
  expectInTheNewFrame(5);
  // The picture: the sky camera over the track, which lies south of the new position.
  w.SkyCube->SetPosition(SceneAt(kLat, kLon + 0.002));
  w.SkyCamera->AdjustDistanceToTarget(2);
  Save(Grab(), "vessel_track_after_goto.png");
  w.close();
}


}  // namespace

namespace {

// The limit dialog at the first drop of each track: stopping there ends only that track; going
// on turns the line green and keeps it exactly as long as the list.
TEST_F(VesselDisplay, TheLimitDialogStopsOnlyItsTrackOrTurnsTheLineGreen) {
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  std::vector<int> asked;
  w.RunTrackLimitDialog = [&](int track) {
    asked.push_back(track);
    return track == 0 ? 6 : 1;  // boat: stop and save; net: continue
  };
  w.MutableSettings().TrackMetres = 1;
  w.actTrackBoat->trigger();
  w.actTrackNet->setEnabled(true);
  w.actTrackNet->trigger();
  w.TrackThread()->IntervalMs = 1;
  w.TrackThread()->Core().TrackMetres = 1;
  w.SetTrackNetSource(1, true);
  // The hub and the net display, fast: a new fix every millisecond, circling near the boat's
  // start, each fix about 2 m on.
  std::atomic<bool> stop{false};
  std::thread feed([&] {
    TShipData writer;
    for (int i = 1; !stop.load(); ++i) {
      const double a = i * 0.3, dLat = 0.00006 * std::cos(a), dLon = 0.0001 * std::sin(a);
      writer.SetDateAndTime(13, 12, 2026, 12, (i / 60) % 60, i % 60);
      writer.WritePosition(kLat + dLat, kLon + dLon);
      w.SetNetFix(true, kLat - 0.00015 + dLat, kLon + dLon, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const bool both = WaitFor([&] { return asked.size() == 2; }, 120000);
  // The boat was stopped and saved; the net goes on, green, its line as long as its list.
  const bool boatDone = WaitFor([&] { return w.actTrackBoat->isEnabled() && !w.actTrackBoat->isChecked(); });
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  stop = true;
  feed.join();
  ASSERT_TRUE(both) << asked.size();
  EXPECT_TRUE(boatDone);
  EXPECT_TRUE(w.actTrackNet->isChecked());
  EXPECT_EQ(Scalar("select count(*) from markline where mltype = 101"), 1);
  EXPECT_EQ(Scalar("select count(*) from linenodes where lntype = 101"), tracks::kMaxPoints - 1);
  EXPECT_NEAR(w.NetTrackLine->LineColor[1], 0.5f, 0.01f);
  EXPECT_EQ(w.NetTrackLine->LineColor[0], 0.f);
  // Once the queued codes are handled, the line holds exactly the list's points.
  auto mirrors = [&] {
    const auto net = w.TrackThread()->Core().Net.Points.Copy();
    if (net.size() != size_t(tracks::kMaxPoints) || w.NetTrackLine->Nodes.size() != net.size()) return false;
    for (size_t k : {size_t(0), net.size() / 2, net.size() - 1}) {
      const TVector3f p = SceneAt(net[k].Lat, net[k].Lon);
      const TVector3f n = w.NetTrackLine->Position() + w.NetTrackLine->Nodes[k];
      if (std::fabs(n.x - p.x) > 0.01f || std::fabs(n.z - p.z) > 0.01f) return false;
    }
    return true;
  };
  EXPECT_TRUE(WaitFor(mirrors, 30000));
  const QImage img = Grab();
  Save(img, "vessel_net_track_limit.png");
  w.close();
}

TEST(TrackLimitDialog, TheCountdownContinuesAfter120Seconds) {
  TdlgTimerDialog dlg(1);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Trackline Limit Reached");
  EXPECT_EQ(dlg.lblTmrDialog->text(), "Net track line has reached maximum length.");
  EXPECT_EQ(dlg.lblSeconds->text(), "120");
  for (int i = 0; i < 119; ++i) dlg.Timer1Timer();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.lblSeconds->text(), "1");
  dlg.Timer1Timer();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), 1);
  TdlgTimerDialog stop(0);
  stop.show();
  stop.btnStopNoSave->click();
  EXPECT_EQ(stop.result(), 7);
}

}  // namespace
