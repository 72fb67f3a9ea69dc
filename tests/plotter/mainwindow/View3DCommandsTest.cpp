// The window's own commands over a real database: the map resolution reloads at its cell size,
// Sea leaves lake mode, the sea plane's options, one route per camera command with the switch's
// rules, the information panel's rows, the rescale request and the light from the dialogs.
#include <QAction>
#include <QMenuBar>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

#include "View3DFixture.h"
#include "platform/scene/Hud.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/Materials.h"
#include "platform/scene/ORVMenu.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Shapes.h"
#include "plotter/dialogs/BenthoraOptions.h"
#include "plotter/dialogs/DialogTestSupport.h"
#include "plotter/dialogs/InfoPanel.h"
#include "plotter/dialogs/LightCamera.h"
#include "plotter/dialogs/PlotterHost.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "plotter/mainwindow/View3DLive.h"
#include "support/HelpPages.h"

using namespace dialogtest;
using uORV_Classes::BenthoraRecord;
using uORV_Classes::LakeRecord;

namespace {

class View3DCommandsTest : public View3DFixture {
protected:
  void SetUp() override {
    View3DFixture::SetUp();
    // An earlier test's session end asked the application to quit, which ends every modal loop
    // at once until the application's own loop has run again.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }
  static void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  static int cellSizeFor(int resolution) {
    return int(std::nearbyint(UnitConversion::NmToMetres(uORV_Functions::AreaSizeNm(resolution, true)) /
                              std::cos(kLat * M_PI / 180) / kGrid));
  }
};

TEST_F(View3DCommandsTest, HelpMenuOpensTheInstalledContentsOrSaysTheyAreMissing) {
  MakeDatabase(100, 100);
  TView3Dfrm& w = Open();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  testsupport::OpenedPages opened;
  const std::string page = root + "/help/benthora/index.html";  // installed by the fixture
  ASSERT_TRUE(testsupport::ChooseFromMenuBar(w.menuBar(), "Help", "Help"));
  const auto pages = opened.Take();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].path, page);
  EXPECT_EQ(pages[0].title, "Benthora 3D plotter");

  messages.clear();
  std::filesystem::remove_all(root + "/help/benthora");
  ASSERT_TRUE(testsupport::ChooseFromMenuBar(w.menuBar(), "Help", "Help"));
  EXPECT_TRUE(opened.Take().empty());
  EXPECT_EQ(messages, std::vector<std::string>{"The help pages are not installed: " + page});
}

TEST_F(View3DCommandsTest, ALogThatNoProgramCanOpenIsSaidSo) {
  MakeDatabase(100, 100);
  TView3Dfrm& w = Open();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  std::ofstream(uORV_Classes::BootLogPath, std::ios::app) << "Run Benthora\n";
  // No desktop launcher on the search path: the desktop cannot open the file.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "", 1);
  messages.clear();
  const bool chosen = testsupport::ChooseFromMenuBar(w.menuBar(), "Help", "View boot log");
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(messages, std::vector<std::string>{"No program on this desktop could open " + uORV_Classes::BootLogPath});
}

