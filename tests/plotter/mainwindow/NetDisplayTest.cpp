// The trawl net in the real main window: the net dialog driven as a new user would, each net
// type and the search area drawn, and a Scanmar net reported by the real hub fed over UDP.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

#include "Common/components/IASciEdit.h"
#include "BoxAnswerer.h"
#include "HubWindowFixture.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/Hud.h"
#include "platform/scene/Shapes.h"
#include "plotter/mainwindow/NetDlg.h"
#include "plotter/mainwindow/NetInfo.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/mainwindow/View3DNet.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/vessel/NetCore.h"
#include "plotter/vessel/TrackLines.h"
#include "support/TempDir.h"

namespace {

class NetDisplay : public HubWindowFixture {
protected:
  void SetUp() override {
    HubWindowFixture::SetUp();
    defaultWait = 60000;  // the hub on a loaded machine
    TIASciEdit::SetMessageShower([this](QWidget*, const QString& t) { messages.push_back(t.toStdString()); });
  }
  void TearDown() override {
    NetSystem = 0;
    HubWindowFixture::TearDown();
  }
  static int Differing(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); y += 2)
      for (int x = 0; x < a.width(); x += 2) {
        const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
        n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 30;
      }
    return n;
  }
  QPointF ScreenPoint(const TVector3f& p) {
    TGLCamera* cam = window->Viewer()->Camera;
    const int w = window->Viewer()->width(), h = window->Viewer()->height();
    const TVector3f ndc = (cam->ProjectionMatrix(w, h) * cam->ViewMatrix()).Project(p);
    return QPointF((ndc.x + 1) / 2 * w, (1 - ndc.y) / 2 * h);
  }
  // Pixels probed: the view grabbed with and without the net model differs, over an area that
  // holds the projection of the model's middle (the doors and cables are drawn in both).
  void ExpectNetDrawn(const std::string& screenshot) {
    TVector3f lo, hi;
    window->Netform->GetExtents(lo, hi);
    const QPointF centre = ScreenPoint(window->Netform->LocalToAbsolute((lo + hi) * 0.5f));
    const QImage with = Grab();
    Save(with, screenshot);
    window->Netform->Visible = false;
    const QImage without = Grab();
    window->Netform->Visible = true;
    int n = 0;
    QRect drawn;
    for (int y = 0; y < with.height(); y += 2)
      for (int x = 0; x < with.width(); x += 2) {
        const QColor p = with.pixelColor(x, y), q = without.pixelColor(x, y);
        if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) <= 30) continue;
        ++n;
        drawn |= QRect(x - 2, y - 2, 5, 5);
      }
    ASSERT_GT(n, 50) << "no net drawn (its middle projects to " << centre.x() << "," << centre.y() << ")";
    EXPECT_TRUE(drawn.contains(centre.toPoint())) << "the net drawn over " << drawn.x() << "," << drawn.y() << " "
                                                  << drawn.width() << "x" << drawn.height() << ", its middle at "
                                                  << centre.x() << "," << centre.y();
  }
  TNetFrm* OpenDialog(TView3Dfrm& w) {
    QTest::mouseClick(w.btnNetOut, Qt::LeftButton);
    TNetFrm* d = w.NetDialog();
    if (d) {
      EXPECT_TRUE(WaitFor([&] { return d->isVisible(); }));
      // Another test's window on the shared display may keep the focus; the typing below goes
      // to the widgets themselves, so the dialog need not become active.
      d->activateWindow();
      (void)QTest::qWaitForWindowActive(d, 2000);
    }
    return d;
  }
  // A computed net through the dialog: wire out 100 m, sweep 60 m, applied.
  bool ApplyComputedNet(TView3Dfrm& w) {
    TNetFrm* d = OpenDialog(w);
    if (!d) return false;
    Type(d->WireEdit, "100");
    Type(d->SweepEdit, "60");
    QTest::mouseClick(d->applyBtn, Qt::LeftButton);
    return w.NetDisplayOn();
  }
  // The net system chosen in the dialog's list from the keyboard, as a skipper without a mouse would.
  static void ChooseNetSystem(TNetFrm* d, int index) {
    d->cbxNetOpt->setFocus();
    QTest::keyClick(d->cbxNetOpt, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(d->cbxNetOpt, Qt::Key_Down);
    EXPECT_EQ(d->cbxNetOpt->currentIndex(), index);
  }
  // "Display Trawl Info" from the Tools menu.
  TfrmNetInfo* OpenTrawlWindow(TView3Dfrm& w) {
    w.mnuTools->popup(w.mapToGlobal(QPoint(40, 40)));
    EXPECT_TRUE(w.mnuTrawlInfo->isEnabled());
    w.mnuTrawlInfo->trigger();
    w.mnuTools->hide();
    TfrmNetInfo* info = w.NetInfoWindow();
    if (info) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(info));
    }
    return info;
  }
  // A longitude in NMEA's dddmm.mmmm from minutes of arc.
  static std::string LonText(double minutes) {
    char b[32];
    const int deg = int(minutes / 60);
    std::snprintf(b, sizeof b, "%03d%07.4f", deg, minutes - deg * 60);
    return b;
  }
  // A tenth of a metre east at 55 N, in minutes of longitude.
  static double TenthOfAMetre() { return 0.1 / (1852 * std::cos(kLat * M_PI / 180)); }
  // The trawl window's range in metres; -1 when it shows no figure.
  static double RangeMetres(const TfrmNetInfo* info) {
    const QString t = info->lblRange->text();
    bool number = false;
    const double v = QString(t).remove("nm").remove("km").remove("m").toDouble(&number);
    if (!number) return -1;
    return v * (t.endsWith("nm") ? 1852 : t.endsWith("km") ? 1000 : 1);
  }
  static void Type(TIASciEdit* e, const char* text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
  }
};

