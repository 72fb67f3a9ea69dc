// The live 3D view driven as a skipper drives it: keys and drags through the X test extension,
// a steamed track, picture-in-picture, a recording, a screenshot, units and the saved camera.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QOpenGLWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <tuple>

#include "View3DFixture.h"
#include "plotter/chart/MouseInfo.h"
#include "support/HelpPages.h"
#include "XTestInput.h"
#include "platform/scene/AviWriter.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/ORVMenu.h"
#include "plotter/dialogs/LightCamera.h"
#include "plotter/mainwindow/View3DLive.h"
#include "Common/terrain/DepthPalette.h"
#include "plotter/palette/PaletteLogic.h"
#include "plotter/terrain/BenthoraTexturing.h"
#include "plotter/terrain/GLTerrainRenderer.h"

namespace {

class NavigationTest : public View3DFixture {
protected:
  static void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The viewer has the keyboard and the pointer, as after a click on it.
  void focusViewer() {
    window->activateWindow();
    window->raise();
    const QPoint c = window->Viewer()->mapToGlobal(window->Viewer()->rect().center());
    xinput::Move(c.x(), c.y());
    spin(200);
    window->Viewer()->setFocus();
    spin(100);
  }
  void hold(const char* key, int ms) {
    ASSERT_TRUE(xinput::Key(key, true));
    spin(ms);
    xinput::Key(key, false);
    spin(100);
  }
  // Holds the key until the condition holds (frames come slowly on a software renderer).
  bool holdUntil(const char* key, const std::function<bool()>& done, int maxMs = 8000) {
    if (!xinput::Key(key, true)) return false;
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < maxMs) spin(20);
    xinput::Key(key, false);
    spin(100);
    return done();
  }
  // A point of the viewer on the screen, away from the boat in the middle of the view.
  QPoint onScreen(double fx, double fy) {
    QPoint p = window->Viewer()->mapToGlobal(
        QPoint(int(window->Viewer()->width() * fx), int(window->Viewer()->height() * fy)));
    const QRect screen = window->screen()->geometry().adjusted(150, 150, -150, -150);
    return QPoint(std::clamp(p.x(), screen.left(), screen.right()), std::clamp(p.y(), screen.top(), screen.bottom()));
  }
  // A drag with one button, from a point of the view by (dx, dy) in steps.
  void drag(int button, int dx, int dy) {
    const QPoint c = onScreen(0.3, 0.3);
    xinput::Move(c.x(), c.y());
    spin(50);
    xinput::Button(button, true);
    spin(50);
    for (int i = 1; i <= 10; ++i) {
      xinput::Move(c.x() + dx * i / 10, c.y() + dy * i / 10);
      spin(30);
    }
    xinput::Button(button, false);
    spin(100);
  }
  static double difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1e9;
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.height(); y += 7)
      for (int x = 0; x < a.width(); x += 7) {
        const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
        sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        ++n;
      }
    return sum / n;
  }
  QImage frameNow() {
    spin(150);
    return window->Viewer()->grabFramebuffer();
  }
  TView3Dfrm& OpenShown() {
    TView3Dfrm& w = Open();
    EXPECT_EQ(w.StartupStatus(), "");
    ShowAndGrab();
    focusViewer();
    return w;
  }
};

