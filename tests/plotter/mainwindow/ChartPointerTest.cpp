// The 2D chart under the real X pointer, moved and clicked through the display's test extension
// as a hand (or xdotool) does: docked, floating and docked again, with no window manager and
// under openbox, the floating window left where it opened or dragged away by its title bar. Each
// test runs on a display of its own, so that its pointer and its window manager touch no other
// test's windows.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "ChartReadings.h"
#include "View3DFixture.h"
#include "XTestInput.h"
#include "platform/scene/SceneObject.h"
#include "plotter/chart/MakePoint.h"
#include "plotter/chart/MapView.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "support/PrivateDisplay.h"

using namespace chartreadings;

namespace {

struct TCase {
  bool windowManager;
  bool dragFloating;  // the floating chart is dragged away by its title bar before it docks again
  const char* name;
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

constexpr double kMinute = 1 / 60.0;

class ChartPointerTest : public View3DFixture, public ::testing::WithParamInterface<TCase> {
protected:
  void SetUp() override {
    View3DFixture::SetUp();
    if (GetParam().windowManager) {
      wm = std::make_unique<testsupport::TWindowManager>();
      ASSERT_TRUE(wm->Running()) << "openbox did not take the test's display";
    } else {
      ASSERT_FALSE(testsupport::WindowManagerRunning());
    }
  }
  void TearDown() override {
    View3DFixture::TearDown();
    wm.reset();
  }

  static void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Where point p of a widget lies on the screen, from the server's own placing of the window
  // holding it (the main window for the docked chart, the chart's own when floating), plus the
  // widget's place in that window.
  static QPoint Screen(QWidget* w, QPoint p) {
    QWidget* top = w->window();
    int x = 0, y = 0;
    EXPECT_TRUE(testsupport::ScreenOrigin(top->winId(), x, y));
    return QPoint(x, y) + w->mapTo(top, p);
  }
  static void PointerTo(QPoint s) {
    ASSERT_TRUE(xinput::Move(s.x(), s.y()));
  }
  static void ClickAt(QWidget* w, QPoint p) {
    PointerTo(Screen(w, p));
    Settle(80);
    xinput::Button(1, true);
    Settle(40);
    xinput::Button(1, false);
    Settle(200);
  }
  // The pointer onto pixel p of the chart; back once the chart's status has taken the move.
  void PointAt(TMapFrm* m, QPoint p) {
    // From a step beside it: a pointer resting on the spot already sends no move there.
    const QPoint s = Screen(m->PaintBox1, p);
    PointerTo(s + QPoint(p.x() > 2 ? -2 : 2, 0));
    Settle(50);
    const QString before = m->pnl1->text();
    PointerTo(s);
    WaitFor([&] { return m->pnl1->text() != before; }, 2000);
    Settle(50);
  }

  TMapFrm* Dock() {
    QTest::mouseClick(window->btnSplit, Qt::LeftButton);
    TMapFrm* m = window->MapFrm();
    EXPECT_TRUE(m && WaitFor([&] { return m->isVisible() && m->Docked; }));
    Settle(300);
    return m;
  }
  TMapFrm* Float() {
    QTest::mouseClick(window->btnMapView, Qt::LeftButton);
    TMapFrm* m = window->MapFrm();
    EXPECT_TRUE(m && WaitFor([&] { return m->isVisible() && !m->Docked; }));
    Settle(500);  // mapped, and framed and placed by a window manager
    return m;
  }

  // The status over the vessel and near the four corners, to a hundredth of a minute, and the
  // depth of the stored cell under the pointer.
  void ReadsRight(TMapFrm* m, const std::string& stage) {
    SCOPED_TRACE(stage);
    TBQXBitmapHDS& hds = *window->HeightSource();
    QWidget* box = m->PaintBox1;
    const int W = box->width(), H = box->height();
    QLabel* depthPanel = m->Docked ? m->pnl3 : m->pnl2;
    const TBQXBitmapHDS::TExtent e = hds.WindowExtent();
    const QPoint boat(m->Model.Boat.PosX, m->Model.Boat.PosY);
    ASSERT_TRUE(box->rect().contains(boat)) << boat.x() << "," << boat.y() << " in " << W << "x" << H;
    SCOPED_TRACE("chart " + std::to_string(W) + "x" + std::to_string(H));
    Save(m->Docked ? window->grab().toImage() : m->grab().toImage(), "chart-pointer-" + stage + ".png");
    for (const QPoint want : {boat, QPoint(4, 4), QPoint(W - 5, 4), QPoint(4, H - 5), QPoint(W - 5, H - 5)}) {
      const QPoint at = want == boat ? boat : InsideACell(want, W, H, hds.GridSize());
      SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
      PointAt(m, at);
      double lat = 0, lon = 0, wantLat = 0, wantLon = 0;
      EXPECT_TRUE(ParsePosition(m->pnl1->text(), lat, lon)) << "status: \"" << m->pnl1->text().toStdString() << "\"";
      ChartPosition(e, W, H, at.x(), at.y(), wantLat, wantLon);
      if (want == boat) wantLat = kLat, wantLon = kLon;  // the vessel's own fix
      EXPECT_NEAR(lat, wantLat, 0.01 * kMinute) << m->pnl1->text().toStdString();
      EXPECT_NEAR(lon, wantLon, 0.01 * kMinute) << m->pnl1->text().toStdString();
      char text[64];
      std::snprintf(text, sizeof text, "Depth: %8.1f  Metres", -StoredHeight(hds, W, H, at.x(), at.y()) / 10.0 + 0.0);
      EXPECT_EQ(depthPanel->text().toStdString(), text);
    }
  }

