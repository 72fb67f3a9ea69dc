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
#include <functional>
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

// The floating chart under openbox, placed, sized and maximised by the real pointer on the frame
// the window manager draws round it.
class FloatingChart : public ChartPointerTest {
protected:
  static testsupport::TFramedWindow Framed(TMapFrm* m) {
    testsupport::TFramedWindow f;
    EXPECT_TRUE(testsupport::Framed(m->winId(), f));
    return f;
  }
  static std::string Text(const testsupport::TFramedWindow& f) {
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " at " + std::to_string(f.x) + "," +
           std::to_string(f.y) + (f.maximised ? ", maximised" : "");
  }
  // Presses at `from` and lets go at `from + by`, in steps as a hand moves.
  void Drag(QPoint from, QPoint by) {
    PointerTo(from);
    Settle(100);
    xinput::Button(1, true);
    Settle(50);
    for (int i = 1; i <= 10; ++i) {
      PointerTo(from + by * i / 10);
      Settle(30);
    }
    xinput::Button(1, false);
  }
  // The main window shown over an even sea, the vessel at its fix.
  void OpenOverSea() {
    MakeDatabase(300, 300);
    PublishFix(kLat, kLon);
    ASSERT_EQ(Open().StartupStatus(), "");
    ShowAndGrab();
  }
  // Dragged by its title until its client area starts at `at`.
  void MoveTo(TMapFrm* m, QPoint at) {
    const testsupport::TFramedWindow f = Framed(m);
    if (QPoint(f.x, f.y) != at) DragByTitle(m, at - QPoint(f.x, f.y));
  }
  // The bottom right corner of the frame dragged until the client area is `size`.
  void ResizeByCorner(TMapFrm* m, QSize size) {
    const testsupport::TFramedWindow f = Framed(m);
    ASSERT_GT(f.bottom, 1) << "no frame below the chart to take";
    Drag(QPoint(f.x + f.width + f.right - 2, f.y + f.height + f.bottom - 2),
         QPoint(size.width() - f.width, size.height() - f.height));
    testsupport::TFramedWindow now;
    EXPECT_TRUE(WaitFor([&] {
      now = Framed(m);
      return now.width == size.width() && now.height == size.height();
    }, 5000)) << "dragged from " << Text(f) << " to " << Text(now);
    Settle(300);
  }
  // Maximised, or restored, by the window manager as the user asks it through a pager or a key.
  void Maximise(TMapFrm* m, bool maximised) {
    ASSERT_TRUE(testsupport::AskMaximised(m->winId(), maximised));
    testsupport::TFramedWindow now;
    EXPECT_TRUE(WaitFor([&] {
      now = Framed(m);
      return now.maximised == maximised;
    }, 5000)) << Text(now);
    Settle(500);
  }
  // The chart's picture takes all the height between its tool bar and its status lines: no band
  // is left empty below it, and the chart is drawn at the paint box's size.
  static void FillsTheWindow(TMapFrm* m, const std::string& stage) {
    SCOPED_TRACE(stage);
    Save(m->grab().toImage(), "floating-chart-" + stage + ".png");
    const QRect box = m->PaintBox1->geometry();
    EXPECT_EQ(box.top(), m->pnlTop->geometry().bottom() + 1);
    EXPECT_EQ(box.bottom() + 1, m->pnlStatus2->y()) << "below the chart, " << m->pnlStatus2->y() - box.bottom() - 1
                                                     << " px empty";
    EXPECT_EQ(m->pnlStatus->geometry().bottom() + 1, m->height()) << "the status lies below the window";
    EXPECT_EQ(box.width(), m->width());
    EXPECT_EQ(m->Model.Width, box.width());
    EXPECT_EQ(m->Model.Height, box.height());
  }
  // Frame and all within the screen's work area.
  static void OnTheScreen(const testsupport::TFramedWindow& f) {
    int ax = 0, ay = 0, aw = 0, ah = 0;
    ASSERT_TRUE(testsupport::WorkArea(ax, ay, aw, ah));
    EXPECT_GE(f.x - f.left, ax) << Text(f);
    EXPECT_GE(f.y - f.top, ay) << Text(f);
    EXPECT_LE(f.x + f.width + f.right, ax + aw) << Text(f);
    EXPECT_LE(f.y + f.height + f.bottom, ay + ah) << Text(f);
  }
  QRect StoredPlacement() {
    const platform::IniDocument d = platform::IniFile(data + "/BenthoraForms.ini").loadOrEmpty();
    const int l = d.readInteger("MapFrm", "PlaceNormPosL", 0), t = d.readInteger("MapFrm", "PlaceNormPosT", 0);
    return QRect(l, t, d.readInteger("MapFrm", "PlaceNormPosR", 0) - l, d.readInteger("MapFrm", "PlaceNormPosB", 0) - t);
  }
  // The floating chart closed by the main window's Map View button.
  void CloseFloating(TMapFrm* m) {
    QTest::mouseClick(window->btnMapView, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return !m->isVisible(); }));
    Settle(200);
  }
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