TEST_F(NetDisplay, TheDialogRefusesBadValuesKeepsAFilePerTypeAndDrawsEachNet) {
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  // High enough above the boat to see a 300 m wire astern, and the twin rig's width, in the
  // test's 1000 px window.
  w.SkyCamera->AdjustDistanceToTarget(7.5f);
  const QImage bare = Grab();
  // Not at the finest map resolution.
  uORV_Classes::BenthoraRecord.MapResolution = 5;
  QTest::mouseClick(w.btnNetOut, Qt::LeftButton);
  EXPECT_EQ(w.NetDialog(), nullptr);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Net display not available at max resolution");
  uORV_Classes::BenthoraRecord.MapResolution = 2;

  TNetFrm* d = OpenDialog(w);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Net Details");
  EXPECT_EQ(d->lblNetStatus->text(), "Cancelled");
  EXPECT_EQ(d->cbxNetOpt->currentText(), "Virtual Net");
  EXPECT_EQ(d->edtOpening->text(), "20");  // midwater defaults
  EXPECT_EQ(d->edtSpread->text(), "100");
  EXPECT_FALSE(d->edtNetWidth->isVisible());
  EXPECT_FALSE(d->chkSearchArea->isVisible());
  // The offsets take one side only.
  Type(d->PortEdit, "12");
  Type(d->StarEdit, "7");
  EXPECT_EQ(d->PortEdit->text(), "0");
  Type(d->PortEdit, "9");
  EXPECT_EQ(d->StarEdit->text(), "0");

  struct Step { const char* wire; const char* sweep; const char* message; };
  for (const Step& s : {Step{"3001", "60", "Wire out is too large. Max range is 3000 metres"},
                        Step{"300", "0", "Sweep can not be zero length"},
                        Step{"300", "49", "Warning net sweep must be at least half distance of net spread"}}) {
    SCOPED_TRACE(s.message);
    messages.clear();
    Type(d->WireEdit, s.wire);
    Type(d->SweepEdit, s.sweep);
    QTest::mouseClick(d->applyBtn, Qt::LeftButton);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), s.message);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(w.NetDisplayOn());
  }
  Type(d->WireEdit, "300");
  Type(d->SweepEdit, "50");
  EXPECT_EQ(d->WireEdit->text(), "300") << "a checked entry stays in whole units";
  QTest::mouseClick(d->applyBtn, Qt::LeftButton);
  EXPECT_FALSE(d->isVisible());
  EXPECT_TRUE(w.NetDisplayOn());
  EXPECT_EQ(NetSystem, 1);
  EXPECT_TRUE(w.actTrackNet->isEnabled());
  EXPECT_TRUE(w.spnWireOut->isVisible());
  EXPECT_EQ(w.spnWireOut->value(), 300);
  // The spinner shown, on a 1280 pixel screen the tool bar still shows every control whole:
  // at least its smallest size, and the position boxes wide enough for "180" and "59.99".
  w.resize(1280, w.height());
  QApplication::processEvents();
  EXPECT_LE(w.frameGeometry().width(), 1280);
  for (QWidget* c : w.pnlTools->findChildren<QWidget*>()) {
    if (!c->isVisible()) continue;
    SCOPED_TRACE(c->objectName().toStdString() + " " + c->metaObject()->className());
    EXPECT_GE(c->width(), c->minimumSizeHint().width());
    EXPECT_GE(c->height(), c->minimumSizeHint().height());
    EXPECT_LE(c->mapTo(&w, QPoint(c->width(), 0)).x(), w.width());
  }
  for (auto [e, widest] : {std::pair{w.Lat_1, "90"}, {w.Lat_2, "59.99"}, {w.Long_1, "180"}, {w.Long_2, "59.99"}}) {
    SCOPED_TRACE(e->objectName().toStdString());
    // The text's room: the box less its frame and the text margins.
    const int room = e->contentsRect().width() - 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
    EXPECT_GE(room, e->fontMetrics().horizontalAdvance(widest)) << e->width();
  }
  const std::string file = data + "/Midwater Trawl.txt";
  ASSERT_TRUE(std::filesystem::exists(file));
  {
    std::ifstream f(file);
    std::string first;
    std::getline(f, first);
    EXPECT_EQ(first, " 3.00000000000000E+0002");
  }
  // Each net type drawn behind the boat, away from it, on the line astern.
  for (int type = 0; type < 3; ++type) {
    SCOPED_TRACE(type);
    d = OpenDialog(w);
    d->cbxNettype->setCurrentIndex(type);
    EXPECT_EQ(d->edtNetWidth->isVisible(), type == 2);
    Type(d->WireEdit, "300");
    Type(d->SweepEdit, type == 2 ? "120" : "60");
    QTest::mouseClick(d->applyBtn, Qt::LeftButton);
    ASSERT_TRUE(w.NetDisplayOn());
    // The sky camera over the middle of the tow.
    const TVector3f mid = (w.BoatCube->Position() + w.NetCube->Position()) * 0.5f;
    w.SkyCube->SetPosition(mid.x, w.SkyCube->Position().y, mid.z);
    const QImage shot = Grab();
    EXPECT_GT(Differing(shot, bare), 100) << "the net and its doors are drawn";
    ExpectNetDrawn("net_type" + std::to_string(type) + ".png");
    EXPECT_TRUE(w.Netform->Visible);
    EXPECT_FALSE(w.Netform->Meshes.empty()) << "the model file was read";
    const TVector3f boat = w.BoatCube->Position(), net = w.NetCube->Position();
    const float dist = std::hypot(net.x - boat.x, net.z - boat.z);
    EXPECT_GT(dist, 2.f);
    EXPECT_LT(net.y, boat.y) << "the net is below the surface";
  }
  // The type's file is read back when the type is chosen again.
  d = OpenDialog(w);
  d->cbxNettype->setCurrentIndex(0);
  EXPECT_EQ(d->WireEdit->text(), "300");
  EXPECT_EQ(d->SweepEdit->text(), "60");
  // Cancel: net system none, display off, the net hidden.
  QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
  EXPECT_FALSE(w.NetDisplayOn());
  EXPECT_EQ(NetSystem, 0);
  EXPECT_FALSE(w.Netform->Visible);
  EXPECT_FALSE(w.actTrackNet->isEnabled());
  // A damaged file leaves the type's defaults and says so.
  std::ofstream(data + "/Bottom Trawl.txt") << "100\nbroken\n";
  messages.clear();
  d = OpenDialog(w);
  d->cbxNettype->setCurrentIndex(1);
  EXPECT_EQ(d->edtOpening->text(), "5");
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("Bottom Trawl.txt"), std::string::npos);
  d->close();
  w.close();
}

// The refusals of the net dialog in the boxes the skipper sees: a warning for a sweep or spread
// that cannot be, information for a wire beyond the range; one box each.
TEST_F(NetDisplay, ARefusedSweepIsOneWarningBox) {
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  BoxAnswerer boxes;
  window = std::make_unique<TView3Dfrm>(&dm, TView3DHooks{});
  TView3Dfrm& w = *window;
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  TNetFrm* d = OpenDialog(w);
  ASSERT_NE(d, nullptr);
  struct Step { const char *wire, *sweep, *spread, *message; QMessageBox::Icon icon; };
  for (const Step& s : {Step{"3001", "60", "100", "Wire out is too large. Max range is 3000 metres", QMessageBox::Information},
                        Step{"300", "0", "100", "Sweep can not be zero length", QMessageBox::Warning},
                        Step{"300", "60", "0", "Spread can not be zero length", QMessageBox::Warning},
                        Step{"300", "49", "100", "Warning net sweep must be at least half distance of net spread",
                             QMessageBox::Warning}}) {
    SCOPED_TRACE(s.message);
    Type(d->WireEdit, s.wire);
    Type(d->SweepEdit, s.sweep);
    Type(d->edtSpread, s.spread);
    boxes.Clear();
    QTest::mouseClick(d->applyBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }, 10000));
    WaitFor([] { return false; }, 300);  // a second box would come now
    EXPECT_EQ(boxes.texts, std::vector<std::string>{s.message});
    EXPECT_EQ(boxes.icons, std::vector<QMessageBox::Icon>{s.icon});
    EXPECT_TRUE(d->isVisible());
  }
  d->close();
  w.close();
}