TEST_F(NavigationTest, KeysAndDragsMoveTheCamerasAndThePicture) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = OpenShown();
  ASSERT_EQ(w.ActiveCamera(), w.SkyCamera);
  TGLCamera& sky = *w.SkyCamera;
  const QImage start = frameNow();

  // Z zooms in (the sky camera's lens is at 50: the scene scale grows); X zooms back out.
  EXPECT_TRUE(holdUntil("z", [&] { return sky.SceneScale > 2; })) << "Z did not reach the frame";
  const QImage zoomed = frameNow();
  EXPECT_GT(difference(start, zoomed), 5);
  const float zoomedScale = sky.SceneScale;
  hold("x", 250);
  EXPECT_LT(sky.SceneScale, zoomedScale);
  while (sky.SceneScale > 1) hold("x", 100);
  EXPECT_EQ(sky.SceneScale, 1);

  // Page Up brings the sky camera nearer its pivot, Page Down takes it away.
  const float d0 = sky.DistanceToTarget();
  EXPECT_TRUE(holdUntil("Prior", [&] { return sky.DistanceToTarget() < d0 * 0.6f; }));
  const float d1 = sky.DistanceToTarget();
  EXPECT_TRUE(holdUntil("Next", [&] { return sky.DistanceToTarget() > d1 * 1.5f; }));

  // Arrows move the sky camera's pivot: Up away from the camera (north), Right east (-x).
  TVector3f pivot = w.SkyCube->Position();
  EXPECT_TRUE(holdUntil("Up", [&] { return w.SkyCube->Position().z > pivot.z + 1; }));
  EXPECT_NEAR(w.SkyCube->Position().x, pivot.x, 1e-3);
  pivot = w.SkyCube->Position();
  EXPECT_TRUE(holdUntil("Right", [&] { return w.SkyCube->Position().x < pivot.x - 1; }));
  EXPECT_NEAR(w.SkyCube->Position().z, pivot.z, 1e-3);

  // F11 and F12 turn the boat with a boat-bound camera.
  w.SelectCamera(3);
  spin(100);
  const TVector3f before = w.BoatCube->Direction();
  auto turned = [&] {
    const TVector3f after = w.BoatCube->Direction();
    return std::abs(after.x - before.x) + std::abs(after.z - before.z) > 0.1f;
  };
  EXPECT_TRUE(holdUntil("F12", turned));
  w.SelectCamera(2);
  spin(100);

  // Three drags: left orbits, middle pans, right zooms.
  const TVector3f camAt = sky.Position();
  const float dist = sky.DistanceToTarget();
  drag(1, 120, 0);
  EXPECT_GT(Length(sky.Position() - camAt), 5);
  EXPECT_NEAR(sky.DistanceToTarget(), dist, dist * 0.05f);
  const TVector3f pivotBefore = w.SkyCube->Position();
  drag(2, 0, 100);
  EXPECT_GT(Length(w.SkyCube->Position() - pivotBefore), 1);
  const float distBefore = sky.DistanceToTarget();
  drag(3, 0, 120);
  EXPECT_GT(sky.DistanceToTarget(), distBefore * 1.1f);
  const QImage moved = frameNow();
  EXPECT_GT(difference(start, moved), 5);
  // The cursor readout over the sea bed.
  const QPoint bed = onScreen(0.4, 0.6);
  xinput::Move(bed.x(), bed.y());
  spin(200);
  EXPECT_TRUE(w.txtMouse->text().startsWith("Cursor: Rng ")) << w.txtMouse->text().toStdString();

  // Shift with D and B shows the Debug menu, with its warning; again hides it without one.
  focusViewer();
  messages.clear();
  xinput::Key("Shift_L", true);
  xinput::Key("d", true);
  xinput::Key("b", true);
  spin(150);
  xinput::Key("b", false);
  xinput::Key("d", false);
  xinput::Key("Shift_L", false);
  spin(100);
  EXPECT_TRUE(w.mnuDebug->menuAction()->isVisible());
  EXPECT_EQ(messages, std::vector<std::string>{"Warning! this menu is used at your own risk"});
  xinput::Key("Shift_L", true);
  xinput::Key("d", true);
  xinput::Key("b", true);
  spin(150);
  xinput::Key("b", false);
  xinput::Key("d", false);
  xinput::Key("Shift_L", false);
  spin(100);
  EXPECT_FALSE(w.mnuDebug->menuAction()->isVisible());
  EXPECT_EQ(messages.size(), 1u);

  // Shift with B and "+" or "-" scales the boat by 1.5 up or down; with R back to its configured
  // scale (the sky camera's zoom on top).
  const float configured = w.BoatForm->Scale().x / w.SkyZoomFactor();
  struct ScaleStep {
    const char* key;
    float factor;
  };
  for (const ScaleStep& s : {ScaleStep{"equal", 1.5f}, ScaleStep{"equal", 2.25f}, ScaleStep{"minus", 1.5f},
                             ScaleStep{"r", 1.f}}) {
    focusViewer();
    xinput::Key("Shift_L", true);
    xinput::Key("b", true);
    spin(100);
    xinput::Key(s.key, true);
    spin(100);
    xinput::Key(s.key, false);
    xinput::Key("b", false);
    xinput::Key("Shift_L", false);
    spin(100);
    EXPECT_NEAR(w.BoatForm->Scale().x / w.SkyZoomFactor(), configured * s.factor, 1e-4f * s.factor) << s.key;
  }

  // The roam camera: on from the Tools menu, the cursor hidden; Escape ends it.
  QAction* roam = w.findChild<QAction*>("mnuRoamCamera");
  ASSERT_NE(roam, nullptr);
  roam->trigger();
  EXPECT_EQ(w.ActiveCamera(), w.GLCameraRoam);
  EXPECT_EQ(w.Viewer()->cursor().shape(), Qt::BlankCursor);
  focusViewer();
  const TVector3f roamAt = w.DCRoam->Position();
  xinput::Button(1, true);  // the left button flies forward
  spin(300);
  xinput::Button(1, false);
  EXPECT_GT(Length(w.DCRoam->Position() - roamAt), 0.5f);
  hold("Escape", 200);
  EXPECT_EQ(w.ActiveCamera(), w.SkyCamera);
  EXPECT_FALSE(roam->isChecked());
  if (const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR"); !dir.isEmpty())
    frameNow().save(QString::fromLocal8Bit(dir) + "/navigation_moved.png");
}

