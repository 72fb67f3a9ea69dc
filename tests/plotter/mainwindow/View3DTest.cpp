// The main window on a real database and live-data block, drawn under the virtual display.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <QAbstractItemView>
#include <cstdio>
#include <set>
#include <tuple>

#include "Common/terrain/DepthPalette.h"
#include "BoxAnswerer.h"
#include "View3DFixture.h"
#include "plotter/dialogs/DialogTestSupport.h"
#include "plotter/dialogs/LightCamera.h"
#include "support/HelpPages.h"
#include "support/TempDir.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/ORVMenu.h"
#include "platform/scene/SceneObject.h"
#include "plotter/terrain/GLTerrainRenderer.h"

namespace {

using View3DTest = View3DFixture;

// Mean colour of a 9 x 9 square.
QColor probe(const QImage& img, double fx, double fy) {
  const int cx = int(img.width() * fx), cy = int(img.height() * fy);
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = cy - 4; y <= cy + 4; ++y)
    for (int x = cx - 4; x <= cx + 4; ++x) {
      const QColor c = img.pixelColor(x, y);
      r += c.red(), g += c.green(), b += c.blue(), ++n;
    }
  return QColor(int(r / n), int(g / n), int(b / n));
}

TEST_F(View3DTest, AFixInTheBlockLoadsRoundTheBoatAndTheKnownCellsShowTheirDepthColours) {
  MakeDatabase(150, 450);  // 15 m west of the boat, 45 m east
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  EXPECT_TRUE(w.SetupRan());
  EXPECT_TRUE(w.chkFollow->isChecked());
  EXPECT_TRUE(w.Lat_1->isReadOnly());
  EXPECT_EQ(w.Lat_1->text(), "55");
  EXPECT_EQ(w.cbxN->currentText(), "N");
  EXPECT_EQ(w.windowTitle(), "Benthora 3D");
  EXPECT_EQ(w.lblVersion->text(), "Inshore mode");

  TBQXBitmapHDS* hds = w.HeightSource();
  ASSERT_EQ(hds->State(), TBQXBitmapHDS::kStateReady);
  EXPECT_EQ(hds->CellSize(), cellSize());
  EXPECT_GT(hds->DepthCount(), 10000);
  EXPECT_NEAR(hds->InterpolatedHeight(-40, 10), -150, 3);
  EXPECT_NEAR(hds->InterpolatedHeight(40, 10), -450, 3);
  // The renderer's source, bounds and scale as the window wires them.
  EXPECT_EQ(w.Terrain()->HeightDataSource(), hds);
  float l = 0, t = 0, r = 0, b = 0;
  w.TerrainRenderer1GetTerrainBounds(l, t, r, b);
  EXPECT_EQ(r - l, kGrid - 1);
  EXPECT_NEAR(w.Terrain()->Scale().z, 128.f / float(cellSize()) / 10.f, 1e-4);
  // The boat and the sky pivot on the boat's grid point.
  EXPECT_NEAR(w.BoatCube->Position().x, 0, 1);
  EXPECT_NEAR(w.SkyCube->Position().z, w.BoatCube->Position().z, 1e-4);

  const QImage img = ShowAndGrab();
  EXPECT_EQ(w.ActiveCamera(), w.SkyCamera);
  EXPECT_GT(w.Terrain()->TrianglesDrawn(), 0);
  // The sky camera looks north from behind the boat: west (shallow, sand) on the left, east
  // (deep, dark blue) on the right.
  const QColor west = probe(img, 0.3, 0.6), east = probe(img, 0.7, 0.6);
  EXPECT_GT(west.red(), west.blue()) << west.name().toStdString();
  EXPECT_GT(east.blue(), east.red() + 20) << east.name().toStdString();
  EXPECT_GT(west.lightness(), east.lightness() + 40);
  if (const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR"); !dir.isEmpty())
    img.save(QString::fromLocal8Bit(dir) + "/mainwindow_sea_bed.png");

  // While following, a key in a position edit asks to stop following; Yes stops it.
  questions.clear();
  QTest::keyClick(w.Lat_2, Qt::Key_5);
  EXPECT_EQ(questions, std::vector<std::string>{"Do you wish to stop \"Follow Boat\"?"});
  EXPECT_FALSE(w.chkFollow->isChecked());
  EXPECT_FALSE(w.Lat_2->isReadOnly());
  // The right button on a degree edit gives decimal degrees; a click on the cursor readout opens
  // the cursor information window.
  messages.clear();
  QTest::mouseClick(w.Lat_1, Qt::RightButton);
  EXPECT_EQ(messages, std::vector<std::string>{"Decimal degrees: 55 0"});
  QTest::mouseClick(w.txtMouse, Qt::LeftButton);
  auto* info = w.findChild<QWidget*>("frmMouseInfo");
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->isVisible());
  EXPECT_EQ(info->windowTitle(), "Cursor Information");

  // Closing the normal way saves the window's settings and the view's position into the profile.
  w.MutableSettings().NetLength = 66;
  w.close();
  EXPECT_EQ(profileValue("NetLength"), "66");
  EXPECT_NEAR(std::stod(profileValue("Latitude")), kLat, 1e-4);
  EXPECT_NEAR(std::stod(profileValue("Longitude")), kLon, 1e-4);
}