  // A place on the 3D view, away from the docked chart's panel and the floating chart.
  QPoint AwayFromTheChart(TMapFrm* m) {
    QWidget* v = window->Viewer();
    QRect floating;
    if (!m->Docked && m->isVisible()) {
      int x = 0, y = 0;
      testsupport::ScreenOrigin(m->winId(), x, y);
      floating = QRect(x - 40, y - 40, m->width() + 80, m->height() + 80);  // with a frame round it
    }
    for (const QPoint p : {QPoint(v->width() - 30, v->height() - 30), QPoint(v->width() - 30, 30),
                           QPoint(v->width() / 2 + 200, v->height() - 30)}) {
      const QPoint s = Screen(v, p);
      if (!floating.contains(s)) return s;
    }
    ADD_FAILURE() << "the floating chart covers the view";
    return Screen(v, QPoint(v->width() - 30, v->height() - 30));
  }

  // Docked again with the pointer resting off the chart: the status shows nothing until the
  // pointer comes onto it, neither a position nor the last floating depth.
  TMapFrm* DockWithThePointerAway(TMapFrm* m, const std::string& stage) {
    SCOPED_TRACE(stage);
    PointerTo(AwayFromTheChart(m));
    Settle(150);
    m = Dock();
    EXPECT_EQ(m->pnl1->text().toStdString(), "");
    EXPECT_EQ(m->pnl3->text().toStdString(), "");
    return m;
  }

  // The floating chart dragged by its title bar, as a hand moves a window under a window manager.
  void DragByTitle(TMapFrm* m, QPoint by) {
    int x = 0, y = 0;
    ASSERT_TRUE(testsupport::ScreenOrigin(m->winId(), x, y));
    const int title = testsupport::FrameTop(m->winId());
    ASSERT_GT(title, 4) << "no title bar above the chart";
    const QPoint grip(x + m->width() / 3, y - title / 2);  // on the frame's title, above the client area
    PointerTo(grip);
    Settle(100);
    xinput::Button(1, true);
    for (int i = 1; i <= 10; ++i) {
      PointerTo(grip + by * i / 10);
      Settle(30);
    }
    xinput::Button(1, false);
    int nx = 0, ny = 0;
    EXPECT_TRUE(WaitFor([&] {
      testsupport::ScreenOrigin(m->winId(), nx, ny);
      return QPoint(nx - x, ny - y) == by;
    }, 5000)) << "the chart moved by " << nx - x << "," << ny - y << ", dragged at " << grip.x() << "," << grip.y()
               << " from " << x << "," << y << " under a title of " << title;
    Settle(300);
  }