TEST_F(NetDisplay, TheFishingCameraFramesBoatAndNetAndTheDialogShrinksOnASmallScreen) {
  screen = QSize(768, 576);  // the form scales to 75 %, the net dialog to 87 %
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  w.SelectCamera(1);
  TNetFrm* d = OpenDialog(w);
  ASSERT_NE(d, nullptr);
  EXPECT_NEAR(d->font().pointSizeF(), QApplication::font().pointSizeF() * 0.87, 0.01);
  EXPECT_GE(d->width(), d->minimumSizeHint().width()) << "nothing is cut off";
  EXPECT_GE(d->height(), d->minimumSizeHint().height());
  Type(d->WireEdit, "300");
  Type(d->SweepEdit, "60");
  QTest::mouseClick(d->applyBtn, Qt::LeftButton);
  ASSERT_TRUE(w.NetDisplayOn());
  w.UpdateNet();
  const TVector3f boat = w.BoatCube->AbsolutePosition(), net = w.NetCube->AbsolutePosition();
  const TVector3f pivot = w.FishCameraCube->Position();
  EXPECT_NEAR(pivot.x, (boat.x + net.x) / 2, 1e-3);
  EXPECT_NEAR(pivot.z, (boat.z + net.z) / 2, 1e-3);
  EXPECT_NEAR(pivot.y, (boat.y + net.y) / 2, 1e-3);
  const float s = std::hypot(net.x - boat.x, net.z - boat.z);
  ASSERT_GT(s, 3.f);
  // It moves out only past its distance + 2, so a net that settled slightly nearer leaves it.
  EXPECT_NEAR(std::fabs(w.FishingCamera->Position().z), s, 2.f) << "the camera backs off to take in the tow";
  const TVector3f cam = w.FishingCamera->AbsolutePosition();
  EXPECT_GE(std::round(cam.y), std::round(w.TerrainRenderer1->TerrainHeightAt(cam)));
  ExpectNetDrawn("net_fishing_camera.png");
  // With another camera the pivot only waits at the sky camera's pivot.
  w.SelectCamera(2);
  w.SkyCube->SetPosition(w.SkyCube->Position() + TVector3f{5, 0, 5});
  w.UpdateNet();
  EXPECT_NEAR(Length(w.FishCameraCube->Position() - w.SkyCube->Position()), 0, 1e-4);
  w.close();
}

TEST_F(NetDisplay, TerraTrawlSearchesAsternAndShowsItsArea) {
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  ASSERT_TRUE(ship->SetFloatChannel(9, 200));   // net depth
  ASSERT_TRUE(ship->SetFloatChannel(10, 15));   // height above the bottom: 215 m, the bed is at 300
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  w.SkyCamera->AdjustDistanceToTarget(6);
  const QImage bare = Grab();
  TNetFrm* d = OpenDialog(w);
  ASSERT_NE(d, nullptr);
  d->cbxNetOpt->setCurrentIndex(1);
  EXPECT_TRUE(d->chkSearchArea->isVisible());
  EXPECT_FALSE(d->PortEdit->isEnabled());
  Type(d->WireEdit, "300");
  Type(d->SweepEdit, "60");
  QTest::mouseClick(d->applyBtn, Qt::LeftButton);
  ASSERT_EQ(NetSystem, 2);
  EXPECT_EQ(NetSensor, 4);
  ASSERT_TRUE(WaitFor([&] {
    w.UpdateNet();
    w.NetOneSecondTick(false);
    return w.NetState().GLSearchArea->Visible;
  }));
  float nearD = 0, farD = 0;
  int turning = 0;
  w.NetState().Matching.GetNetSearchArea(nearD, farD, turning);
  EXPECT_GT(farD, nearD);
  // The band lies astern of the boat's heading.
  const TVector3f boat = w.BoatCube->Position(), dir = w.BoatCube->Direction();
  double ahead = 0;
  for (const TVector3f& n : w.NetState().GLSearchArea->Nodes()) ahead += (n.x - boat.x) * dir.x + (n.z - boat.z) * dir.z;
  EXPECT_LT(ahead, 0);
  const TVector3f mid = (w.BoatCube->Position() + w.NetCube->Position()) * 0.5f;
  w.SkyCube->SetPosition(mid.x, w.SkyCube->Position().y, mid.z);
  const QImage shot = Grab();
  Save(shot, "net_search_area.png");
  EXPECT_GT(Differing(shot, bare), 200);
  // The flat sea bed matches nothing at 215 m: after the expected point (code 1) ten short-step
  // misses are tolerated (code 4), then each frame searches in vain and dead-reckons (code 2),
  // orange once more than six came in a row.
  for (int i = 0; i < 20; ++i) w.UpdateNet();
  EXPECT_EQ(w.NetState().LastCode, 2);
  EXPECT_EQ(w.Netform->Material.FrontEmission[0], 1.f);
  EXPECT_EQ(w.Netform->Material.FrontEmission[1], 0.25f);
  w.close();
}

TEST_F(NetDisplay, ModelDepthShowsTheBedUnderTheBoatAndFollowBoatOffStopsAVirtualNetsTrack) {
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  // "Display Model Depth": the depth of the bed under the boat, over the boat.
  w.mnuDisplayDepth->trigger();
  ASSERT_TRUE(w.mnuDisplayDepth->isChecked());
  EXPECT_TRUE(w.hudBoatDepth->Visible);
  EXPECT_NEAR(std::atof(w.hudBoatDepth->Text.c_str()), 30, 2) << w.hudBoatDepth->Text;
  EXPECT_EQ(profileValue("DisplayDepthData"), "1");
  Save(Grab(), "net_model_depth.png");

  // A virtual net's track stops with its question when Follow Boat goes off, and Track Net
  // waits for Follow Boat.
  ASSERT_TRUE(ApplyComputedNet(w));
  ASSERT_TRUE(w.actTrackNet->isEnabled());
  w.actTrackNet->trigger();
  ASSERT_TRUE(w.actTrackNet->isChecked());
  questions.clear();
  QTest::mouseClick(w.chkFollow, Qt::LeftButton);
  ASSERT_FALSE(w.chkFollow->isChecked());
  EXPECT_EQ(questions, std::vector<std::string>{"Do you wish to save your net track line?"});
  ASSERT_TRUE(WaitFor([&] { return !w.actTrackNet->isChecked() && w.TrackThread()->Core().Net.State.load() == tracks::kIdle; }));
  EXPECT_FALSE(w.actTrackNet->isEnabled());
  QTest::mouseClick(w.chkFollow, Qt::LeftButton);
  ASSERT_TRUE(w.chkFollow->isChecked());
  EXPECT_TRUE(w.actTrackNet->isEnabled());
  w.close();
}