TEST_F(NavigationTest, ASteamedTrackChangesTheBedUnderIt) {
  MakeDatabase(150, 450);  // 15 m west of the boat, 45 m east
  PublishFix(kLat, kLon);
  ASSERT_TRUE(ship->SetDateAndTime(13, 12, 2026, 10, 0, 0));
  // A tide of 2 m: the soundings are reduced by it.
  ASSERT_TRUE(ship->SetMixedChannel(1, 1, {}));
  ASSERT_TRUE(ship->SetTimedValue(2.0));
  TView3Dfrm& w = OpenShown();
  ASSERT_TRUE(w.chkFollow->isChecked());
  EXPECT_EQ(w.Readout()->Row(6).Value, "2.0m");
  TBQXBitmapHDS* hds = w.HeightSource();
  const float bedBefore = hds->InterpolatedHeight(-130, 0);
  ASSERT_NEAR(bedBefore, -150, 5);
  const size_t pointsBefore = hds->DepthPointCount();

  // West along the row y = 0, two cells a fix, 30 m under the keel.
  ASSERT_TRUE(ship->SetFloatChannel(8, 30));
  for (int i = 0; i <= 20; ++i) {
    double lat = 0, lon = 0;
    hds->GridToLatLong(float(-150 + 2 * i), 0, lat, lon);
    ASSERT_TRUE(ship->WritePosition(lat, lon));
    ASSERT_TRUE(ship->SetDateAndTime(13, 12, 2026, 10, 1 + i / 60, i % 60));
    spin(120);
  }
  spin(500);
  EXPECT_GT(hds->DepthPointCount(), pointsBefore + 10);
  // Each live sounding lies at the tide less the depth under the keel: 2 m - 30 m.
  int tided = 0, untided = 0;
  for (const TDepthPoint& p : hds->DepthPointsCopy()) tided += p.z == -280.f, untided += p.z == -300.f;
  EXPECT_GT(tided, 10);
  EXPECT_EQ(untided, 0);
  const float bedAfter = hds->InterpolatedHeight(-130, 0);
  EXPECT_LT(bedAfter, -220) << "the live soundings did not reach the bed";
  // Away from the track the bed is as it was.
  EXPECT_NEAR(hds->InterpolatedHeight(-130, 150), -150, 5);
  // The boat followed, and the readout shows the sounder.
  EXPECT_NEAR(-w.BoatCube->Position().x / w.Terrain()->Scale().x, -110, 2);
  EXPECT_EQ(w.Readout()->Row(4).Value, "30.0 m");
  // The sounder depth stands beside the legend.
  const double lo = w.minDepth->currentText().toDouble(), hi = w.maxDepth->currentText().toDouble();
  ASSERT_TRUE(lo < 30 && 30 < hi) << lo << ".." << hi;
  EXPECT_TRUE(w.shpDepth->isVisibleTo(w.DepthLegend->parentWidget()));
  EXPECT_EQ(w.shpDepth->y(), int(std::nearbyint((w.DepthLegend->height() - 2) * (30 - lo) / (hi - lo))) + w.DepthLegend->y() - 3);
  EXPECT_NE(w.Readout()->Row(2).Value.find("55"), std::string::npos);
  // The shading texture took only the changed rows of the regrids' shadings, and shows the
  // same picture as the whole shading placed anew.
  const auto shading = hds->ShadingBitmap();
  EXPECT_NE(shading->Base, 0u) << "the last shading was made whole";
  const int g = shading->Width;
  QImage whole(g, g, QImage::Format_RGB32);
  BenthoraTexturing::PlaceShadingRows(whole, shading->Pixels.data(), g, hds->WindowLeft(), hds->WindowBottom(), 0, g);
  const QImage& shown = w.TerrainLibrary->LibMaterialByName("shader")->Material.Texture.Image();
  ASSERT_EQ(shown.size(), whole.size());
  EXPECT_TRUE(shown == whole.convertToFormat(shown.format()));
}