TEST_F(View3DCommandsTest, MapResolutionReloadsAtItsCellSizeAndNoToTheWidestKeepsIt) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open(/*answerYes=*/false);
  ASSERT_EQ(w.StartupStatus(), "");
  TBQXBitmapHDS* hds = w.HeightSource();
  ASSERT_EQ(w.cbxMapResolution->count(), 6);
  EXPECT_EQ(w.cbxMapResolution->currentIndex(), 1);
  EXPECT_EQ(hds->CellSize(), cellSize());

  choose(w.cbxMapResolution, 3);
  EXPECT_EQ(hds->State(), TBQXBitmapHDS::kStateReady);
  EXPECT_EQ(hds->CellSize(), cellSizeFor(3));
  EXPECT_GT(cellSizeFor(3), cellSize());
  EXPECT_EQ(BenthoraRecord.CellSizeInUse, cellSizeFor(3));
  EXPECT_EQ(profileValue("MapResolution"), "3");
  EXPECT_NEAR(hds->CentreLat(), kLat, 0.01);
  // Follow Boat as it was, the tool bars back, the change over.
  EXPECT_TRUE(w.chkFollow->isChecked());
  EXPECT_TRUE(w.Lat_1->isReadOnly());
  EXPECT_TRUE(w.pnlTools->isEnabled());
  EXPECT_FALSE(w.MapResolutionChanging());
  EXPECT_FALSE(w.spnWireOut->isReadOnly());

  // The widest area while the net is tracked: No keeps everything as it was.
  w.actTrackNet->setChecked(true);
  choose(w.cbxMapResolution, 5);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("Changing to max resolution will stop net tracking"), std::string::npos);
  EXPECT_EQ(w.cbxMapResolution->currentIndex(), 3);
  EXPECT_EQ(hds->CellSize(), cellSizeFor(3));
  EXPECT_EQ(profileValue("MapResolution"), "3");
  EXPECT_FALSE(BenthoraRecord.WidestArea);
  w.actTrackNet->setChecked(false);

  // Without a net track the widest area is taken; the wire-out edit is then read-only.
  choose(w.cbxMapResolution, 5);
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(hds->CellSize(), cellSizeFor(5));
  EXPECT_TRUE(BenthoraRecord.WidestArea);
  EXPECT_TRUE(w.spnWireOut->isReadOnly());
  choose(w.cbxMapResolution, 1);
  EXPECT_EQ(hds->CellSize(), cellSize());
  EXPECT_FALSE(w.spnWireOut->isReadOnly());
  EXPECT_NEAR(hds->InterpolatedHeight(40, 10), -450, 3);
}

TEST_F(View3DCommandsTest, SeaLeavesLakeModeAndTheSeaPlaneNeedsItsTexture) {
  MakeDatabase(200, 200);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  uORV_Functions::SetLakeMode(true, false, 120, "Loch Test");
  w.mnuSetupLake->setChecked(true);
  w.mnuSea->setChecked(false);
  w.mnuSea->trigger();
  EXPECT_FALSE(LakeRecord.Active);
  EXPECT_TRUE(w.mnuSea->isChecked());
  EXPECT_FALSE(w.mnuSetupLake->isChecked());
  EXPECT_EQ(w.txtAlt->text(), "Mode: Sea  Alt: Sealevel");
  EXPECT_EQ(w.lblVersion->text(), "Inshore mode");
  EXPECT_EQ(uORV_Functions::VarToStr(uORV_Functions::ReadAllUsersValue("Lake", "s", "x")), "");
  EXPECT_EQ(w.HeightSource()->State(), TBQXBitmapHDS::kStateReady);

  auto* seaItem = w.findChild<QAction*>("mnuDisplaySeaSurface");
  ASSERT_TRUE(seaItem);
  auto answer = [](bool show, int alpha) {
    whenModal<TdlgSealevel>([show, alpha](TdlgSealevel& d) {
      d.chkDisplaySealevel->setChecked(show);
      d.tbTransp->setValue(alpha);
      d.btnOk->click();
    });
  };
  // No texture (an installation that lost it): the message, and nothing saved.
  std::filesystem::remove(root + "/textures/sea1.jpg");
  const std::string alphaBefore = profileValue("SeaAlpha");
  answer(true, 7);
  seaItem->trigger();
  EXPECT_EQ(messages.back(), "missing sea texture");
  EXPECT_EQ(profileValue("SeaAlpha"), alphaBefore);
  EXPECT_NE(alphaBefore, "7");

  std::filesystem::create_directories(root + "/textures");
  QImage sea(8, 8, QImage::Format_RGB32);
  sea.fill(QColor(20, 60, 160));
  ASSERT_TRUE(sea.save(QString::fromStdString(root + "/textures/sea1.jpg")));
  struct Case {
    bool show;
    int alpha;
    float diffuseAlpha, y;
  } cases[] = {{true, 7, 0.7f, 0}, {false, 3, 0, -400}};
  for (const Case& c : cases) {
    answer(c.show, c.alpha);
    seaItem->trigger();
    const TGLLibMaterial* m = w.GLMaterialLibrary1->LibMaterialByName("seatex");
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->Material.FrontDiffuse[3], c.diffuseAlpha, 1e-5) << c.show;
    EXPECT_EQ(w.SeaPlane->Position().y, c.y);
    EXPECT_EQ(w.SeaPlane->Width, float(kGrid));
    EXPECT_EQ(profileValue("SeaAlpha"), std::to_string(c.alpha));
    EXPECT_EQ(BenthoraRecord.SeaLevel, c.show);
  }
}