// The trawl window at a vessel east of Greenwich, wholly west of it, on it and by the 180th
// meridian: the loaded area's bounds run 0..360 while positions run -180..180. Heading west just
// east of 180 degrees, or east just west of it, the boat has its net on the other side.
struct TTow {
  double lon, heading;
};
class TrawlWindowAtLongitude : public NetDisplay, public ::testing::WithParamInterface<TTow> {};

TEST_P(TrawlWindowAtLongitude, ShowsRangeBearingOffsetAndTheDepthsAtTheNet) {
  const double lon = GetParam().lon, heading = GetParam().heading;
  MakeDatabase(300, 300, lon);
  PublishFix(kLat, lon);
  ASSERT_TRUE(ship->SetFloatChannel(6, heading));
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  // The next fix, with the vessel's heading: the start took the first.
  ASSERT_TRUE(ship->SetDateAndTime(15, 12, 2026, 12, 0, 1));
  ASSERT_TRUE(WaitFor([&] { return std::fabs(w.Live().BoatHeading - heading) < 1; })) << w.Live().BoatHeading;
  ASSERT_TRUE(ApplyComputedNet(w));
  w.mnuTools->popup(w.mapToGlobal(QPoint(40, 40)));
  ASSERT_TRUE(w.mnuTrawlInfo->isEnabled());
  w.mnuTrawlInfo->trigger();
  w.mnuTools->hide();
  TfrmNetInfo* info = w.NetInfoWindow();
  ASSERT_NE(info, nullptr);
  // Opened the first time, it stands in the 3D view, clear of the menus.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(info));
  EXPECT_FALSE(info->frameGeometry().intersects(QRect(w.menuBar()->mapToGlobal(QPoint(0, 0)), w.menuBar()->size())));
  EXPECT_TRUE(QRect(w.Viewer()->mapToGlobal(QPoint(0, 0)), w.Viewer()->size()).contains(info->geometry().topLeft()));
  const auto value = [](const QLabel* l) { return std::atof(l->text().toStdString().c_str()); };
  // The net lies astern, in line with the course, on 30 m.
  const double astern = std::fmod(heading + 180, 360);
  ASSERT_TRUE(WaitFor([&] {
    return value(info->lblModelDepth) > 0 && std::fabs(value(info->lblBearing) - astern) < 5;
  })) << "net at " << w.NetState().FixLat << " " << w.NetState().FixLon << ", bearing " << value(info->lblBearing);
  EXPECT_LT(value(info->lblDegrees), 5);
  EXPECT_NEAR(value(info->lblModelDepth), 30, 2);
  // The net's position from the start, though the boat lies still.
  EXPECT_EQ(info->lblLat->text().toStdString(), net::PositionText(w.NetState().FixLat, true));
  EXPECT_EQ(info->lblLong->text().toStdString(), net::PositionText(w.NetState().FixLon, false));
  if (heading != 0) {
    EXPECT_LT(std::remainder(w.NetState().FixLon, 360) * lon, 0) << "the net at " << w.NetState().FixLon;
  }
  // The range is the distance in the scene, boat to net, whichever side of 180 degrees each is.
  const TVector3f boat = w.BoatCube->Position(), net = w.NetCube->Position();
  const double metres = std::hypot(net.x - boat.x, net.z - boat.z) / w.Terrain()->Scale().x * w.HeightSource()->CellSize() *
                        std::cos(kLat * M_PI / 180);
  const QString range = info->lblRange->text();
  const double shown = value(info->lblRange) * (range.endsWith("nm") ? 1852 : range.endsWith("km") ? 1000 : 1);
  EXPECT_NEAR(shown, metres, 0.05 * metres) << range.toStdString();
  // "Sensor(Hght+Dpt)": the net's height over the bottom and its depth, the same figure from
  // each frame and from the one-second refresh, over several seconds.
  std::set<std::string> sensor;
  WaitFor([&] {
    sensor.insert(info->lblSensorDepth->text().toStdString());
    return false;
  }, 2500);
  EXPECT_EQ(sensor.size(), 1u) << *sensor.begin() << " ... " << *sensor.rbegin();
  EXPECT_NEAR(value(info->lblSensorDepth), value(info->lblModelDepth), 1) << info->lblSensorDepth->text().toStdString();
  // Every reading shows whole.
  for (QLabel* l : {info->lblRange, info->lblBearing, info->lblModelDepth, info->lblLat, info->lblLong})
    EXPECT_GE(l->width(), l->sizeHint().width()) << l->objectName().toStdString() << " " << l->text().toStdString();
  Save(info->grab().toImage(), "trawl-window-at-" + std::to_string(lon) + "-" + std::to_string(int(heading)) + ".png");
}

INSTANTIATE_TEST_SUITE_P(EastWestAndAcross180, TrawlWindowAtLongitude,
                         ::testing::Values(TTow{5.0, 0}, TTow{-0.48, 0}, TTow{-0.01, 0}, TTow{179.995, 0},
                                           TTow{179.9995, 270}, TTow{-179.9995, 90}),
                         [](const ::testing::TestParamInfo<TTow>& i) {
                           char b[48];
                           std::snprintf(b, sizeof b, "%s%.0f_Heading%03.0f", i.param.lon < 0 ? "West" : "East",
                                         std::fabs(i.param.lon) * 10000, i.param.heading);
                           return std::string(b);
                         });