  std::unique_ptr<testsupport::TWindowManager> wm;
};

}  // namespace

TEST_P(ChartPointerTest, DockedAgainAfterFloatingTheChartReadsAndActsWhereThePointerIs) {
  // A hollow of 60 m north-east of the vessel, rising towards the edges: every corner reads
  // another depth.
  MakeSurvey([](int x, int y) {
    const double r2 = (x - 60.0) * (x - 60.0) + (y - 40.0) * (y - 40.0);
    return int(std::lround(600 - 400 * std::min(1.0, r2 / (500.0 * 500.0))));
  });
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  ASSERT_EQ(testsupport::WindowManagerRunning(), GetParam().windowManager);

  TMapFrm* m = Dock();
  ASSERT_NE(m, nullptr);
  ReadsRight(m, "docked");
  m = Float();
  ReadsRight(m, "floating");
  if (GetParam().dragFloating) {
    // Away by a good step, the whole window staying on the screen.
    int x = 0, y = 0;
    ASSERT_TRUE(testsupport::ScreenOrigin(m->winId(), x, y));
    DragByTitle(m, QPoint(x > 300 ? -160 : 160, y + m->height() > 600 ? -90 : 90));
    ReadsRight(m, "floating, dragged");
  }
  m = DockWithThePointerAway(m, "docked after floating");
  ReadsRight(m, "docked after floating");
  m = Float();
  ReadsRight(m, "floating again");
  m = DockWithThePointerAway(m, "docked again");
  ReadsRight(m, "docked again");

  // The tools act where the pointer is. The vessel tool (down at start) on the vessel leaves it
  // where it is, to half a pixel.
  TBQXBitmapHDS& hds = *w.HeightSource();
  const QPoint boat(m->Model.Boat.PosX, m->Model.Boat.PosY);
  ASSERT_TRUE(m->btnBoat->isChecked());
  ASSERT_TRUE(w.chkFollow->isChecked());
  ClickAt(m->PaintBox1, boat);
  ASSERT_TRUE(WaitFor([&] { return !w.chkFollow->isChecked(); }, 5000)) << "the click placed no vessel";
  {
    const TVector3f sc = w.Terrain()->Scale(), bp = w.BoatCube->Position();
    double lat = 0, lon = 0;
    hds.GridToLatLong(-bp.x / sc.x, bp.z / sc.y, lat, lon);
    EXPECT_NEAR(lat, kLat, 0.01 * kMinute) << "the vessel went " << (lat - kLat) * 60 << "' north";
    EXPECT_NEAR(lon, kLon, 0.01 * kMinute) << "the vessel went " << (lon - kLon) * 60 << "' east";
  }
  ASSERT_TRUE(WaitFor([&] { return hds.State() == TBQXBitmapHDS::kStateReady; }, 30000));
  Settle(300);

  // Add point opens Manual Point Entry; a click on the vessel fills in the vessel's position.
  ClickAt(m->btnAdd, m->btnAdd->rect().center());
  ASSERT_TRUE(WaitFor([&] { return m->MakePointDialog() && m->MakePointDialog()->isVisible(); }, 3000))
      << "Add point opened no Manual Point Entry";
  TdlgMakePoint* dlg = m->MakePointDialog();
  Settle(300);
  {
    int x = 0, y = 0;
    ASSERT_TRUE(testsupport::ScreenOrigin(dlg->winId(), x, y));
    const QRect covered(x - 10, y - 40, dlg->width() + 20, dlg->height() + 50);
    ASSERT_FALSE(covered.contains(Screen(m->PaintBox1, boat))) << "the dialog lies over the vessel";
  }
  const QPoint at(m->Model.Boat.PosX, m->Model.Boat.PosY);
  ClickAt(m->PaintBox1, at);
  ASSERT_TRUE(WaitFor([&] { return !dlg->edtlat->text().isEmpty() && !dlg->edtLong->text().isEmpty(); }, 3000));
  {
    bool latOk = false, lonOk = false;
    const double lat = dlg->edtlat->text().toDouble(&latOk) * (dlg->cboNS->currentText() == "South" ? -1 : 1);
    const double lon = dlg->edtLong->text().toDouble(&lonOk) * (dlg->cboWE->currentText() == "West" ? -1 : 1);
    ASSERT_TRUE(latOk && lonOk) << dlg->edtlat->text().toStdString() << " " << dlg->edtLong->text().toStdString();
    const std::string shown = dlg->edtlat->text().toStdString() + " " + dlg->cboNS->currentText().toStdString() + ", " +
                              dlg->edtLong->text().toStdString() + " " + dlg->cboWE->currentText().toStdString();
    EXPECT_NEAR(lat, kLat, 0.01 * kMinute) << shown;
    EXPECT_NEAR(lon, kLon, 0.01 * kMinute) << shown;
  }
  QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !m->MakePointDialog() || !m->MakePointDialog()->isVisible(); }, 3000));

  // Zoom: a click zooms in by two round the pointer, which then lies in the middle of the chart.
  const int W = m->PaintBox1->width(), H = m->PaintBox1->height();
  const int span = m->Model.ViewRight - m->Model.ViewLeft;
  ClickAt(m->btnZoom, m->btnZoom->rect().center());
  ASSERT_TRUE(m->btnZoom->isChecked()) << "the Zoom button took no click";
  const QPoint q = InsideACell(QPoint(W / 3, H / 3), W, H, hds.GridSize());
  double qLat = 0, qLon = 0;
  ChartPosition(hds.WindowExtent(), W, H, q.x(), q.y(), qLat, qLon);
  ClickAt(m->PaintBox1, q);
  ASSERT_TRUE(WaitFor([&] { return m->Model.ViewRight - m->Model.ViewLeft < span; }, 3000)) << "no zoom";
  EXPECT_NEAR(m->Model.ViewRight - m->Model.ViewLeft, span / 2, 1);
  PointAt(m, QPoint(W / 2, H / 2));
  double lat = 0, lon = 0;
  ASSERT_TRUE(ParsePosition(m->pnl1->text(), lat, lon)) << m->pnl1->text().toStdString();
  EXPECT_NEAR(lat, qLat, 0.01 * kMinute) << m->pnl1->text().toStdString();
  EXPECT_NEAR(lon, qLon, 0.01 * kMinute) << m->pnl1->text().toStdString();
  w.close();
}

INSTANTIATE_TEST_SUITE_P(Display, ChartPointerTest,
                         ::testing::Values(TCase{false, false, "WithoutWindowManager"},
                                           TCase{true, false, "UnderOpenbox"},
                                           TCase{true, true, "UnderOpenboxDraggedFirst"}),
                         [](const ::testing::TestParamInfo<TCase>& i) { return std::string(i.param.name); });