TEST_F(View3DCommandsTest, DebugMarkersAndTheShadingBase) {
  MakeDatabase(150, 450);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  auto item = [&](const char* name) {
    auto* a = w.findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  };
  TGLSceneObject& root = w.GLScene1->Objects();
  // "Show ITI Sphere", "Show Search Area": shown exactly while checked.
  for (bool on : {true, false}) {
    item("mnuShowITISphere")->trigger();
    EXPECT_EQ(root.FindChild("GLITINet", false)->Visible, on);
    item("mnuShowSearchArea")->trigger();
    for (int i = 1; i <= 8; ++i) {
      TGLSceneObject* corner = root.FindChild("GLCorner" + std::to_string(i), false);
      ASSERT_NE(corner, nullptr) << i;
      EXPECT_EQ(corner->Visible, on) << i;
    }
  }
  // "Show Boat Cameras" toggles the two camera markers.
  item("mnuShowBoatCameras")->trigger();
  EXPECT_TRUE(w.BoatCube->FindChild("GLSphereUB")->Visible);
  EXPECT_TRUE(w.BoatCube->FindChild("GLSphereFB")->Visible);
  item("mnuShowBoatCameras")->trigger();
  EXPECT_FALSE(w.BoatCube->FindChild("GLSphereUB")->Visible);

  // "Shading" asks for the base, which the height source takes at once; a word changes nothing.
  whenModal<TTxtInpFrm>([](TTxtInpFrm& d) {
    EXPECT_EQ(d.windowTitle(), "shading");
    EXPECT_EQ(d.InfoEdit->text(), "64");
    d.InfoEdit->setText("40");
    d.OkBtn->click();
  });
  item("Shading1")->trigger();
  EXPECT_EQ(w.ShadingBase, 40);
  EXPECT_EQ(w.HeightSource()->ShadingLevel(), 40);
  messages.clear();
  whenModal<TTxtInpFrm>([](TTxtInpFrm& d) {
    d.InfoEdit->setText("dark");
    d.OkBtn->click();
  });
  item("Shading1")->trigger();
  EXPECT_EQ(w.ShadingBase, 40);
  EXPECT_EQ(messages, std::vector<std::string>{"'dark' is not a valid integer value"});
}

TEST_F(View3DCommandsTest, CameraCommandsShareOneSwitchWithItsRules) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  auto* button = w.findChild<QToolButton*>("btnCameras");
  auto* menu = w.findChild<QAction*>("CameraSelector1");
  auto* reset = w.findChild<QAction*>("actResetCam");
  ASSERT_TRUE(button && menu && reset);
  w.MutableSettings().ShowBoat = 0;
  w.GLDisk1->Visible = true;

  // The forward view hides the drop line; the boat markers follow ShowBoat.
  whenModal<TCameraFrm>([](TCameraFrm& d) { d.SpeedButton[4]->click(); });
  button->click();
  EXPECT_EQ(w.ActiveCamera(), w.UnderBoatCamera);
  EXPECT_FALSE(w.Lines1->Visible);
  EXPECT_FALSE(w.GLDisk1->Visible);
  EXPECT_TRUE(w.Live().CameraChanged);

  // The menu item takes the same way: the sky camera over the boat, the drop line back.
  w.MutableSettings().ShowBoat = 1;
  w.SkyCube->SetPosition(w.BoatCube->Position() + TVector3f{30, 0, 30});
  whenModal<TCameraFrm>([](TCameraFrm& d) { d.SpeedButton[2]->click(); });
  menu->trigger();
  EXPECT_EQ(w.ActiveCamera(), w.SkyCamera);
  EXPECT_TRUE(w.Lines1->Visible);
  EXPECT_TRUE(w.GLDisk1->Visible);
  EXPECT_NEAR(w.SkyCube->Position().x, w.BoatCube->Position().x, 1e-4);

  // Leaving the dialog without a choice keeps the camera.
  whenModal<TCameraFrm>([](TCameraFrm& d) { d.btnExit->click(); });
  button->click();
  EXPECT_EQ(w.ActiveCamera(), w.SkyCamera);

  // Reset puts the cameras back where the table holds them and keeps the active one.
  const TVector3f sky = w.SkyCamera->Position();
  const TVector3f under = w.UnderBoatCamera->Position();
  w.SkyCamera->SetPosition(sky + TVector3f{10, 20, 30});
  w.UnderBoatCamera->SetPosition(under + TVector3f{1, 2, 3});
  reset->trigger();
  EXPECT_EQ(w.ActiveCamera(), w.SkyCamera);
  for (auto [was, cam] : {std::pair{sky, w.SkyCamera}, std::pair{under, w.UnderBoatCamera}}) {
    EXPECT_NEAR(cam->Position().x, was.x, 1e-4);
    EXPECT_NEAR(cam->Position().y, was.y, 1e-4);
    EXPECT_NEAR(cam->Position().z, was.z, 1e-4);
  }
}