TEST_F(NetDisplay, AScanmarNetFromTheHubStandsWhereReportedAndTurnsRedWhenThePositionIsBad) {
  MakeDatabase(300, 300);
  ship = std::make_unique<TShipData>();
  ASSERT_TRUE(ship->CreateVesselData());
  ASSERT_NO_FATAL_FAILURE(StartHubOnUdp({{"NET", "NetType", "2"},  // Scanmar
                                         {"NMEA", "NDNetPos", "0"}}));
  // The boat at 55 N 5 E heading east; the net 300 m west of it (minutes move each second so
  // the hub never takes the position for a stuck one).
  int second = 0;
  bool badPosition = false;
  auto feed = [&] {
    ++second;
    char t[16], netLon[32];
    std::snprintf(t, sizeof t, "12%02d%02d", second / 60 % 60, second % 60);
    std::snprintf(netLon, sizeof netLon, "00459.%03d", 718 - second % 2);
    Send(std::string("GPRMC,") + t + ",A,5500.000,N,00500.000,E,3.0,90.0,131226,,");
    Send(std::string("IIGLL,5500.000,") + (badPosition ? "X" : "N") + "," + netLon + ",E," + t + ",A");
    Send("IIDBT,,f,120.0,M,,F");
    Send("IIHFB,8.0,M,5.0,M");
    Send("IITDS,85.0,M");
  };
  TShipData reader;
  TNetRecord rec;
  double mean = 0;
  bool invalid = false, noDepth = false;
  ASSERT_TRUE(WaitFor([&] {
    feed();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return reader.ReadNetData(false, rec, mean, invalid, noDepth) && rec.NetLatitude != 0 && rec.Depth > 100 &&
           rec.Spread > 80;
  }, 120000)) << testsupport::readText(root + "/hub.err");

  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  TNetFrm* d = OpenDialog(w);
  ASSERT_NE(d, nullptr);
  d->cbxNetOpt->setCurrentIndex(4);
  EXPECT_TRUE(d->grpSensor->isVisible());
  EXPECT_TRUE(w.spnWireOut->isReadOnly());
  QTest::mouseClick(d->HeadLineRBtn, Qt::LeftButton);
  QTest::mouseClick(d->rbnNODyn, Qt::LeftButton);  // the opening as the sensor reports it
  Type(d->SweepEdit, "60");
  QTest::mouseClick(d->applyBtn, Qt::LeftButton);
  ASSERT_EQ(NetSystem, 5);
  EXPECT_EQ(NetSensor, 1);
  w.mnuTrawlInfo->setEnabled(true);
  w.mnuTrawlInfo->trigger();
  ASSERT_NE(w.NetInfoWindow(), nullptr);
  EXPECT_TRUE(w.mnuTrawlInfo->isChecked());
  TfrmNetInfo* info = w.NetInfoWindow();

  // The net stands where the sensor is (back to latitude and longitude within a cell).
  const double cellDeg = w.HeightSource()->CellSize() / 111320.0;
  ASSERT_TRUE(WaitFor([&] {
    feed();
    w.UpdateNet();
    return w.Netform->Visible && std::fabs(w.NetState().FixLon - (5 - 0.2818 / 60)) < 2 * cellDeg / std::cos(55 * M_PI / 180);
  })) << w.NetState().FixLat << " " << w.NetState().FixLon;
  EXPECT_NEAR(w.NetState().FixLat, 55.0, 2 * cellDeg);
  EXPECT_EQ(info->lblDepth->text().toStdString(), UnitConversion::DepthText(false, 120));
  EXPECT_EQ(info->lblSpread->text(), "85.0m");
  EXPECT_EQ(info->lblOpening->text(), "8.0m");
  EXPECT_NEAR(w.NetState().FixDepth, 120, 0.01);
  // 300 m astern at these fine cells the net lies beyond the start view; the skipper zooms out
  // (Page Down on the viewer), and at the next one-second tick the net takes the zoom's size
  // as the boat does.
  const float startScale = w.Netform->Scale().x;
  auto inMiddle = [&](const QPointF& p) {
    return p.x() > 0.15 * w.Viewer()->width() && p.x() < 0.85 * w.Viewer()->width() && p.y() > 0.15 * w.Viewer()->height() &&
           p.y() < 0.85 * w.Viewer()->height();
  };
  EXPECT_FALSE(inMiddle(ScreenPoint(w.Netform->AbsolutePosition())));
  // Page Down's step on the sky camera, one a pass until the net is in the view (a held key
  // needs the keyboard, which another window on a shared display may take).
  const bool zoomed = WaitFor([&] {
    feed();
    if (w.SkyCamera->DistanceToTarget() < 900) w.SkyCamera->AdjustDistanceToTarget(1.1f);
    w.Live().CameraChanged = true;  // as the key does: the next one-second tick rescales
    return inMiddle(ScreenPoint(w.Netform->AbsolutePosition()));
  });
  ASSERT_TRUE(zoomed) << "sky camera at " << w.SkyCamera->DistanceToTarget();
  ASSERT_TRUE(WaitFor([&] {
    feed();
    w.UpdateNet();
    return w.SkyZoomFactor() > 2 && std::fabs(w.Netform->Scale().x - startScale * w.SkyZoomFactor()) < 0.01f * w.Netform->Scale().x;
  })) << "the net keeps its size: " << w.Netform->Scale().x << " at zoom " << w.SkyZoomFactor();
  ExpectNetDrawn("net_scanmar.png");

  // The net track records the reported net.
  ASSERT_TRUE(w.actTrackNet->isEnabled());
  w.actTrackNet->trigger();
  ASSERT_NE(w.TrackThread(), nullptr);
  w.TrackThread()->IntervalMs = 20;
  ASSERT_TRUE(WaitFor([&] {
    feed();
    w.UpdateNet();
    return !w.NetTrackLine->Nodes.empty();
  })) << "no net track point";

  // A bad position: red, 25 cells behind the boat.
  badPosition = true;
  ASSERT_TRUE(WaitFor([&] {
    feed();
    w.UpdateNet();
    return w.NetState().LastInvalid;
  })) << testsupport::readText(root + "/hub.err");
  EXPECT_EQ(w.Netform->Material.FrontEmission[0], 1.f);
  EXPECT_EQ(w.Netform->Material.FrontEmission[1], 0.f);
  const TVector3f boat = w.BoatCube->Position(), net = w.NetCube->Position();
  EXPECT_NEAR(std::hypot(net.x - boat.x, net.z - boat.z), 25 * w.Terrain()->Scale().x, 0.5);
  Save(Grab(), "net_bad_position.png");
  w.close();
}

