// The heading arrow in the real main window, the real hub fed over UDP: its pixels lie ahead of
// the boat along its heading, as far as the boat runs in the minutes set in the real Options
// dialog; it keeps its width as the sky camera zooms out, and is gone when unticked and under the
// bottom camera.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cstdio>

#include "HubWindowFixture.h"
#include "XTestInput.h"
#include "platform/scene/ORVMenu.h"
#include "platform/scene/SceneObject.h"
#include "plotter/dialogs/BenthoraOptions.h"
#include "plotter/dialogs/DialogTestSupport.h"
#include "plotter/dialogs/LightCamera.h"
#include "support/TempDir.h"

using namespace dialogtest;

namespace {

// Magenta: in no depth palette, nor the boat, its rings, the compass or the readout.
bool arrowColour(QColor c) { return c.red() > 200 && c.blue() > 200 && c.green() < 90; }

// The arrow's pixels measured against the line from the boat to where the arrow should end.
struct TArrowPixels {
  int count = 0;
  double from = 1e9, reach = -1e9;  // the nearest and farthest pixel, as fractions of the line
  double off = 0;                   // the farthest any pixel lies off the line, pixels
  double lineLength = 0;            // pixels from the boat to the expected end
  double shaftWidth = 0;            // pixels across the shaft, from its area over 45..65 % of the line
};

class HeadingVector : public HubWindowFixture {
protected:
  // A fix of the moving boat every call: SOG and course from RMC, each a little further east (a
  // course and heading of 0 read as none, and the way is then taken from the track).
  void Feed(double sog, double course) {
    ++second_;
    char t[16], lon[32], body[128];
    std::snprintf(t, sizeof t, "12%02d%02d", second_ / 60 % 60, second_ % 60);
    std::snprintf(lon, sizeof lon, "00500.%03d", second_ % 1000);
    std::snprintf(body, sizeof body, "GPRMC,%s,A,5500.000,N,%s,E,%.1f,%.1f,131226,,", t, lon, sog, course);
    Send(body);
  }
  // Feeds until the readout shows the speed and the boat points along the course.
  bool Steady(double sog, double course) {
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.1f", sog);
    return WaitFor([&] {
      Feed(sog, course);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const TVector3f d = window->BoatCube->Direction();
      const double a = course * M_PI / 180;
      return window->Readout()->Row(8).Value == shown && std::fabs(d.x + std::sin(a)) < 1e-3 &&
             std::fabs(d.z - std::cos(a)) < 1e-3;
    }, 30000);
  }
  // The picture after the boat has taken a few more fixes of the same speed and course.
  QImage Settled(double sog, double course) {
    for (int i = 0; i < 3; ++i) {
      Feed(sog, course);
      Grab(5);
    }
    return Grab();
  }
  QPointF OnScreen(const TVector3f& p) {
    TGLCamera* cam = window->Viewer()->Camera;
    const int vw = window->Viewer()->width(), vh = window->Viewer()->height();
    const TVector3f ndc = (cam->ProjectionMatrix(vw, vh) * cam->ViewMatrix()).Project(p);
    return {(ndc.x + 1) / 2 * vw, (1 - ndc.y) / 2 * vh};
  }
  // The arrow's pixels against the line a skipper expects: from the boat along the course (scene
  // x grows west, z north), as long as the boat runs in the minutes at its speed times 4.2, in
  // grid cells; 200 m when stopped.
  TArrowPixels Measure(const QImage& img, double sog, int minutes, double course) {
    const double metres = sog == 0 ? 200 : 0.51444444 * sog * 60 * minutes * 4.2;
    const double cells = metres / window->HeightSource()->CellSize();
    const TVector3f boat = window->BoatCube->AbsolutePosition();
    const double a = course * M_PI / 180;
    const TVector3f end = boat + TVector3f{float(-std::sin(a) * cells), 0, float(std::cos(a) * cells)};
    const QPointF b = OnScreen(boat), e = OnScreen(end);
    const QPointF line = e - b;
    TArrowPixels m;
    m.lineLength = std::hypot(line.x(), line.y());
    int shaft = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        if (!arrowColour(img.pixelColor(x, y))) continue;
        const QPointF q = QPointF(x + 0.5, y + 0.5) - b;
        const double u = (q.x() * line.x() + q.y() * line.y()) / (m.lineLength * m.lineLength);
        ++m.count;
        m.from = std::min(m.from, u);
        m.reach = std::max(m.reach, u);
        m.off = std::max(m.off, std::fabs(q.x() * line.y() - q.y() * line.x()) / m.lineLength);
        if (u >= 0.45 && u <= 0.65) ++shaft;
      }
    m.shaftWidth = shaft / (0.2 * m.lineLength);
    return m;
  }
  // Options > Boat > Boat Markers as a skipper sets them: the box clicked when it is not as
  // wanted, the minutes typed over, OK.
  void SetMarkers(bool direction, const char* minutes) {
    QAction* options = window->findChild<QAction*>("actBenthoraOptions");
    ASSERT_TRUE(options);
    bool seen = false;
    whenModal<TdlgBenthoraOptions>([&](TdlgBenthoraOptions& d) {
      seen = true;
      d.pgcOptions->setCurrentIndex(1);
      EXPECT_EQ(d.pgcOptions->tabText(1), "Boat");
      if (d.chkDirection->isChecked() != direction) {
        QStyleOptionButton box;
        box.initFrom(d.chkDirection);
        const QRect r = d.chkDirection->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, d.chkDirection);
        QTest::mouseClick(d.chkDirection, Qt::LeftButton, {}, r.center());
      }
      EXPECT_EQ(d.cboHVTime->isEnabled(), direction);
      if (minutes) {
        QLineEdit* edit = d.cboHVTime->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, minutes);
      }
      saveShot(d, "heading_vector_options");
      QTest::mouseClick(d.btnOk, Qt::LeftButton);
    });
    options->trigger();
    EXPECT_TRUE(seen);
  }
  void ChooseCamera(int number) {
    QAction* cameras = window->findChild<QAction*>("CameraSelector1");
    ASSERT_TRUE(cameras);
    whenModal<TCameraFrm>([number](TCameraFrm& d) { QTest::mouseClick(d.SpeedButton[number], Qt::LeftButton); });
    cameras->trigger();
  }
  // A right-button drag of the real pointer down over the view, away from the boat: the sky
  // camera draws back.
  void ZoomOut(int dy) {
    QWidget* v = window->Viewer();
    window->activateWindow();
    window->raise();
    QPoint p = v->mapToGlobal(QPoint(v->width() / 5, v->height() / 5));
    xinput::Move(p.x(), p.y());
    Grab(3);
    v->setFocus();
    ASSERT_TRUE(WaitFor([&] { return v->hasFocus(); }, 5000));
    ASSERT_TRUE(xinput::Button(3, true));
    Grab(3);
    for (int i = 0; i < 10; ++i) {
      p.ry() += dy / 10;
      xinput::Move(p.x(), p.y());
      Grab(2);
    }
    xinput::Button(3, false);
    Grab(3);
  }

  int second_ = 0;
};