// An area without a sounding gives the legend a range from nothing; the first soundings that
// arrive there set it as the Auto button would, so that their depths show in the palette's colours.
TEST_F(NavigationTest, TheFirstSoundingsOnAnEmptyAreaSetTheLegendsRange) {
  TB3DDataModule::CreateDatabase(dbPath());  // no cell anywhere
  PublishFix(kLat, kLon);
  ASSERT_TRUE(ship->SetDateAndTime(13, 12, 2026, 10, 0, 0));
  TView3Dfrm& w = OpenShown();
  ASSERT_TRUE(w.chkFollow->isChecked());
  TBQXBitmapHDS* hds = w.HeightSource();
  ASSERT_EQ(hds->DepthCount(), 0);
  const std::string emptyRange = w.minDepth->currentText().toStdString() + ".." + w.maxDepth->currentText().toStdString();
  EXPECT_LT(w.maxDepth->currentText().toInt(), 104) << emptyRange;
  const QImage before = frameNow();

  // Soundings of 104 m to 120 m, steaming west along the row y = 0.
  for (int i = 0; i <= 24; ++i) {
    ASSERT_TRUE(ship->SetFloatChannel(8, float(104 + 16 * i / 24)));
    double lat = 0, lon = 0;
    hds->GridToLatLong(float(-2 * i), 0, lat, lon);
    ASSERT_TRUE(ship->WritePosition(lat, lon));
    ASSERT_TRUE(ship->SetDateAndTime(13, 12, 2026, 10, 1, i));
    spin(120);
  }
  ASSERT_TRUE(WaitFor([&] { return hds->InterpolatedHeight(-20, 0) < -1000; })) << "the live soundings did not reach the bed";
  // The range now spans the soundings: the Auto button's range of the area round the boat.
  EXPECT_TRUE(WaitFor([&] { return w.maxDepth->currentText().toInt() >= 120; }))
      << "still " << w.minDepth->currentText().toStdString() << ".." << w.maxDepth->currentText().toStdString()
      << ", from " << emptyRange;
  const int lo = w.minDepth->currentText().toInt(), hi = w.maxDepth->currentText().toInt();
  EXPECT_LE(lo, 104);
  EXPECT_LE(hi, 130);
  float low = 0, high = 0;
  hds->GetDepthRangeImmediate(low, high);
  const palette::TBoxRange autoRange = palette::AutoRange(low, high, 0, true, 10, 0);
  EXPECT_EQ(lo, autoRange.Min);
  EXPECT_EQ(hi, autoRange.Max);
  // The terrain's colour strip is spread over it: 104 m and 120 m take different colours.
  const TDepthPalette& pal = *w.Palette();
  const auto stripColour = [&](float z) {
    const float low = float(pal.StripLow), top = float(pal.LandTop > 0 ? pal.LandTop : pal.StripHigh);
    const int i = std::clamp(int((z - low) / (top - low) * TDepthPalette::kStripWidth), 0, TDepthPalette::kStripWidth - 1);
    const TStripPixel p = pal.Strip()[std::size_t(i)];
    return QColor(p.R, p.G, p.B);
  };
  EXPECT_NE(stripColour(-1040), stripColour(-1200)) << "the soundings show in one colour";
  const QImage after = frameNow();
  if (const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR"); !dir.isEmpty()) {
    before.save(QString::fromLocal8Bit(dir) + "/navigation_empty_area.png");
    after.save(QString::fromLocal8Bit(dir) + "/navigation_first_soundings.png");
    w.grab().save(QString::fromLocal8Bit(dir) + "/navigation_first_soundings_window.png");
  }

  // From then on the range is the skipper's or the next area's: more soundings leave it alone.
  w.minDepth->setEditText("100");
  w.maxDepth->setEditText("125");
  for (int i = 25; i <= 35; ++i) {
    ASSERT_TRUE(ship->SetFloatChannel(8, 60));
    double lat = 0, lon = 0;
    hds->GridToLatLong(float(-2 * i), 0, lat, lon);
    ASSERT_TRUE(ship->WritePosition(lat, lon));
    ASSERT_TRUE(ship->SetDateAndTime(13, 12, 2026, 10, 1, i));
    spin(120);
  }
  ASSERT_TRUE(WaitFor([&] { return hds->InterpolatedHeight(-66, 0) > -700; }));
  EXPECT_EQ(w.minDepth->currentText(), "100");
  EXPECT_EQ(w.maxDepth->currentText(), "125");
}