// Maximised, with or without a resize first, the chart fills the work area (the status and the
// vessel on the screen) and restores to the size it had; the size stored at closing lies on the
// screen, and one stored larger than the screen comes back within it.
TEST_P(FloatingChart, MaximisedFillsTheWorkAreaAndRestores) {
  ASSERT_NO_FATAL_FAILURE(OpenOverSea());
  TView3Dfrm& w = *window;
  TMapFrm* m = Float();
  ASSERT_NE(m, nullptr);
  int ax = 0, ay = 0, aw = 0, ah = 0;
  ASSERT_TRUE(testsupport::WorkArea(ax, ay, aw, ah));
  MoveTo(m, QPoint(60, 60));  // room below for the tallest size
  const QSize sizes[] = {{0, 0}, {705, 783}, {705, 861}, {560, 500}};
  testsupport::TFramedWindow restored;
  for (const QSize size : sizes) {
    const std::string stage = size.isEmpty() ? "as opened" : std::to_string(size.width()) + "x" + std::to_string(size.height());
    SCOPED_TRACE(stage);
    if (!size.isEmpty()) ResizeByCorner(m, size);
    const testsupport::TFramedWindow before = Framed(m);
    FillsTheWindow(m, stage);
    Maximise(m, true);
    const testsupport::TFramedWindow big = Framed(m);
    OnTheScreen(big);
    EXPECT_EQ(big.width + big.left + big.right, aw) << Text(big);
    EXPECT_EQ(big.height + big.top + big.bottom, ah) << Text(big);
    FillsTheWindow(m, stage + ", maximised");
    const QPoint boat(m->Model.Boat.PosX, m->Model.Boat.PosY);
    EXPECT_TRUE(m->PaintBox1->rect().contains(boat)) << boat.x() << "," << boat.y();
    Maximise(m, false);
    restored = Framed(m);
    EXPECT_EQ(QRect(restored.x, restored.y, restored.width, restored.height),
              QRect(before.x, before.y, before.width, before.height))
        << Text(restored) << ", was " << Text(before);
    FillsTheWindow(m, stage + ", restored");
  }
  // Stored as it was left, on the screen.
  CloseFloating(m);
  const QRect stored = StoredPlacement();
  EXPECT_EQ(stored.size(), QSize(restored.width, restored.height));
  EXPECT_LE(stored.height(), ah);
  // Maximised when it closes: the normal place is stored, and the window opens maximised.
  m = Float();
  Maximise(m, true);
  CloseFloating(m);
  EXPECT_EQ(StoredPlacement(), stored);
  m = Float();
  EXPECT_TRUE(WaitFor([&] { return Framed(m).maximised; }, 5000)) << Text(Framed(m));
  OnTheScreen(Framed(m));
  FillsTheWindow(m, "maximised again");
  Maximise(m, false);
  CloseFloating(m);

  // A placement taller and wider than the screen, as a larger screen or a faulty run left it.
  platform::IniFile(data + "/BenthoraForms.ini").update([](platform::IniDocument& d) {
    for (const auto& [key, value] : {std::pair{"PlaceShowCmd", 1}, {"PlaceNormPosL", 0}, {"PlaceNormPosT", 20},
                                     {"PlaceNormPosR", 1500}, {"PlaceNormPosB", 1365}})
      d.setValue("MapFrm", key, std::to_string(value));
  });
  m = Float();
  const testsupport::TFramedWindow opened = Framed(m);
  OnTheScreen(opened);
  FillsTheWindow(m, "stored too large");
  CloseFloating(m);
  EXPECT_LE(StoredPlacement().height(), ah);
  EXPECT_LE(StoredPlacement().width(), aw);
  w.close();
}