TEST_F(View3DTest, WithoutAFixTheViewStartsAtTheSavedPositionWithFollowBoatOff) {
  MakeDatabase(200, 200);
  std::filesystem::create_directories(data + "/profiles");
  platform::IniFile(data + "/profiles/Inshore.profile").writeString("DATA", "Latitude", "55.001");
  platform::IniFile(data + "/profiles/Inshore.profile").writeString("DATA", "Longitude", "5.002");
  TView3Dfrm& w = Open();
  EXPECT_FALSE(w.chkFollow->isChecked());
  EXPECT_FALSE(w.Lat_1->isReadOnly());
  EXPECT_NEAR(w.HeightSource()->CentreLat(), 55.001, 0.01);
  EXPECT_NEAR(w.HeightSource()->InterpolatedHeight(0, 0), -200, 3);
  // The readout shows the position before any fix or move.
  EXPECT_EQ(w.Readout()->Row(2).Value, "55\u00BA 00.060'N");
  EXPECT_FALSE(w.Readout()->Row(3).Value.empty());

  // A position typed and gone to is the position of the next start.
  ShowAndGrab();
  auto type = [](QLineEdit* e, const char* text) {
    e->selectAll();
    QTest::keyClicks(e, text);
  };
  type(w.Lat_1, "55");
  type(w.Lat_2, "3.000");
  type(w.Long_1, "5");
  type(w.Long_2, "4.500");
  QTest::mouseClick(w.btnAcceptPos, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return w.Lat_2->text() == "3.000" && w.Long_2->text() == "4.500"; }))
      << w.Lat_2->text().toStdString() << " " << w.Long_2->text().toStdString();
  Grab();
  w.close();
  EXPECT_NEAR(std::stod(profileValue("Latitude")), 55.05, 1e-4);
  EXPECT_NEAR(std::stod(profileValue("Longitude")), 5.075, 1e-4);
  window.reset();
  TView3Dfrm& again = Open();
  EXPECT_EQ(again.Lat_2->text(), "3.000");
  EXPECT_EQ(again.Long_2->text(), "4.500");
  EXPECT_NEAR(again.HeightSource()->CentreLat(), 55.05, 0.01);
}