TEST_F(NavigationTest, PictureInPictureRecordingScreenshotUnitsAndTheSavedCamera) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = OpenShown();
  // Mid-session: the inset's own set-up after the first frames has run with the inset off.
  ASSERT_TRUE(WaitFor([&] { return !w.Live().FirstAfterRender && !w.tmrPinP->isActive(); }));
  spin(300);
  ASSERT_FALSE(w.hudPinP->Visible);
  const QImage before = frameNow();
  // The camera dialog's inset box, then an inset camera; the dialog closes with Exit.
  // (The dialog may process messages before it runs its own loop: it is waited for by time.)
  auto inCameraDialog = [&](const std::function<void(TCameraFrm&)>& act) {
    QTimer poll;
    QElapsedTimer since;
    since.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* d = dynamic_cast<TCameraFrm*>(QApplication::activeModalWidget());
      if (!d && since.elapsed() < 30000) return;
      poll.stop();
      ASSERT_NE(d, nullptr) << "no camera dialog came up";
      act(*d);
    });
    poll.start(20);
    w.findChild<QToolButton*>("btnCameras")->click();
  };
  auto chooseInset = [&](bool tickBox, int insetButton) {
    inCameraDialog([&](TCameraFrm& d) {
      if (tickBox) QTest::mouseClick(d.chkPinP, Qt::LeftButton, {}, QPoint(6, d.chkPinP->height() / 2));
      d.sbn[insetButton]->click();
      d.btnExit->click();
    });
  };
  const QRect inset(16, 16, 224, 224);
  // The inset's picture once it has changed from `was` (frames come slowly on a software renderer).
  auto insetAfter = [&](const QImage& was) {
    QImage now;
    WaitFor([&] { return difference((now = frameNow()).copy(inset), was.copy(inset)) > 10; });
    return now;
  };
  // Distinct colours (by 16 levels a channel): a blank inset has one.
  auto colours = [](const QImage& img) {
    std::set<int> c;
    for (int y = 0; y < img.height(); y += 3)
      for (int x = 0; x < img.width(); x += 3) {
        const QColor p = img.pixelColor(x, y);
        c.insert(p.red() / 16 * 256 + p.green() / 16 * 16 + p.blue() / 16);
      }
    return c.size();
  };
  chooseInset(true, 2);  // the sky camera, which the main view shows too
  ASSERT_TRUE(uORV_Classes::BenthoraRecord.PinPDisplay);
  ASSERT_TRUE(w.hudPinP->Visible);
  EXPECT_EQ(w.hudPinP->Width, 256);
  const QImage sky = insetAfter(before);
  // The inset shows the sky camera's picture of the terrain: the main view's middle, drawn small.
  const int vh = before.height();
  const QImage middle = before.copy((before.width() - vh) / 2, 0, vh, vh)
                            .scaled(256, 256, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .copy(inset);
  EXPECT_GT(colours(sky.copy(inset)), 8u);
  EXPECT_LT(difference(sky.copy(inset), middle), 60) << "not the sky camera's picture";
  EXPECT_GT(difference(sky.copy(inset), before.copy(inset)), 10);
  // The inset keeps its light and colours whichever camera the main view uses: the aft view
  // (the ordinary companion of an overview inset), the follow camera, and the sky camera again.
  const auto meanColour = [](const QImage& img) {
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < img.height(); y += 4)
      for (int x = 0; x < img.width(); x += 4, ++n) {
        const QColor p = img.pixelColor(x, y);
        r += p.red(), g += p.green(), b += p.blue();
      }
    return QColor(int(r / n), int(g / n), int(b / n));
  };
  const QColor skyMean = meanColour(sky.copy(inset));
  const QRect mainPart(300, 300, 500, 300);
  QImage previousMain = sky;
  int swapped = 0;
  QObject::connect(w.Viewer(), &QOpenGLWidget::frameSwapped, [&swapped] { ++swapped; });
  for (const auto& [button, camera, name] : {std::tuple{3, w.FromBoatCamera, "aft"}, std::tuple{1, w.FishingCamera, "follow"},
                                             std::tuple{2, w.SkyCamera, "sky"}}) {
    inCameraDialog([button = button](TCameraFrm& d) { d.SpeedButton[button]->click(); });
    EXPECT_EQ(w.ActiveCamera(), camera) << name;
    QImage now;
    EXPECT_TRUE(WaitFor([&] { return difference((now = frameNow()).copy(mainPart), previousMain.copy(mainPart)) > 5; }))
        << "the main view did not change to the " << name << " camera";
    // Enough frames for the inset to be drawn again twice.
    swapped = 0;
    WaitFor([&] { return swapped > 2 * (uORV_Classes::BenthoraRecord.PinPFrameRate + 1); });
    now = frameNow();
    previousMain = now;
    const QColor m = meanColour(now.copy(inset));
    EXPECT_LT(std::abs(m.red() - skyMean.red()) + std::abs(m.green() - skyMean.green()) + std::abs(m.blue() - skyMean.blue()), 8)
        << "main camera " << name << ": the inset's mean colour " << m.name().toStdString() << ", with the sky camera "
        << skyMean.name().toStdString();
    EXPECT_LT(difference(now.copy(inset), sky.copy(inset)), 8) << "main camera " << name;
    if (const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR"); !dir.isEmpty())
      now.save(QString::fromLocal8Bit(dir) + "/navigation_pinp_main_" + name + ".png");
  }
  // Another inset camera: another picture in the corner, the rest of the view unchanged.
  chooseInset(false, 5);  // the aft view from the boat
  const QImage withPinP = insetAfter(sky);
  EXPECT_GT(colours(withPinP.copy(inset)), 8u);
  EXPECT_GT(difference(withPinP.copy(inset), sky.copy(inset)), 10);
  EXPECT_LT(difference(sky.copy(550, 450, 250, 200), withPinP.copy(550, 450, 250, 200)), 10);
  std::printf("inset: colours %zu/%zu, sky vs middle %.1f, sky vs terrain %.1f, aft vs sky %.1f\n",
              colours(sky.copy(inset)), colours(withPinP.copy(inset)), difference(sky.copy(inset), middle),
              difference(sky.copy(inset), before.copy(inset)), difference(withPinP.copy(inset), sky.copy(inset)));
  if (const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR"); !dir.isEmpty()) {
    sky.save(QString::fromLocal8Bit(dir) + "/navigation_pinp_sky.png");
    withPinP.save(QString::fromLocal8Bit(dir) + "/navigation_pinp.png");
  }
  // A double click on it swaps the two views' cameras; one outside it does not.
  QTest::mouseDClick(w.Viewer(), Qt::LeftButton, {}, QPoint(400, 300));
  spin(100);
  EXPECT_EQ(w.ActiveCamera(), w.SkyCamera);
  QTest::mouseDClick(w.Viewer(), Qt::LeftButton, {}, QPoint(100, 100));
  spin(300);
  EXPECT_EQ(w.ActiveCamera(), w.FromBoatCamera);

  // A 3 s recording at 10 FPS, stopped with E.
  focusViewer();
  QAction* tenFps = w.findChild<QAction*>("N10FPS1");
  ASSERT_NE(tenFps, nullptr);
  // The codec choice follows the message; the skipper takes the offered codec with Return.
  QString codecChoice;
  QTimer::singleShot(0, [&] {
    QWidget* d = nullptr;
    QElapsedTimer t;
    t.start();
    while (!(d = QApplication::activeModalWidget()) && t.elapsed() < 10000) spin(20);
    ASSERT_NE(d, nullptr);
    codecChoice = d->windowTitle() + ": " + d->findChild<QComboBox*>("cbxCodec")->currentText();
    QTest::keyClick(d, Qt::Key_Return);
  });
  tenFps->trigger();
  EXPECT_EQ(codecChoice, "Video Compression: Motion JPEG");
  ASSERT_TRUE(w.Recording());
  EXPECT_EQ(messages.back(), "Select video codec following this message. To stop recording press E on your keyboard.");
  spin(3000);
  hold("e", 100);
  ASSERT_FALSE(w.Recording());
  const std::string movie = data + "/BenthoraMov.avi";
  const TAviInfo info = ReadAviInfo(movie);
  ASSERT_TRUE(info.Valid) << info.Error;
  EXPECT_EQ(info.Width, w.Viewer()->width() & ~1);
  EXPECT_EQ(info.Height, w.Viewer()->height() & ~1);
  EXPECT_EQ(info.Rate, 10u);
  // 30 ticks; a frame is taken from the next drawing, so a slow renderer gives fewer.
  EXPECT_GE(info.MoviFrames, 4);
  EXPECT_LE(info.MoviFrames, 32);
  EXPECT_TRUE(info.IndexMatches);
  const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
  if (!ffprobe.isEmpty()) {
    QProcess p;
    p.start(ffprobe, {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                      "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=nw=1",
                      QString::fromStdString(movie)});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = p.readAllStandardOutput();
    EXPECT_TRUE(out.contains("codec_name=mjpeg")) << out.toStdString();
    EXPECT_TRUE(out.contains(QString("width=%1").arg(info.Width))) << out.toStdString();
    EXPECT_TRUE(out.contains("r_frame_rate=10/1")) << out.toStdString();
    EXPECT_TRUE(out.contains(QString("nb_read_frames=%1").arg(info.MoviFrames))) << out.toStdString();
  } else {
    ADD_FAILURE() << "ffprobe is not installed (scripts/packages.txt)";
  }

  // A screenshot of the screen, saved where the dialog said.
  const std::string shot = root + "/shot.jpg";
  w.AskScreenShotFile = [&](std::string& f) {
    EXPECT_EQ(f, data + "/Benthora.jpg");
    f = shot;
    return true;
  };
  w.findChild<QAction*>("mnuScreenShot")->trigger();
  QImage saved(QString::fromStdString(shot));
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size(), w.screen()->size());

  // Units: the palette range goes through metres; the same unit again changes nothing.
  w.minDepth->setEditText("100");
  w.maxDepth->setEditText("3000");
  w.Feet1->trigger();
  EXPECT_EQ(w.minDepth->currentText(), "328");
  EXPECT_EQ(w.maxDepth->currentText(), "9842");
  EXPECT_TRUE(w.Feet1->isChecked());
  EXPECT_FALSE(w.Metres1->isChecked());
  EXPECT_EQ(w.lblUnit->text(), "ft");
  w.Metres1->trigger();
  EXPECT_EQ(w.minDepth->currentText(), "100");
  EXPECT_EQ(w.maxDepth->currentText(), "3000");

  // The saved camera: a good file is applied, a damaged or impossible one leaves the camera.
  struct Case {
    const char* text;
    TGLCamera* camera;
    bool applied;
  } cases[] = {{"1\n1.000\n80.000\n-40.000\n0.000\n0.000\n1.000\n1.000\n50.000\n", w.SkyCamera, true},
               {"9\n2.000\n81.000\n-40.000\n0.000\n0.000\n1.000\n1.000\n50.000\n", w.SkyCamera, true},
               {"6\n3.000\n82.000\n-40.000\n0.000\n0.000\n1.000\n1.000\n50.000\n", w.SkyCamera, false},
               {"1\nnan\n80.000\n-40.000\n0.000\n0.000\n1.000\n1.000\n50.000\n", nullptr, false},
               {"1\n1.000\n80.000\n-40.000\n0.000\n0.000\n0.000\n1.000\n50.000\n", nullptr, false},
               {"1\n1.000\n80.000\n", nullptr, false}};
  for (const Case& c : cases) {
    w.SelectCamera(1);
    const TVector3f skyBefore = w.SkyCamera->Position();
    std::ofstream(data + "/lastcamera.txt") << c.text;
    w.RestoreLastCamera();
    EXPECT_EQ(w.ActiveCamera(), c.camera ? c.camera : w.FishingCamera) << c.text;
    EXPECT_EQ(Length(w.SkyCamera->Position() - skyBefore) > 0.5f, c.applied) << c.text;
  }
  // Closing writes the active camera back.
  w.SelectCamera(2);
  w.SkyCamera->SetPosition(0, 77, -33);
  w.close();
  std::ifstream in(data + "/lastcamera.txt");
  std::string first, x, y;
  in >> first >> x >> y;
  EXPECT_EQ(first, "1");
  EXPECT_EQ(y, "77.000");
}