TEST_F(HeadingVector, TheArrowReachesAheadOfTheBoatByItsSpeedAndMinutesAndHidesWhenAsked) {
  // An earlier test's session end asked the application to quit, which ends every modal loop at
  // once until the application's own loop has run again.
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  MakeDatabase(300, 300);
  ship = std::make_unique<TShipData>();
  ASSERT_TRUE(ship->CreateVesselData());
  ASSERT_NO_FATAL_FAILURE(StartHubOnUdp({{"NMEA", "VDSOG", "1"}}));  // speed from RMC
  ASSERT_TRUE(FedUntilAFixShows([&] { Feed(0.2, 90); })) << testsupport::readText(root + "/hub.err");
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ASSERT_NO_FATAL_FAILURE(ShowFollowingTheBoat(w));
  ASSERT_TRUE(Steady(0.2, 90)) << w.Readout()->Row(8).Value;

  // The bullseye alone by default: no arrow.
  QImage img = Settled(0.2, 90);
  Save(img, "heading_vector_off.png");
  ASSERT_EQ(Measure(img, 0.2, 1, 90).count, 0) << "magenta in the view before the arrow is on";

  // Ticked with 1 minute in the real dialog, then faster, then more minutes: each time the arrow
  // starts at the boat and ends where the boat will be, along its course.
  struct Case {
    double sog;
    const char* typed;
    int minutes;
    double course;
  } cases[] = {{0.2, "1", 1, 90}, {0.4, nullptr, 1, 90}, {0.2, "3", 3, 90}, {0.3, nullptr, 3, 30}};
  std::vector<double> lengths;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sog << " kn, " << c.minutes << " min, course " << c.course);
    if (c.typed) SetMarkers(true, c.typed);
    ASSERT_TRUE(Steady(c.sog, c.course));
    img = Settled(c.sog, c.course);
    const TArrowPixels m = Measure(img, c.sog, c.minutes, c.course);
    EXPECT_GT(m.count, 40);
    EXPECT_GT(m.from, -0.05) << "pixels behind the boat";
    EXPECT_NEAR(m.reach, 1, 0.05) << "over " << m.lineLength << " px";
    EXPECT_LT(m.off, 8) << "pixels off the line of the course";
    lengths.push_back(m.reach * m.lineLength);
    char name[64];
    std::snprintf(name, sizeof name, "heading_vector_%.1fkn_%dmin.png", c.sog, c.minutes);
    Save(img, name);
  }
  // Twice the speed, twice the arrow; three times the minutes, three times.
  EXPECT_NEAR(lengths[1] / lengths[0], 2, 0.2);
  EXPECT_NEAR(lengths[2] / lengths[0], 3, 0.3);
  EXPECT_EQ(profileValue("ShowBoat"), "3");
  EXPECT_EQ(profileValue("HVTime"), "3");

  // The sky camera drawn back, and the boat stopped: 200 m ahead. At the next second the arrow
  // widened with the zoom, so that its shaft keeps its width on the screen.
  ASSERT_TRUE(Steady(0.2, 90));
  const TArrowPixels before = Measure(Settled(0.2, 90), 0.2, 3, 90);
  ASSERT_NO_FATAL_FAILURE(ZoomOut(500));
  ASSERT_GT(w.SkyZoomFactor(), 2.2f);
  WaitFor([] { return false; }, 1500);  // the one-second tick
  ASSERT_TRUE(Steady(0, 90));
  img = Settled(0, 90);
  Save(img, "heading_vector_stopped_zoomed_out.png");
  const TArrowPixels stopped = Measure(img, 0, 3, 90);
  EXPECT_NEAR(stopped.reach, 1, 0.05) << "over " << stopped.lineLength << " px";
  EXPECT_GT(stopped.from, -0.05);
  EXPECT_LT(stopped.off, 8);
  EXPECT_GT(stopped.shaftWidth, before.shaftWidth * 0.75) << "the arrow thinned with the zoom";

  // The bottom camera looks back at the boat from ahead: no arrow in its way; the sky camera
  // shows it again.
  ASSERT_TRUE(Steady(0.2, 90));
  ChooseCamera(7);
  ASSERT_EQ(w.ActiveCamera(), w.AtBottomCamera);
  img = Settled(0.2, 90);
  Save(img, "heading_vector_bottom_camera.png");
  EXPECT_EQ(Measure(img, 0.2, 3, 90).count, 0) << "the arrow shows under the bottom camera";
  ChooseCamera(2);
  ASSERT_EQ(w.ActiveCamera(), w.SkyCamera);
  EXPECT_GT(Measure(Settled(0.2, 90), 0.2, 3, 90).count, 40);

  // Unticked: gone, and so written.
  SetMarkers(false, nullptr);
  img = Settled(0.2, 90);
  EXPECT_EQ(Measure(img, 0.2, 3, 90).count, 0) << "the arrow shows unticked";
  EXPECT_EQ(profileValue("ShowBoat"), "1");

  // Ticked again, and the hub stops: once the speed reads "---" no arrow claims a way ahead.
  SetMarkers(true, nullptr);
  ASSERT_TRUE(Steady(0.2, 90));
  ASSERT_GT(Measure(Settled(0.2, 90), 0.2, 3, 90).count, 40);
  StopHub();
  ASSERT_TRUE(WaitFor([&] { return w.Readout()->Row(8).Value == "---"; }, 30000)) << w.Readout()->Row(8).Value;
  Grab(5);
  img = Grab();
  Save(img, "heading_vector_hub_stopped.png");
  EXPECT_EQ(Measure(img, 0.2, 3, 90).count, 0) << "the arrow keeps its length with no speed known";
  w.close();
}