TEST_F(View3DTest, ADeepSeaStartReadsItsOwnPositionAndShowsItsBedInWholeMetres) {
  // Deep sea: its own mode, profile and position keys, depths in whole metres.
  std::ofstream(data + "/AllUsers.profile") << "[ALLUSERS]\nDualMode=0\nCompanyCode=0\nLicenceRead=1\n";
  std::ofstream(data + "/profiles/DeepSea.profile") << "[DATA]\nLatitudeDS=55.0\nLongitudeDS=5.0\nLatitude=10\n";
  uORV_Classes::BenthoraRecord.DualMode = 0;
  uORV_Classes::BenthoraRecord.Inshore = false;
  uORV_Classes::BenthoraRecord.CurrentProfile = "DeepSea";
  TB3DDataModule::CreateDatabase(dbPath());
  benthora::fb::Services(dbPath()).SetForcedWrites(false);
  {
    TB3DDataModule fill;
    fill.SetDatabaseName(dbPath());
    fill.Connect();
    const int cell = int(std::nearbyint(UnitConversion::NmToMetres(10) / std::cos(kLat * M_PI / 180) / kGrid));
    TBQXBitmapHDS grid(kGrid);
    grid.SetCellSize(cell);
    grid.SetOrigin(kLon, kLat);
    std::vector<heightsource_testing::TCellValue> cells;
    for (int x = -kGrid / 2; x < kGrid / 2; x += 2)
      for (int y = -kGrid / 2; y < kGrid / 2; y += 2) {
        heightsource_testing::TCellValue c;
        grid.GridCellToMercator(x, y, c.mercX, c.mercY);
        c.depth = 600 + x / 4;  // a gentle slope: one metre deeper every four cells east
        cells.push_back(c);
      }
    heightsource_testing::FillDepthCells(fill, cells, 0, TPeanoDataBase::kCoarseLevel);
  }
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  EXPECT_EQ(w.lblVersion->text(), "Deep sea mode");
  EXPECT_NEAR(w.HeightSource()->CentreLat(), 55.0, 0.01);
  const QImage bed = ShowAndGrab();
  Save(bed, "deepsea_bed.png");
  TBQXBitmapHDS* hds = w.HeightSource();
  EXPECT_NEAR(hds->InterpolatedHeight(-100, 0), -575, 3);
  EXPECT_NEAR(hds->InterpolatedHeight(100, 0), -625, 3);
  // Heights are whole metres in deep sea: on this slope a step of one every few cells.
  std::set<int> heights;
  for (int x = -40; x <= 40; ++x) heights.insert(int(std::lround(hds->InterpolatedHeight(float(x), 0))));
  EXPECT_LE(heights.size(), 25u);

  // The follow-boat camera, chosen in the camera dialog; then Z held, which zooms by a step every
  // frame the viewer has the keyboard, until a step shows.
  dialogtest::whenModal<TCameraFrm>([](TCameraFrm& d) { d.SpeedButton[1]->click(); });
  w.findChild<QToolButton*>("btnCameras")->click();
  ASSERT_EQ(w.ActiveCamera(), w.FishingCamera);
  Save(Grab(), "deepsea_fishing_camera.png");
  const float lens = w.FishingCamera->FocalLength;
  auto zoomed = [&] { return w.FishingCamera->SceneScale > 1 || w.FishingCamera->FocalLength > lens; };
  QElapsedTimer held;
  held.start();
  qint64 pressed = -1000;
  while (!zoomed() && held.elapsed() < 30000) {
    // The key repeats while held, as a keyboard's does; on a shared display another window may
    // take the keyboard for a while, and the viewer is given it back.
    if (held.elapsed() - pressed >= 250) {
      if (QApplication::applicationState() != Qt::ApplicationActive || !w.Viewer()->hasFocus()) {
        w.activateWindow();
        w.Viewer()->setFocus();
      }
      QTest::keyPress(w.Viewer(), Qt::Key_Z);
      pressed = held.elapsed();
    }
    w.Viewer()->update();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QTest::keyRelease(w.Viewer(), Qt::Key_Z);
  EXPECT_TRUE(zoomed()) << "no zoom step in " << held.elapsed() << " ms of Z";
  std::printf("zoom after %lld ms of Z: scene scale %.0f, focal length %.0f\n", static_cast<long long>(held.elapsed()),
              double(w.FishingCamera->SceneScale), double(w.FishingCamera->FocalLength));
  Save(Grab(), "deepsea_zoom_z.png");
  w.close();
  EXPECT_NEAR(std::stod(platform::IniFile(data + "/profiles/DeepSea.profile").readString("DATA", "LatitudeDS", "0")), 55.0, 1e-3);
  EXPECT_EQ(platform::IniFile(data + "/profiles/DeepSea.profile").readString("DATA", "Latitude", ""), "10");
}

TEST_F(View3DTest, NoDatabaseAndYesStartsOnTheTemplate) {
  TView3Dfrm& w = Open(true);
  EXPECT_EQ(questions,
            std::vector<std::string>{"No database found. Would you like to start the system with a new empty database?"});
  EXPECT_EQ(w.StartupStatus(), "");
  EXPECT_TRUE(dm.Connected());
  EXPECT_TRUE(std::filesystem::exists(dbPath()));
  EXPECT_TRUE(std::filesystem::exists(data + "/DONT_DELETE.FDB"));
  EXPECT_EQ(w.HeightSource()->State(), TBQXBitmapHDS::kStateReady);
}

TEST_F(View3DTest, NoDatabaseAndNoEndsWithMissingDb) {
  TView3Dfrm& w = Open(false);
  EXPECT_EQ(w.StartupStatus(), "MISSINGDB");
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.SetupRan());
  EXPECT_FALSE(std::filesystem::exists(dbPath()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Couldnt establish connection to database. Please check the service Firebird is running. "
                              "Error = ",
                              0),
            0u);
}