// A change of depth unit shows at once in every cursor readout (the text under the view, the
// readout's row and the cursor information window), with the pointer still: no mouse move.
// A far go-to with the pointer resting on the bed: the cursor line reads the new ground under
// it, not the old ground's figures.
TEST_F(NavigationTest, AfterAFarGoToTheCursorLineReadsTheNewGround) {
  MakeDatabase(1100, 1100);  // 110 m at home
  constexpr double farLat = 42 + 20 / 60.0, farLon = -(70 + 30 / 60.0);
  AddSurvey([](int, int) { return 480; }, farLat, farLon);  // 48 m there
  PublishFix(kLat, kLon);
  TView3Dfrm& w = OpenShown();
  const QPoint bed = onScreen(0.6, 0.7);
  xinput::Move(bed.x(), bed.y());
  ASSERT_TRUE(WaitFor([&] { return w.txtMouse->text().contains("Depth 110 m"); })) << w.txtMouse->text().toStdString();
  ASSERT_TRUE(GoTo(farLat, farLon));
  EXPECT_TRUE(WaitFor([&] { return w.txtMouse->text().contains("Depth 048 m"); }, 10000))
      << "the cursor line reads " << w.txtMouse->text().toStdString();
  Save(w.grab().toImage(), "cursor_line_after_goto.png");
  w.close();
}

