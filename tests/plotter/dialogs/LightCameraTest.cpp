// Light direction, camera selection and the picture-in-picture inset through their widgets, on
// the scene layer's real cameras and inset sprite.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <memory>

#include "Common/settings/SettingsFixture.h"
#include "DialogTestSupport.h"
#include "platform/ini/IniFile.h"
#include "platform/scene/Hud.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Viewer.h"
#include "plotter/dialogs/LightCamera.h"

using namespace dialogtest;
using platform::IniFile;
using uORV_Classes::BenthoraRecord;

namespace {

// Gives the light, camera and inset dialogs a host with seven cameras and a sprite, then checks
// what the dialogs do to them, to BenthoraRecord and to the profile. The host also records the
// inset camera, the refreshes and the light angles it is handed. Modal dialogs block the caller,
// so the action on them is queued before the click or exec that opens them. The last test swaps in
// a host backed by a real viewer and checks the drawn pixels.
struct SceneHost : IPlotterHost {
  SceneHost() {
    for (int i = 1; i <= 7; ++i) {
      cams[i] = std::make_unique<TGLCamera>();
      cams[i]->Name = "camera" + std::to_string(i);
    }
  }
  // Slots count from 1. The array has eight entries so that a slot is its own index; entry 0 stays
  // empty and a slot outside 1 to 7 answers null.
  TGLCamera* Camera(int slot) override { return slot >= 1 && slot <= 7 ? cams[slot].get() : nullptr; }
  QSize ViewerSize() override { return {1024, 768}; }
  TGLHUDSprite* InsetSprite() override { return &sprite; }
  void SetInsetCamera(TGLCamera* c) override { inset = c; }
  void SetInsetFrameCounter(int) override { ++insetRefreshes; }
  void SetLightDirection(int angle) override {
    IPlotterHost::SetLightDirection(angle);
    lights.push_back(angle);
  }
  std::array<std::unique_ptr<TGLCamera>, 8> cams;
  TGLHUDSprite sprite;
  TGLCamera* inset = nullptr;
  int insetRefreshes = 0;
  std::vector<int> lights;
};

class CameraTest : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    BenthoraRecord.CurrentProfile = "Trawl";
    // The dialog's bar shows the angle less 180, so this start reads as 0.
    BenthoraRecord.LightAngle = 180;
    BenthoraRecord.LightAuto = false;
    BenthoraRecord.PinPCam = 5;
    BenthoraRecord.PinPSize = 256;
    BenthoraRecord.PinPFrameRate = 4;
  }
  std::string stored(const std::string& key) { return IniFile(profileFile("Trawl")).readString("DATA", key, "<none>"); }
  SceneHost host;
};

TEST_F(CameraTest, LightOpensUnchangedAndDefaultGivesTerrainAt360) {
  TfrmLight d(&host);
  EXPECT_EQ(d.GaugeBar1->value(), 0);
  EXPECT_EQ(d.lblAngle->text(), "0");
  EXPECT_EQ(BenthoraRecord.LightAngle, 180);
  EXPECT_TRUE(d.radTerrain->isChecked());
  d.btnDefault->click();
  EXPECT_EQ(BenthoraRecord.LightAngle, 360);
  EXPECT_FALSE(BenthoraRecord.LightAuto);
  // The dialog has not been shown, so isVisible would be false for each child; isVisibleTo asks
  // whether the child would show along with its parent.
  EXPECT_TRUE(d.Shape1->isVisibleTo(&d));
  // The sun at bearing 180: straight below the circle's centre, 110 pixels off.
  const QPoint centre = d.Shape1->geometry().topLeft() + QPoint(51, 63);
  EXPECT_EQ(d.imgSun->x() + 15, centre.x());
  EXPECT_EQ(d.imgSun->y() + 15, centre.y() + 110);
  saveShot(d, "dlg-light-terrain");
}