TEST_F(View3DTest, ASmallScreenScalesTheWindowAndASessionEndSavesNothing) {
  MakeDatabase(100, 100);
  screen = QSize(800, 600);
  TView3Dfrm& w = Open();
  EXPECT_EQ(w.ScalePercent(), 78);
  w.show();
  QApplication::processEvents();
  w.MutableSettings().NetLength = 99;
  w.WMQueryEndSession();
  window.reset();
  EXPECT_EQ(profileValue("NetLength"), "<none>");
  EXPECT_FALSE(std::filesystem::exists(data + "/BenthoraForms.ini"));
}

TEST_F(View3DTest, TheWindowAndItsPanesFitA1280PixelScreen) {
  MakeDatabase(100, 100);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  w.btnXSection->click();
  QApplication::processEvents();
  const QRect screen = w.screen()->availableGeometry();
  ASSERT_GE(screen.width(), 1280);
  const QRect area(screen.topLeft(), QSize(1280, screen.height()));
  // On a 1280 pixel desktop: the window, the 3D view (the readout sits at its right edge) and
  // the cross-section's Auto box lie wholly on the screen.
  w.setGeometry(area.adjusted(0, 0, 0, -1));
  QApplication::processEvents();
  EXPECT_LE(w.frameGeometry().width(), 1280);
  // Whatever the boxes and texts hold: long plot and profile names, a long cursor text.
  w.cbxPlots->addItem("Plots of the northern grounds, winter season 2026");
  w.cbxSavedSettings->addItem("Skipper's own profile for the deep grounds");
  w.txtMouse->setText("Cursor: Rng 123.45nm Brg 123 Depth 12345 ft   Lat 55 12.345 N   Long 5 12.345 E");
  QApplication::processEvents();
  EXPECT_LE(w.minimumSizeHint().width(), 1280);
  EXPECT_LE(w.frameGeometry().width(), 1280);
  auto onScreen = [&](QWidget* c) { return QRect(c->mapToGlobal(QPoint(0, 0)), c->size()); };
  EXPECT_TRUE(area.contains(onScreen(w.Viewer()))) << w.Viewer()->width();
  EXPECT_TRUE(area.contains(onScreen(w.chkXAuto))) << onScreen(w.chkXAuto).right();
  // The status texts stand apart.
  const int depthEnd = w.txtDepth->x() + w.txtDepth->fontMetrics().horizontalAdvance(w.txtDepth->text());
  EXPECT_GE(w.txtAlt->x() - depthEnd, 10) << w.txtDepth->text().toStdString();
  Save(w.grab().toImage(), "mainwindow_1280.png");
  // No data here: the bed is at the surface, and reads 0.0, not -0.0.
  EXPECT_EQ(w.txtDepth->text(), "Depth: 0.0 m");
}

// A placement saved at the screen's bottom right, too small for the window, opens wholly on the
// screen the first time, though the window grows as its rows settle once it shows.
TEST_F(View3DTest, ATinyPlacementAtTheScreensCornerOpensWhollyOnIt) {
  MakeDatabase(100, 100);
  std::ofstream(data + "/BenthoraForms.ini")
      << "[View3Dfrm]\nPlaceShowCmd=1\nPlaceNormPosL=1200\nPlaceNormPosT=950\nPlaceNormPosR=1210\nPlaceNormPosB=960\n";
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  bool drawn = false;
  w.OnFirstTerrainFrame = [&] { drawn = true; };
  w.show();
  EXPECT_TRUE(WaitFor([&] { return drawn; }, 90000)) << "no terrain frame";
  WaitFor([] { return false; }, 500);  // the rows and panels settle
  const QRect screen = w.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(w.frameGeometry())) << w.x() << "," << w.y() << " " << w.frameGeometry().width() << "x"
                                                  << w.frameGeometry().height();
  EXPECT_EQ(w.frameGeometry().bottom(), screen.bottom()) << "moved no further than needed";
  EXPECT_EQ(w.frameGeometry().right(), screen.right());
}