TEST_F(NavigationTest, TheCursorReadoutsFollowAUnitChangeWithoutAMouseMove) {
  MakeDatabase(300, 300);  // 30 m everywhere: 98 ft
  PublishFix(kLat, kLon);
  TView3Dfrm& w = OpenShown();
  // The pointer over the bed, away from where the menus drop.
  const QPoint bed = onScreen(0.7, 0.75);
  xinput::Move(bed.x(), bed.y());
  ASSERT_TRUE(WaitFor([&] { return w.txtMouse->text().endsWith(" m"); })) << w.txtMouse->text().toStdString();
  QTest::mouseClick(w.txtMouse, Qt::LeftButton);
  auto* info = w.findChild<TfrmMouseInfo*>("frmMouseInfo");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->lblDepth->text(), "030m") << "the opened window shows the cursor's reading at once";

  QMenu* units = nullptr;
  for (QAction* a : w.mnuDisplay->actions())
    if (a->text() == "Depth Units") units = a->menu();
  ASSERT_NE(units, nullptr);
  struct Row {
    const char *item, *cursorText, *windowText, *suffix;
    double depth;
  };
  for (const Row& r : {Row{"Feet", "Depth 098 ft", "098ft", " ft", 98.4}, Row{"Metres", "Depth 030 m", "030m", " m", 30}}) {
    SCOPED_TRACE(r.item);
    QTest::mouseClick(w.menuBar(), Qt::LeftButton, {}, w.menuBar()->actionGeometry(w.mnuDisplay->menuAction()).center());
    ASSERT_TRUE(testsupport::ClickMenuItem(w.mnuDisplay, "Depth Units"));
    ASSERT_TRUE(testsupport::ClickMenuItem(units, r.item));
    spin(200);
    EXPECT_TRUE(w.txtMouse->text().contains(r.cursorText)) << w.txtMouse->text().toStdString();
    const std::string row = w.Readout()->Row(21).Value;
    EXPECT_TRUE(row.size() > 3 && row.substr(row.size() - std::strlen(r.suffix)) == r.suffix) << row;
    EXPECT_NEAR(std::atof(row.c_str()), r.depth, 0.5) << row;
    EXPECT_EQ(info->lblDepth->text(), r.windowText);
  }
  EXPECT_TRUE(w.Metres1->isChecked());
  Save(w.grab().toImage(), "cursor_readout_metres.png");
  w.close();
}

}  // namespace