TEST_F(View3DCommandsTest, InfoPanelRowsRescaleAndLightReachTheScene) {
  MakeDatabase(150, 450);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  auto* item = w.findChild<QAction*>("mnuInfoPanel");
  ASSERT_TRUE(item);
  const TGLORVMenu& readout = *w.Readout();
  ASSERT_TRUE(readout.Row(2).Show);  // latitude and longitude by default

  // Closed by its close box: the rows take the boxes, the choices are not written, the size stays.
  whenModal<TdlgInfoPanel>([](TdlgInfoPanel& d) {
    d.checks[0]->setChecked(false);  // "Lat Long"
    d.checks[7]->setChecked(true);   // "Cursor Position"
    d.rgpInfoPanel[0]->setChecked(true);
    d.close();
  });
  item->trigger();
  EXPECT_FALSE(readout.Row(2).Show);
  EXPECT_FALSE(readout.Row(3).Show);
  EXPECT_TRUE(readout.Row(19).Show);
  EXPECT_TRUE(readout.Row(20).Show);
  EXPECT_TRUE(readout.IsVisible);
  EXPECT_EQ(profileValue("DisplayInfoLL"), "1");  // the dialog's default, the unticked box not written

  // "Apply" with "Hide": written, and the readout goes.
  whenModal<TdlgInfoPanel>([](TdlgInfoPanel& d) {
    d.rgpInfoPanel[0]->setChecked(true);
    d.btnCloseIP->click();
  });
  item->trigger();
  EXPECT_FALSE(readout.IsVisible);
  EXPECT_EQ(profileValue("DisplayInfoPanelSize"), "0");

  // A dialog's rescale request: the boat takes its own proportions times the zoom factor at the
  // next one-second tick.
  IPlotterHost* host = w.DialogHost();
  w.BoatForm->SetScale(1, 1, 1);
  host->RequestRescale();
  w.tmrOneSecTimer();
  const float k = w.SkyZoomFactor();
  const std::array<float, 3> own = w.BoatScaleFactors();
  EXPECT_NEAR(w.BoatForm->Scale().x, k * own[0], 1e-5);
  EXPECT_NEAR(w.BoatForm->Scale().z, k * own[2], 1e-5);
  EXPECT_FALSE(w.Live().CameraChanged);

  // The light dialog's angle: stored plus 180 and the light placed there.
  struct Case {
    int dialogAngle, stored;
  } cases[] = {{90, 270}, {270, 90}, {180, 360}};
  for (const Case& c : cases) {
    host->SetLightDirection(c.dialogAngle);
    EXPECT_EQ(BenthoraRecord.LightAngle, c.stored) << c.dialogAngle;
    EXPECT_EQ(w.Settings().LightAngle, c.stored) << c.dialogAngle;
    EXPECT_EQ(w.LightAzimuth(), float(c.stored)) << c.dialogAngle;
  }
}

}  // namespace