// Floated again while the plotter runs, the chart opens where the user left it, at the size he
// gave it, whether it was closed or the docked chart took its place; its status shows no reading
// of the docked chart, and its picture fills it.
TEST_P(FloatingChart, FloatedAgainOpensWhereItWasLeft) {
  ASSERT_NO_FATAL_FAILURE(OpenOverSea());
  TView3Dfrm& w = *window;
  TMapFrm* m = Dock();
  ASSERT_NE(m, nullptr);
  PointAt(m, QPoint(m->PaintBox1->width() / 2, m->PaintBox1->height() / 2));
  ASSERT_NE(m->pnl1->text().toStdString(), "");
  PointerTo(QPoint(5, 1019));  // below the main window: off the docked and the floating chart
  Settle(150);
  m = Float();
  {
    const testsupport::TFramedWindow f = Framed(m);
    ASSERT_FALSE(QRect(f.x - f.left, f.y - f.top, f.width + f.left + f.right, f.height + f.top + f.bottom)
                     .contains(QCursor::pos()))
        << "the chart opened under the pointer";
  }
  for (QLabel* l : {m->pnl1, m->pnl2, m->pnl3}) EXPECT_EQ(l->text().toStdString(), "") << l->objectName().toStdString();
  FillsTheWindow(m, "floating after docked");

  MoveTo(m, QPoint(301, 220));
  ResizeByCorner(m, QSize(630, 720));
  const testsupport::TFramedWindow left = Framed(m);
  struct TWay {
    const char* name;
    std::function<void()> away;
  };
  const TWay ways[] = {{"closed", [&] { CloseFloating(m); }},
                       {"docked", [&] { m = Dock(); }},
                       {"closed by its frame", [&] {
                          // The close button at the title bar's right end.
                          const testsupport::TFramedWindow f = Framed(m);
                          PointerTo(QPoint(f.x + f.width + f.right - 1 - f.top / 2, f.y - f.top / 2));
                          Settle(100);
                          xinput::Button(1, true);
                          Settle(40);
                          xinput::Button(1, false);
                          EXPECT_TRUE(WaitFor([&] { return !m->isVisible(); }, 5000)) << "the close button missed";
                          Settle(200);
                        }}};
  for (const TWay& way : ways) {
    SCOPED_TRACE(way.name);
    way.away();
    m = Float();
    const testsupport::TFramedWindow again = Framed(m);
    EXPECT_EQ(QRect(again.x, again.y, again.width, again.height), QRect(left.x, left.y, left.width, left.height))
        << Text(again) << ", left at " << Text(left);
    FillsTheWindow(m, std::string("floating again, ") + way.name);
  }
  w.close();
}

INSTANTIATE_TEST_SUITE_P(Display, FloatingChart, ::testing::Values(TCase{true, false, "UnderOpenbox"}),
                         [](const ::testing::TestParamInfo<TCase>& i) { return std::string(i.param.name); });