TEST_F(View3DTest, TheMenusAndTheSceneObjectsAreThere) {
  MakeDatabase(100, 100);
  TView3Dfrm& w = Open();
  QStringList menus;
  for (QAction* a : w.menuBar()->actions())
    if (a->isVisible()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"E&xit", "System", "Display", "Tools", "Help"}));
  // The help page names every menu item the window shows, and none it does not.
  EXPECT_EQ(testsupport::MenuItemsNotShown(root + "/help/benthora/index.html", w.menuBar()), std::vector<std::string>{});
  EXPECT_EQ(testsupport::MenuItemsNotOnPage(root + "/help/benthora/index.html", w.menuBar()), std::vector<std::string>{});
  for (const char* name : {"BoatCube", "SkyCube", "SeaPlane", "FishingCamera", "SkyCamera", "FromBoatCamera",
                           "UnderBoatCamera", "BehindCamera", "NetCamera", "AtBottomCamera", "GLCameraRoam",
                           "GLLightSource1", "ffCompass", "ffRest", "TerrainRenderer1", "hudInfo"})
    EXPECT_NE(w.SceneObject(name), nullptr) << name;
  // Depth of view by render quality: mode 2 gives the fishing camera 4000 and the net camera 2048.
  EXPECT_EQ(w.DepthOfView(1, 0), 2);
  EXPECT_EQ(w.FishingCamera->DepthOfView, 4000);
  EXPECT_EQ(w.NetCamera->DepthOfView, 2048);
  EXPECT_EQ(w.Terrain()->QualityDistance, 400);
  w.SetRenderQuality(3);
  EXPECT_EQ(w.Terrain()->QualityDistance, 200);
  EXPECT_EQ(w.Terrain()->CLODPrecision(), 200);
  // The exception log gets the graphics card once.
  const std::string elf = data + "/benthora.elf";
  std::ofstream(elf) << "Exception: Segmentation fault\n./benthora(+0x1234)\n";
  uORV_Classes::BenthoraRecord.GraphicsRenderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  w.ErrorLogFile = elf;
  w.TagErrorLogWithGraphicsCard();
  w.TagErrorLogWithGraphicsCard();
  EXPECT_EQ(testsupport::readText(elf),
            "GRAPHIC CARD llvmpipe (LLVM 15.0.6, 256 bits)\nException: Segmentation fault\n./benthora(+0x1234)\n");

  // The profile box: a new profile from the current one, system profiles kept.
  EXPECT_EQ(w.cbxSavedSettings->currentText(), "Inshore");
  w.InputProfileName = [](std::string& text) {
    EXPECT_EQ(text, "Inshore");
    text = " Night ";
    return true;
  };
  w.CreateNewProfile1->trigger();
  EXPECT_EQ(w.cbxSavedSettings->currentText(), "Night");
  EXPECT_EQ(uORV_Classes::BenthoraRecord.CurrentProfile, "Night");
  EXPECT_TRUE(std::filesystem::exists(data + "/profiles/Night.profile"));
  // The list as it drops down: the profile files, the system profiles among them.
  w.show();
  QStyleOptionComboBox opt;
  opt.initFrom(w.cbxSavedSettings);
  opt.editable = true;
  opt.subControls = QStyle::SC_All;
  const QRect arrow =
      w.cbxSavedSettings->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, w.cbxSavedSettings);
  QTest::mouseClick(w.cbxSavedSettings, Qt::LeftButton, {}, arrow.center());
  ASSERT_TRUE(WaitFor([&] { return w.cbxSavedSettings->view()->isVisible(); }));
  QStringList listed;
  for (int i = 0; i < w.cbxSavedSettings->count(); ++i) listed << w.cbxSavedSettings->itemText(i);
  EXPECT_EQ(listed, (QStringList{"DeepSea", "Inshore", "Night"}));
  w.cbxSavedSettings->hidePopup();
  EXPECT_EQ(w.cbxSavedSettings->currentText(), "Night");
  w.cbxSavedSettings->setEditText("Inshore");
  messages.clear();
  w.mnuDeletecurrentprofile->trigger();
  EXPECT_EQ(messages, std::vector<std::string>{"Can not delete a system profile"});
  w.cbxSavedSettings->setEditText("Night");
  w.mnuDeletecurrentprofile->trigger();
  EXPECT_FALSE(std::filesystem::exists(data + "/profiles/Night.profile"));
  EXPECT_EQ(w.cbxSavedSettings->currentText(), w.cbxSavedSettings->itemText(0));
  uORV_Classes::BenthoraRecord.CurrentProfile = "Inshore";

  // Exit closes the window the normal way.
  w.show();
  w.Exit1->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(w.isVisible());
  EXPECT_NE(profileValue("NetLength"), "<none>");
}