// Each net system that takes its net from the hub, through the real hub fed the sentences its
// instrument sends: without the value the system cannot do without (TerraTrawl's net depth, the
// others' net position) the net is red, its label and the trawl window say "No reading"; with
// it the net stands where the estimate or the sensor puts it and the window's range is right.
// TerraTrawl has no instrument that reports a net position at all.
TEST_F(NetDisplay, EachHubNetSystemPlacesTheNetWithItsEssentialValueAndIsRedWithoutIt) {
  // A bed of 136 m: a net at 125 m, 10 m above the bottom, matches it.
  MakeDatabase(1360, 1360);
  ship = std::make_unique<TShipData>();
  ASSERT_TRUE(ship->CreateVesselData());
  using Settings = std::vector<std::array<std::string, 3>>;
  // Hub selectors: position talker, net position, net depth, net height, temperature sentences.
  auto hubSettings = [](const char* type, const char* posTalker, const char* pos, const char* depth,
                        const char* height) {
    return Settings{{"NET", "NetType", type},      {"NMEA", "NDPosTalker", posTalker}, {"NMEA", "NDNetPos", pos},
                    {"NMEA", "NDNetDepth", depth}, {"NMEA", "NDNetHeight", height},    {"NMEA", "NDTemp", "0"},
                    {"NMEA", "NDNetSpread", "0"}};
  };
  // Each row's sentences of one feed: those always sent, and the one with the essential value or
  // what comes in its place ("%s": the net's longitude, 300 m west of the boat).
  struct TRow {
    const char* name;
    int listIndex;  // in the net dialog
    Settings hub;
    std::vector<std::string> always;
    std::string with, without;
    double range;  // metres, boat to net; 0: the estimate's, checked against its search band
  };
  const std::string gll = "IIGLL,5500.000,N,%s,E,,A";
  const std::vector<TRow> rows = {
      // NMEA TLL with the CN22/24 and CNBX defaults: net depth from DBS, height from HFB.
      {"TerraTrawl", 1, hubSettings("0", "0", "0", "2", "0"), {"IIHFB,2.0,M,10.0,M"}, "IIDBS,,f,125.0,M,,F", "", 0},
      {"ITI", 2, hubSettings("1", "0", "0", "2", "0"), {"IIDBS,,f,125.0,M,,F", "@IIHFB,2.0,M,10.0,M", "@IITDS,85.0,M"},
       gll, "", 300},
      // Both doors: the net lies behind their midpoint.
      {"Pacha", 3, hubSettings("4", "0", "0", "0", "0"), {"IIDBT,,f,125.0,M,,F", "IIHFB,2.0,M,10.0,M", "IITDS,85.0,M"},
       gll, "", 300 + std::sqrt(60.0 * 60 - 42.5 * 42.5)},
      {"Scanmar", 4, hubSettings("2", "0", "0", "2", "0"), {"IIDBS,,f,125.0,M,,F", "IIHFB,2.0,M,10.0,M", "IITDS,85.0,M"},
       gll, "", 300},
      // Depth, heading, height and temperature ride with the position; without a fix its fields
      // are empty.
      {"Netview 3D", 5, hubSettings("6", "1", "1", "3", "1"), {"NTTDS,85.0,M"},
       "NTN3D,5500.000,N,%s,E,125.0,,270.0,10.0,,,8.5", "NTN3D,,,,,125.0,,270.0,10.0,,,8.5", 300},
  };

  // Ten times a second the boat creeps east (a metre a second, heading east) and the net follows
  // 300 m astern.
  int step = 0;
  QElapsedTimer sinceFeed;
  auto feed = [&](const TRow& row, bool essential) {
    if (sinceFeed.isValid() && sinceFeed.elapsed() < 100) return;
    sinceFeed.start();
    ++step;
    char t[16];
    std::snprintf(t, sizeof t, "12%02d%02d.%d", step / 600 % 60, step / 10 % 60, step % 10);
    const double boatMinutes = 300 + step * TenthOfAMetre();
    Send(std::string("GPRMC,") + t + ",A,5500.000,N," + LonText(boatMinutes) + ",E,2.0,90.0,131226,,");
    Send("GPHDT,90.0,T");
    std::vector<std::string> bodies = row.always;
    std::string extra = essential ? row.with : row.without;
    if (const size_t at = extra.find("%s"); at != std::string::npos) extra.replace(at, 2, LonText(boatMinutes - 0.2818));
    if (!extra.empty()) bodies.push_back(extra);
    for (const std::string& body : bodies) {
      if (body[0] == '@') {
        std::string line = testsupport::NmeaSentence(body.substr(1));
        line[0] = '@';
        SendLine(line);
      } else {
        Send(body);
      }
    }
  };

  TView3Dfrm* window3d = nullptr;
  TfrmNetInfo* info = nullptr;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    StopHub();
    platform::IniFile(data + "/ORVKeelby.ini").update([&](platform::IniDocument& d) {
      for (const auto& s : row.hub) d.setValue(s[0], s[1], s[2]);
    });
    ASSERT_NO_FATAL_FAILURE(StartHubOnUdp({}));
    TShipData reader;
    TVesselReading r;
    ASSERT_TRUE(WaitFor([&] {
      feed(row, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return reader.ReadVesselRecord(r) && r.Latitude != 0 && std::fabs(r.Heading - 90) < 1;
    }, 60000)) << testsupport::readText(root + "/hub.err");
    if (!window3d) {
      window3d = &Open();
      ASSERT_EQ(window3d->StartupStatus(), "");
      ShowAndGrab();
      if (!window3d->chkFollow->isChecked()) QTest::mouseClick(window3d->chkFollow, Qt::LeftButton);
      ASSERT_TRUE(window3d->chkFollow->isChecked());
    }
    TView3Dfrm& w = *window3d;
    TNetFrm* d = OpenDialog(w);
    ASSERT_NE(d, nullptr);
    ChooseNetSystem(d, row.listIndex);
    if (d->grpSensor->isVisible()) QTest::mouseClick(d->HeadLineRBtn, Qt::LeftButton);
    if (d->WireEdit->isEnabled()) Type(d->WireEdit, "300");
    Type(d->SweepEdit, "60");
    QTest::mouseClick(d->applyBtn, Qt::LeftButton);
    ASSERT_EQ(NetSystem, row.listIndex + 1);
    if (!info) info = OpenTrawlWindow(w);
    ASSERT_NE(info, nullptr);
    const std::string shot = std::string("hub_net_") + row.name;

    // Without the essential value (the hub flags it at its first status tick).
    EXPECT_TRUE(WaitFor([&] {
      feed(row, false);
      return w.NetState().Colour == net::kRed && info->lblRange->text() == "No reading" &&
             w.NetState().hudNetDepth->Text == "No reading";
    })) << "colour " << w.NetState().Colour << ", range " << info->lblRange->text().toStdString();
    EXPECT_EQ(info->lblLong->text(), "No reading");
    Save(info->grab().toImage(), shot + "_missing_window.png");

    // With it.
    auto placed = [&] {
      feed(row, true);
      const double shown = RangeMetres(info);
      if (w.NetState().LastInvalid || w.NetState().Colour == net::kRed || shown < 0) return false;
      if (row.range > 0) return std::fabs(shown - row.range) < 35;
      float nearD = 0, farD = 0;
      int turning = 0;
      w.NetState().Matching.GetNetSearchArea(nearD, farD, turning);
      const double k = std::cos(kLat * M_PI / 180);  // the band in Mercator metres
      return (w.NetState().LastCode == 3 || w.NetState().LastCode == 4) && shown > nearD * k - 20 &&
             shown < farD * k + 20 && w.NetState().GLSearchArea->Visible;
    };
    ASSERT_TRUE(WaitFor(placed)) << "colour " << w.NetState().Colour << ", code " << w.NetState().LastCode
                                 << ", range " << info->lblRange->text().toStdString();
    EXPECT_TRUE(w.Netform->Visible);
    EXPECT_EQ(w.NetState().hudNetDepth->Text, UnitConversion::DepthText(false, 125));
    EXPECT_EQ(info->lblDepth->text().toStdString(), UnitConversion::DepthText(false, 125));
    const QStringList lat = info->lblLat->text().split(' ');
    ASSERT_EQ(lat.size(), 3) << info->lblLat->text().toStdString();
    EXPECT_NEAR(lat[0].toDouble() + lat[1].toDouble() / 60, kLat, 0.001) << "the net's latitude";
    EXPECT_EQ(lat[2], "N");
    // The tow from above: the sky camera over its middle.
    w.SkyCamera->AdjustDistanceToTarget(6);
    const TVector3f mid = (w.BoatCube->Position() + w.NetCube->Position()) * 0.5f;
    w.SkyCube->SetPosition(mid.x, w.SkyCube->Position().y, mid.z);
    Save(Grab(), shot + ".png");
    Save(info->grab().toImage(), shot + "_window.png");
    w.SkyCamera->AdjustDistanceToTarget(1 / 6.f);
  }
  window3d->close();
}