// Set before start as the Options dialog writes it, with the plotter last closed under the bottom
// camera: the arrow stays hidden until another camera is chosen.
TEST_F(HeadingVector, StartedUnderTheBottomCameraTheArrowWaitsForAnotherCamera) {
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  MakeDatabase(300, 300);
  platform::IniFile(data + "/profiles/Inshore.profile").update([](platform::IniDocument& d) {
    d.setValue("DATA", "ShowBoat", "2");
    d.setValue("DATA", "HVTime", "5");
    d.setValue("DATA", "LastCamera", "1");
  });
  // The bottom camera (5 in this file) where the boat's own frame puts it.
  std::ofstream(data + "/lastcamera.txt") << "5\n0\n4\n8\n0\n0\n-1\n1\n50\n";
  ship = std::make_unique<TShipData>();
  ASSERT_TRUE(ship->CreateVesselData());
  ASSERT_NO_FATAL_FAILURE(StartHubOnUdp({{"NMEA", "VDSOG", "1"}}));
  TShipData reader;
  TVesselReading r;
  ASSERT_TRUE(WaitFor([&] {
    Feed(0, 90);  // a boat at rest: 200 m ahead
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return reader.ReadVesselRecord(r) && r.Latitude != 0;
  }, 40000)) << testsupport::readText(root + "/hub.err");
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  if (!w.chkFollow->isChecked()) QTest::mouseClick(w.chkFollow, Qt::LeftButton);
  ASSERT_EQ(w.ActiveCamera(), w.AtBottomCamera);
  ASSERT_TRUE(Steady(0, 90)) << w.Readout()->Row(8).Value << " follow " << w.chkFollow->isChecked() << " direction "
                            << w.BoatCube->Direction().x << "," << w.BoatCube->Direction().z;
  QImage img = Settled(0, 90);
  Save(img, "heading_vector_started_bottom.png");
  EXPECT_EQ(Measure(img, 0, 5, 90).count, 0) << "the arrow shows under the bottom camera";
  ChooseCamera(2);
  ASSERT_EQ(w.ActiveCamera(), w.SkyCamera);
  img = Settled(0, 90);
  Save(img, "heading_vector_started_sky.png");
  const TArrowPixels m = Measure(img, 0, 5, 90);
  EXPECT_GT(m.count, 40);
  EXPECT_GT(m.from, -0.05);
  EXPECT_LT(m.off, 8);
  w.close();
}

}  // namespace