// Each change of mode turns the light by 180 within a full circle: 180 becomes 360, then 180
// again. The bar's 90 is stored as 270. Exit must undo both the angle and the mode, whatever was
// clicked in between.
TEST_F(CameraTest, LightModeSwitchesTurnHalfWayAndExitRestores) {
  TfrmLight d(&host);
  d.show();
  d.radBoat->click();
  EXPECT_TRUE(BenthoraRecord.LightAuto);
  EXPECT_EQ(BenthoraRecord.LightAngle, 360);
  EXPECT_TRUE(d.Image3->isVisible());
  EXPECT_FALSE(d.Shape1->isVisible());
  saveShot(d, "dlg-light-boat");
  d.radTerrain->click();
  EXPECT_EQ(BenthoraRecord.LightAngle, 180);  // Terrain, Boat, Terrain: back where it was
  EXPECT_FALSE(BenthoraRecord.LightAuto);

  d.GaugeBar1->setValue(90);
  EXPECT_EQ(BenthoraRecord.LightAngle, 270);
  EXPECT_EQ(d.lblAngle->text(), "90");
  d.radBoat->click();
  d.btnExit->click();
  EXPECT_FALSE(BenthoraRecord.LightAuto);
  EXPECT_EQ(BenthoraRecord.LightAngle, 180);
  // The host is given the angle without the 180 offset, so the restored 180 reaches it as 0.
  EXPECT_EQ(host.lights.back(), 0);
}

TEST_F(CameraTest, ResetRecallsEveryCameraAndAnswersTheCurrentOne) {
  for (int i = 1; i <= 7; ++i) {
    // Values differ from slot to slot, so a camera recalled from another slot's keys would fail
    // the checks below.
    host.cams[i]->SetPosition(float(i), float(2 * i), float(3 * i));
    host.cams[i]->SceneScale = 1.0f + i;
    host.cams[i]->FocalLength = 40.0f + i;
    StoreCamera(host.cams[i].get(), i);
    // Moves the camera away after storing, so that the expected position can only come from the
    // recall.
    host.cams[i]->SetPosition(99, 99, 99);
    host.cams[i]->FocalLength = 10;
  }
  TCameraFrm d(&host);
  d.Prepare(2, true);
  int result = 0;
  // exec runs its own event loop and returns when the dialog closes, so the click has to be queued
  // first. The answer 2 is the current camera given to Prepare.
  QTimer::singleShot(0, [&] {
    saveShot(d, "dlg-cameras");
    d.ResetBtn->click();
  });
  result = d.exec();
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(d.CameraChosen);
  for (int i = 1; i <= 7; ++i) {
    EXPECT_FLOAT_EQ(host.cams[i]->Position().x, float(i));
    EXPECT_FLOAT_EQ(host.cams[i]->Position().z, float(3 * i));
    EXPECT_FLOAT_EQ(host.cams[i]->SceneScale, 1.0f + i);
    EXPECT_FLOAT_EQ(host.cams[i]->FocalLength, 40.0f + i);
  }
}

TEST_F(CameraTest, CameraButtonsAndInsetButtonsNumberTheCamerasApart) {
  TCameraFrm d(&host);
  d.Prepare(1, true);
  d.show();
  d.sbn[3]->click();
  EXPECT_EQ(host.inset, host.cams[5].get());  // inset 3: the behind-net camera
  // The profile keeps the number of the inset button, 3, and not the camera slot 5 that it stands
  // for.
  EXPECT_EQ(stored("PinPCam"), "3");
  EXPECT_TRUE(d.chkPinP->isChecked());
  EXPECT_TRUE(host.sprite.Visible);
  EXPECT_GT(host.insetRefreshes, 0);
  d.SpeedButton[3]->click();  // camera button 3: the from-boat camera for the main view
  EXPECT_EQ(d.result(), 3);
  // The result is a camera number, and QDialog::Accepted is 1 as well, so this flag is what tells
  // a chosen camera from a plain accept.
  EXPECT_TRUE(d.CameraChosen);

  TCameraFrm noNet(&host);
  // Without a net, both ways to camera slot 5 are closed: inset button 3 is hidden and camera
  // button 5 is disabled.
  noNet.Prepare(1, false);
  noNet.show();
  EXPECT_FALSE(noNet.sbn[3]->isVisible());
  EXPECT_FALSE(noNet.SpeedButton[5]->isEnabled());
  EXPECT_TRUE(noNet.NoNetImage->isVisible());
  noNet.btnExit->click();
  EXPECT_EQ(noNet.result(), QDialog::Rejected);
}