TEST_F(View3DTest, TheGotoPlotterButtonAndThePlotterMenuFollowThePlotterKind) {
  MakeDatabase(100, 100);
  struct Case {
    int family, image;
    const char* menu;
  } cases[] = {{1, 11, "Plotter Setup..."}, {2, 18, "C-Plot Setup..."}};
  std::vector<QImage> shown;
  for (const Case& c : cases) {
    TView3Dfrm& w = Open();
    // As found at creation (no plotter is installed here); the window shows it.
    uORV_Classes::BenthoraRecord.PlotterFamily = c.family;
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.btnPlotter->property("imageIndex").toInt(), c.image) << c.family;
    EXPECT_EQ(w.mnuPlotter->text().toStdString(), c.menu) << c.family;
    ASSERT_FALSE(w.btnPlotter->icon().isNull()) << c.family;
    shown.push_back(w.btnPlotter->icon().pixmap(16, 16).toImage());
    window.reset();
  }
  EXPECT_NE(shown[0], shown[1]) << "the two images look alike";
  uORV_Classes::BenthoraRecord.PlotterFamily = 0;
  // The cursor's material follows the plotter found (none here: the SeaPlot family), not the
  // exchange version a skipper may set to 2.
  platform::IniFile(data + "/AllUsers.profile").writeString("ALLUSERS", "SharedMemoryVersion", "2");
  TView3Dfrm& w = Open();
  EXPECT_EQ(uORV_Classes::BenthoraRecord.SharedMemoryVersion, 2);
  EXPECT_EQ(w.CursorMaterial, "SPPCursor");
}

TEST_F(View3DTest, ClassicModeBuildsTheReducedInterface) {
  MakeDatabase(100, 100);
  platform::IniFile(data + "/AllUsers.profile").writeString("ALLUSERS", "DualMode", "2");
  uORV_Classes::ConfigRecord.Classic = true;
  TView3Dfrm& w = Open();
  EXPECT_EQ(w.lblVersion->text(), "Classic");
  for (QWidget* hidden : std::initializer_list<QWidget*>{w.btnPlotter, w.btnNetOut, w.btnLines, w.cbxSavedSettings,
                                                         w.btnRoughHard, w.pnlRH, w.spnWireOut})
    EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
  EXPECT_FALSE(w.mnuDynamicRH->isChecked());
  EXPECT_FALSE(w.mnuTracking->isVisible());
  EXPECT_TRUE(w.btnDepth->isChecked());
  EXPECT_EQ(platform::IniFile(data + "/AllUsers.profile").readString("ALLUSERS", "Triplogging", ""), "0");
  EXPECT_FALSE(w.Settings().EnableRH);
}

// Share of the pixels of a region (fractions of the picture) that differ clearly between two
// pictures of the same view.
double differingShare(const QImage& a, const QImage& b, QRectF part) {
  const QRect r(int(part.x() * a.width()), int(part.y() * a.height()), int(part.width() * a.width()),
                int(part.height() * a.height()));
  long n = 0, differ = 0;
  for (int y = r.top(); y <= r.bottom(); y += 2)
    for (int x = r.left(); x <= r.right(); x += 2) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      ++n;
      if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 90) ++differ;
    }
  return n ? double(differ) / double(n) : 1;
}

// What the 3D view shows some frames after the start.
struct TStartView {
  QImage picture;
  bool boat = false, readout = false;
  float compassRadius = 0;
};