// A TerraTrawl net while the boat jumps far (a new feed) and then lies still: the net is placed
// round the boat at its new place once the new ground is in, and the trawl window never measures
// to where the net was.
TEST_F(NetDisplay, AFarJumpPlacesTheNetAtOnceThoughTheBoatThenLiesStill) {
  MakeDatabase(1360, 1360);  // A: 55 N 5 E; nothing logged at B: 42 20 N 70 58 W
  ship = std::make_unique<TShipData>();
  ASSERT_TRUE(ship->CreateVesselData());
  ASSERT_NO_FATAL_FAILURE(StartHubOnUdp({{"NET", "NetType", "0"}, {"NMEA", "NDNetDepth", "2"}, {"NMEA", "NDNetHeight", "0"}}));
  int step = 0;
  QElapsedTimer sinceFeed;
  // Ten times a second: the net's depth and height, and at A or B the boat's fix, creeping east.
  auto feed = [&](char at) {
    if (sinceFeed.isValid() && sinceFeed.elapsed() < 100) return;
    sinceFeed.start();
    ++step;
    if (at) {
      char t[16];
      std::snprintf(t, sizeof t, "12%02d%02d.%d", step / 600 % 60, step / 10 % 60, step % 10);
      const std::string fix = at == 'A' ? "5500.000,N," + LonText(300 + step * TenthOfAMetre()) + ",E"
                                        : "4220.000,N," + LonText(70 * 60 + 58 - step * TenthOfAMetre()) + ",W";
      Send(std::string("GPRMC,") + t + ",A," + fix + ",2.0,90.0,131226,,");
    }
    Send("GPHDT,90.0,T");
    Send("IIDBS,,f,125.0,M,,F");
    Send("IIHFB,2.0,M,10.0,M");
  };
  TShipData reader;
  TVesselReading r;
  ASSERT_TRUE(WaitFor([&] {
    feed('A');
    return reader.ReadVesselRecord(r) && r.Latitude != 0 && std::fabs(r.Heading - 90) < 1;
  }, 60000)) << testsupport::readText(root + "/hub.err");
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  if (!w.chkFollow->isChecked()) QTest::mouseClick(w.chkFollow, Qt::LeftButton);
  // Under way again after the window's start (no fixes came meanwhile): the estimate starts from
  // the boat's heading.
  ASSERT_TRUE(WaitFor([&] {
    feed('A');
    return reader.ReadVesselRecord(r) && std::fabs(r.Heading - 90) < 1 && std::fabs(r.Course - 90) < 1 &&
           std::fabs(w.Live().BoatHeading - 90) < 1;
  }));
  TNetFrm* d = OpenDialog(w);
  ASSERT_NE(d, nullptr);
  ChooseNetSystem(d, 1);
  Type(d->WireEdit, "300");
  Type(d->SweepEdit, "60");
  QTest::mouseClick(d->applyBtn, Qt::LeftButton);
  ASSERT_EQ(NetSystem, 2);
  TfrmNetInfo* info = OpenTrawlWindow(w);
  ASSERT_NE(info, nullptr);
  // Astern, at the range of the wire.
  auto astern = [&] {
    const double m = RangeMetres(info);
    return m > 100 && m < 600 && std::fabs(info->lblBearing->text().toDouble() - 270) < 20;
  };
  ASSERT_TRUE(WaitFor([&] {
    feed('A');
    return astern();
  })) << info->lblRange->text().toStdString() << " " << info->lblBearing->text().toStdString();

  // The jump: B's fixes until the plotter takes one, then none (the boat lies still there).
  // B's ground is held back until the plotter shows the boat at B, so that every fix has come
  // while it still loaded: a fixed delay can run out first on a loaded machine.
  TBQXBitmapHDS* hds = w.HeightSource();
  hds->WaitForLoader();
  auto holdBack = std::make_shared<std::atomic<bool>>(true);
  auto letGo = std::make_shared<std::atomic<bool>>(false);
  struct LetGoOnExit {
    std::shared_ptr<std::atomic<bool>> flag;
    ~LetGoOnExit() { flag->store(true); }
  } letGoOnExit{letGo};
  const auto loaded = hds->OnHeightChanged;
  hds->OnHeightChanged = [holdBack, letGo, loaded](THeightLoadThread* t) {
    if (holdBack->exchange(false))
      for (int i = 0; i < 600 && !letGo->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loaded(t);
  };
  const double latB = 42 + 20 / 60.0;
  ASSERT_TRUE(WaitFor([&] {
    feed('B');
    return std::fabs(w.Live().ShownLat - latB) < 0.01;
  }, 60000)) << testsupport::readText(root + "/hub.err");
  EXPECT_NE(hds->State(), TBQXBitmapHDS::kStateReady) << "B's ground came in before the last fix";
  letGo->store(true);
  double worst = 0;  // the farthest range the window showed after the jump
  const bool placed = WaitFor([&] {
    feed(0);
    worst = std::max(worst, RangeMetres(info));
    if (std::fabs(w.Live().ShownLat - latB) > 0.01 || hds->State() != TBQXBitmapHDS::kStateReady) return false;
    const TVector3f boat = w.BoatCube->Position(), net = w.NetCube->Position();
    const double cells = std::hypot(net.x - boat.x, net.z - boat.z) / w.Terrain()->Scale().x;
    return cells < 200 && astern();
  }, 60000);
  EXPECT_TRUE(placed) << "range " << info->lblRange->text().toStdString() << " bearing "
                      << info->lblBearing->text().toStdString() << ", net at " << w.NetState().FixLat << " "
                      << w.NetState().FixLon << ", boat shown at " << w.Live().ShownLat << " " << w.Live().ShownLon;
  EXPECT_LT(worst, 600) << "the window measured to where the net was";
  const TVector3f mid = (w.BoatCube->Position() + w.NetCube->Position()) * 0.5f;
  w.SkyCamera->AdjustDistanceToTarget(6);
  w.SkyCube->SetPosition(mid.x, w.SkyCube->Position().y, mid.z);
  Save(Grab(), "net_after_far_jump.png");
  Save(info->grab().toImage(), "net_after_far_jump_window.png");
  w.close();
}

}  // namespace