TEST_F(CameraTest, InsetSetupPlacesTheSpriteInItsCorner) {
  BenthoraRecord.PinPDisplay = true;
  TCameraFrm d(&host);
  d.show();
  whenModal<TfrmPinP>([](TfrmPinP& p) {
    EXPECT_TRUE(p.rbn256->isChecked());
    EXPECT_TRUE(p.rbnLeftTop->isChecked());
    p.rbn512->setChecked(true);
    p.rbnBottomRight->setChecked(true);
    saveShot(p, "dlg-pinp");
    p.Button1->click();
  });
  d.btnPinP->click();
  EXPECT_FLOAT_EQ(host.sprite.Width, 512);
  // The sprite is placed by its centre, half its size in from the right and bottom edges: 1024 -
  // 256 = 768 and 768 - 256 = 512.
  EXPECT_FLOAT_EQ(host.sprite.Position().x, 768);
  EXPECT_FLOAT_EQ(host.sprite.Position().y, 512);
  EXPECT_EQ(stored("PinPSize"), "512");
  EXPECT_EQ(stored("PinPOnRight"), "1");
  EXPECT_EQ(stored("PinPDisplay"), "1");

  whenModal<TfrmPinP>([](TfrmPinP& p) {
    p.rbn256->setChecked(true);
    p.Button2->click();  // Cancel changes nothing
  });
  d.btnPinP->click();
  EXPECT_EQ(BenthoraRecord.PinPSize, 512);
  d.chkPinP->click();
  EXPECT_FALSE(host.sprite.Visible);
  EXPECT_EQ(stored("PinPDisplay"), "0");
}

// The inset as the viewer draws it: 512 pixels in the bottom right corner of a 1024 x 768 view.
TEST_F(CameraTest, TheInsetIsDrawnCentredInItsCorner) {
  // The pointer named sprite hides the base class's own sprite, so the dialog works on the one in
  // the scene. ViewerSize uses viewer without a check, so both pointers must be set before a
  // dialog gets this host.
  struct ViewerHost : SceneHost {
    QSize ViewerSize() override { return viewer->size(); }
    void InvalidateViewer() override { viewer->update(); }
    TGLHUDSprite* InsetSprite() override { return sprite; }
    TGLSceneViewer* viewer = nullptr;
    TGLHUDSprite* sprite = nullptr;
  } vhost;
  TGLScene scene;
  auto* origin = scene.Objects().AddNewChild<TGLDummyCube>();
  auto* camera = scene.Objects().AddNewChild<TGLCamera>();
  camera->SetPosition(0, 0, 10);
  camera->TargetObject = origin;
  auto* sprite = scene.Objects().AddNewChild<TGLHUDSprite>();
  sprite->Visible = false;
  // Unlit pure red lets the pixels be compared exactly, with no shading to allow for.
  sprite->Material.Lighting = false;
  sprite->Material.FrontDiffuse[0] = 1;
  sprite->Material.FrontDiffuse[1] = sprite->Material.FrontDiffuse[2] = 0;
  TGLSceneViewer viewer;
  viewer.Scene = &scene;
  viewer.Camera = camera;
  viewer.resize(1024, 768);
  viewer.show();
  QApplication::processEvents();
  vhost.viewer = &viewer;
  vhost.sprite = sprite;

  BenthoraRecord.PinPDisplay = true;
  TCameraFrm d(&vhost);
  whenModal<TfrmPinP>([](TfrmPinP& p) {
    p.rbn512->setChecked(true);
    p.rbnBottomRight->setChecked(true);
    p.Button1->click();
  });
  d.btnPinP->click();
  ASSERT_TRUE(sprite->Visible);
  const QImage img = viewer.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  // The pixel positions below hold only if the grabbed image has one pixel for each unit of the
  // view.
  ASSERT_EQ(img.size(), QSize(1024, 768));
  const QRgb red = qRgb(255, 0, 0);
  EXPECT_EQ(img.pixel(768, 512), red);    // the centre
  // The square covers 512 to 1023 across and 256 to 767 down. The samples lie a pixel or more
  // inside it and three pixels outside, clear of rounding at the edge.
  EXPECT_EQ(img.pixel(514, 258), red);    // just inside its top left corner
  EXPECT_EQ(img.pixel(1022, 766), red);   // the view's corner
  EXPECT_NE(img.pixel(509, 512), red);    // left of it
  EXPECT_NE(img.pixel(768, 253), red);    // above it
  viewer.hide();
}

}  // namespace