TEST_F(View3DTest, MissingPaletteBoxesAtStartLeaveThe3DViewAsANormalStartDrawsIt) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  const auto start = [&](bool realBoxes) {
    window.reset();
    if (realBoxes) {
      window = std::make_unique<TView3Dfrm>(&dm, TView3DHooks{});
    } else {
      Open();
    }
    TView3Dfrm& w = *window;
    EXPECT_EQ(w.StartupStatus(), "");
    const QImage first = ShowAndGrab();
    TStartView v;
    v.picture = Grab(40);
    v.boat = w.BoatForm && w.BoatForm->Visible;
    v.readout = w.Readout() && w.Readout()->Visible;
    if (w.ffCompass) v.compassRadius = w.ffCompass->BoundingRadius();
    Save(first, realBoxes ? "start_after_boxes_first.png" : "start_normal_first.png");
    return v;
  };
  const TStartView normal = start(false);
  Save(normal.picture, "start_normal.png");
  ASSERT_TRUE(messages.empty()) << messages.front();

  // The saved palette is a user's palette that is no longer there.
  window.reset();
  // A session end in an earlier test of this process leaves the application quitting, which
  // ends every box at once; a started program is not quitting.
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  platform::IniFile(data + "/profiles/Inshore.profile").writeString("DATA", "Pal-DName", "Gone");
  BoxAnswerer answerer;
  const TStartView boxed = start(true);
  Save(boxed.picture, "start_after_boxes.png");
  ASSERT_FALSE(answerer.texts.empty());
  for (const std::string& t : answerer.texts)
    EXPECT_EQ(t, "Missing palette file " + data + "/UserPalettes/Gone.cpt. Switching to default");
  EXPECT_EQ(window->cbxPalette->currentText(), "Benthora #1");

  EXPECT_EQ(boxed.boat, normal.boat);
  EXPECT_EQ(boxed.readout, normal.readout);
  EXPECT_NEAR(boxed.compassRadius, normal.compassRadius, normal.compassRadius * 0.05);
  // The compass (bottom left), the boat (middle) and the readout draw where and as large as they
  // do after a normal start.
  EXPECT_LT(differingShare(normal.picture, boxed.picture, QRectF(0, 0.6, 0.3, 0.4)), 0.1) << "compass";
  EXPECT_LT(differingShare(normal.picture, boxed.picture, QRectF(0.35, 0.35, 0.3, 0.3)), 0.1) << "boat";
  EXPECT_LT(differingShare(normal.picture, boxed.picture, QRectF(0, 0, 1, 1)), 0.05) << "whole view";
}

// Each built-in palette picked in the list comes from the installed file; a data folder that
// lost the first one gets it back with the same bands.
TEST_F(View3DTest, EveryBuiltInPalettePickedInTheListLoadsFromTheInstallation) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  const std::string pal0 = data + "/BenthoraPalettes/pal0.cpt", installed = testsupport::readText(pal0);
  ASSERT_FALSE(installed.empty());
  std::filesystem::remove(pal0);
  TView3Dfrm& w = Open();
  EXPECT_EQ(testsupport::readText(pal0), installed);
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  ASSERT_EQ(w.cbxPalette->currentText(), "Benthora #1");
  ASSERT_GE(w.cbxPalette->count(), 8);
  std::vector<TDepthPalette::TStrip> strips{w.Palette()->Strip()};
  for (int n = 2; n <= 8; ++n) {
    const QString name = QString("Benthora #%1").arg(n);
    w.cbxPalette->setFocus();
    QTest::keyClick(w.cbxPalette, Qt::Key_Down);
    ASSERT_EQ(w.cbxPalette->currentText(), name);
    const std::string file = data + "/BenthoraPalettes/pal" + std::to_string(n - 1) + ".cpt";
    const std::vector<TPaletteBand> bands = ParsePaletteText(testsupport::readText(file));
    ASSERT_EQ(w.Palette()->BandCount(), int(bands.size())) << file;
    for (int i = 0; i < int(bands.size()); ++i) {
      const TPaletteBand& got = w.Palette()->GetBand(i);
      const TPaletteBand& want = bands[std::size_t(i)];
      EXPECT_EQ(std::tie(got.StartR, got.StartG, got.StartB, got.EndR, got.EndG, got.EndB),
                std::tie(want.StartR, want.StartG, want.StartB, want.EndR, want.EndG, want.EndB))
          << name.toStdString() << " band " << i;
    }
    EXPECT_EQ(profileValue("Pal-DName"), name.toStdString());
    for (const TDepthPalette::TStrip& other : strips) EXPECT_NE(w.Palette()->Strip(), other) << name.toStdString();
    strips.push_back(w.Palette()->Strip());
  }
  for (const std::string& m : messages) EXPECT_EQ(m.find("Missing palette file"), std::string::npos) << m;
}

}  // namespace