namespace {

// The delivered models as read: lying along the tow (length on z, mouth forward), as high as the
// sizing assumes, with a wing tip at each cable end and the colours of their parts.
TEST(NetModels, LieAlongTheTowWithTheirWingTipsAtTheCableEnds) {
  struct Row { int type; const char* file; float height; };
  for (const Row& r : {Row{net::kMidwater, "net.3ds", 20.5f}, Row{net::kBottom, "Bottomnet.3ds", 12},
                       Row{net::kTwinrig, "doublenet.3ds", 16}}) {
    SCOPED_TRACE(r.file);
    TGLFreeForm model;
    ASSERT_TRUE(model.LoadFromFile(std::string(SHARE_DIR) + "/models/" + r.file)) << model.LastError();
    TVector3f lo, hi;
    model.GetExtents(lo, hi);
    EXPECT_GT(hi.z - lo.z, 2 * (hi.y - lo.y)) << "the length lies along z";
    EXPECT_NEAR(hi.y - lo.y, r.height, 0.1f * r.height);
    // The cable ends in the model's own units (scale 1 per unit of opening, length and width).
    const net::TNetModelSize m = net::NetModelSize(r.type, 0, r.type == net::kMidwater ? 20 : r.type == net::kBottom ? 12 : 16, 114, 1, 1);
    const double z = (m.CableX - m.NetZ) / m.ScaleX;
    for (double side : {-1.0, 1.0})
      for (double y : {m.CableUpperY, m.LowerCables ? m.CableLowerY : m.CableUpperY}) {
        const TVector3f end{float(side * m.CableSide / m.ScaleZ), float(y / m.ScaleY), float(z)};
        float nearest = 1e9f;
        for (const auto& mesh : model.Meshes)
          for (const TVector3f& v : mesh.Vertices) nearest = std::min(nearest, Length(v - end));
        EXPECT_LT(nearest, 0.05f) << "no wing tip at " << end.x << "," << end.y << "," << end.z;
      }
    std::set<std::string> parts;
    for (const auto& mesh : model.Meshes) parts.insert(mesh.MaterialName);
    EXPECT_EQ(parts, (std::set<std::string>{"NETTING", "CODEND", "FLOATS", "FOOTROPE"}));
  }
}

TEST(TrawlWindow, FormatsTheTrawlsNumbersAndMovesTheNetPictureWithItsAngle) {
  UnitConversion::SetDepthUnit(UnitConversion::kMetres);
  benthora::testing::TempFolder tmp;
  uORV_Classes::ConfigRecord.DataPath = tmp.Path();
  TfrmNetInfo w(nullptr);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Trawl Information");
  EXPECT_EQ(w.lblLat->text(), "0.0000");
  w.SetRange(1852);
  EXPECT_EQ(w.lblRange->text(), "1.00nm");
  w.SetRange(199);
  EXPECT_EQ(w.lblRange->text(), "199.00m");
  w.SetLatitude(-41.5);
  EXPECT_EQ(w.lblLat->text(), "41 30.00 S");
  w.SetLongitude(-0.25);
  EXPECT_EQ(w.lblLong->text(), "0 15.00 W");
  // The longest texts fit where the window opened: it neither cuts them nor grows out of its
  // place (by the 3D view's right edge).
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QRect opened = w.frameGeometry();
  w.SetLongitude(-(179 + 59.78 / 60));
  EXPECT_EQ(w.lblLong->text(), "179 59.78 W");
  w.SetRange(1852 * 1999.99);
  w.ShowNoReading();
  w.SetLongitude(-(179 + 59.78 / 60));
  QTest::qWait(100);
  EXPECT_EQ(w.lblRange->text(), "No reading");
  EXPECT_EQ(w.lblLat->text(), "No reading");
  for (QLabel* l : {w.lblLong, w.lblRange, w.lblLat, w.lblDepth, w.lblModelDepth}) {
    SCOPED_TRACE(l->objectName().toStdString() + " " + l->text().toStdString());
    EXPECT_GE(l->width(), l->sizeHint().width());
    EXPECT_LE(l->mapTo(&w, QPoint(l->width(), 0)).x(), w.width());
  }
  EXPECT_EQ(w.frameGeometry().right(), opened.right());
  w.SetSpread(85);
  EXPECT_EQ(w.lblSpread->text(), "85.0m");
  w.SetDepth(120);
  EXPECT_EQ(w.lblDepth->text().toStdString(), UnitConversion::DepthText(false, 120));
  // The angle off the line astern: the picture 4 pixels from the left at 30 degrees.
  const int home = w.PictureHome();
  struct Row { double bearing, course; const char* degrees; const char* metres; int left; };
  for (const Row& r : {Row{180, 0, "0.0", "0", home}, Row{210, 0, "30.0", "100", 4},
                       Row{150, 0, "30.0", "100", 2 * home - 4}, Row{140, 350, "30.0", "100", 2 * home - 4}}) {
    SCOPED_TRACE(r.bearing);
    w.SetRange(200);
    w.SetCourse(r.course);
    w.SetBearing(r.bearing);
    w.UpdateOffset();
    EXPECT_EQ(w.lblDegrees->text(), r.degrees);
    EXPECT_EQ(w.lblMeters->text(), r.metres);
    EXPECT_EQ(w.imgNet->x(), r.left);
  }
  w.SetNightColours(true);
  EXPECT_TRUE(w.NightColours());
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor("#3F3F3F"));
  bool closed = false;
  w.OnClosed = [&] { closed = true; };
  w.setAttribute(Qt::WA_DeleteOnClose, false);
  w.close();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() + "/BenthoraForms.ini")) << "the placement is saved";
}

}  // namespace
