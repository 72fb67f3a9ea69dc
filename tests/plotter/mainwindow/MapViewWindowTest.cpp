// The 2D chart in the main window: docked by the split button, its picture from the window's
// colour bitmap, the frame's chart step, the vessel placed from the chart, and the floating map.
#include <algorithm>
#include <iterator>
#include <set>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "ChartReadings.h"
#include "HubWindowFixture.h"
#include "Common/components/IASciEdit.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/terrain/DepthPalette.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/Hud.h"
#include "platform/scene/SceneObject.h"
#include "plotter/chart/MapView.h"
#include "plotter/dialogs/LightCamera.h"
#include "plotter/mainwindow/NetDlg.h"
#include "plotter/mainwindow/View3DNet.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "support/TempDir.h"

using namespace chartreadings;

namespace {
class MapViewWindowTest : public HubWindowFixture {
protected:
  void TearDown() override {
    NetSystem = 0;  // program-wide: a net set up here stays out of the next test
    HubWindowFixture::TearDown();
  }
  template <class F>
  static bool WaitFor(F f, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!f()) {
      if (t.elapsed() > ms) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }
  // A move without buttons, delivered to the widget itself: other windows on the shared display
  // never get in the way.
  static void Hover(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // Pixels of the chart cursor's yellow, which neither the sea bed's colours nor the vessel use.
  static int Yellow(const QImage& img, int fromX) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = fromX; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        n += c.red() > 200 && c.green() > 160 && c.blue() < 90;
      }
    return n;
  }
  // A tool-bar picture drawn in colour, not a white index number.
  static bool Coloured(const QToolButton* b) {
    const QImage img = b->icon().pixmap(34, 34).toImage();
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (const QColor c = img.pixelColor(x, y); c.alpha() > 200 && c.hsvSaturation() > 120) return true;
    return false;
  }
};
}  // namespace

TEST_F(MapViewWindowTest, SplitDocksTheChartWhichPlacesTheVessel) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  ASSERT_NE(w.btnSplit, nullptr);
  w.btnSplit->click();
  TMapFrm* m = w.MapFrm();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->Docked);
  EXPECT_TRUE(m->isVisible());
  EXPECT_EQ(m->parentWidget(), w.pnlLeft);
  EXPECT_TRUE(w.pnlLeft->isVisible());
  EXPECT_EQ(w.pnlLeft->width(), 300);
  EXPECT_FALSE(m->btnShowDepth->isVisible());
  EXPECT_TRUE(m->ToolBar2->isVisible());
  // Every docked tool stands in its tool bar, none behind an overflow button.
  QApplication::processEvents();
  for (QToolBar* bar : {m->ToolBar1, m->ToolBar2})
    for (QToolButton* b : bar->findChildren<QToolButton*>()) {
      if (!b->objectName().startsWith("btn")) continue;  // the bar's own overflow button
      const QAction* a = nullptr;
      for (QAction* x : bar->actions())
        if (bar->widgetForAction(x) == b) a = x;
      if (!a || !a->isVisible()) continue;
      EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
      EXPECT_LE(b->geometry().right(), bar->rect().right()) << b->objectName().toStdString();
    }
  // The chart shows the window's depth colours: shallow west, deep east.
  const QImage pic = m->Picture();
  const QImage& bmp = w.TerrainBitmap();
  EXPECT_EQ(pic.pixel(pic.width() / 5, pic.height() / 2) & 0xFFFFFF, bmp.pixel(kGrid / 5, kGrid / 2) & 0xFFFFFF);
  EXPECT_EQ(pic.pixel(pic.width() * 4 / 5, pic.height() / 2) & 0xFFFFFF,
            bmp.pixel(kGrid * 4 / 5, kGrid / 2) & 0xFFFFFF);
  // Frames run the chart step: live-point calls count towards a rebuild.
  const int calls = m->Model.LivePointCalls;
  const bool due = m->Model.RebuildDue;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 5000 && m->Model.LivePointCalls == calls && m->Model.RebuildDue == due)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(m->Model.LivePointCalls != calls || m->Model.RebuildDue != due);
  // The panel lies over the 3D view's top-left corner, 300 x 440, the chart filling it; the
  // second palette button shows its "show" picture, then its state.
  QWidget* central = w.pnlLeft->parentWidget();
  EXPECT_EQ(w.pnlLeft->geometry(), QRect(w.Viewer()->mapTo(central, QPoint(0, 0)), QSize(300, 440)));
  EXPECT_EQ(m->geometry(), w.pnlLeft->rect());
  // The palette tool bar stays at the window's left edge, uncovered.
  EXPECT_EQ(w.pnlLeftToolbar->x(), 0);
  EXPECT_LE(w.pnlLeftToolbar->geometry().right(), w.pnlLeft->x());
  const int night = w.btnMoon->isChecked() ? 1 : 0;  // 25 and 23 at night, 26 and 24 by day
  EXPECT_EQ(TMapFrm::ImageIndex(m->btnSecondPal), 26 - night);
  EXPECT_TRUE(Coloured(m->btnSecondPal));
  QTest::mouseClick(m->btnSecondPal, Qt::LeftButton);
  EXPECT_EQ(TMapFrm::ImageIndex(m->btnSecondPal), 24 - night);
  EXPECT_TRUE(m->pnlOtherPalettes->isVisible());
  EXPECT_EQ(w.pnlLeft->height(), std::min(740, central->height() - w.pnlLeft->y()));
  QApplication::processEvents();
  Save(w.grab().toImage(), "mainwindow-docked-second-palette.png");
  // A click on the strip makes the colour bitmap again: a new palette (all sea magenta) shows in
  // the chart only after it.
  const QPoint sea(m->PaintBox1->width() * 4 / 5, m->PaintBox1->height() / 2);
  constexpr QRgb kMagenta = 0xFF00FF;
  w.Palette()->Clear();
  w.Palette()->AddBand(-100000, 100000, 255, 0, 255, 255, 0, 255);
  EXPECT_NE(m->Picture().pixel(sea) & 0xFFFFFF, kMagenta);
  QTest::mouseClick(m->Image1, Qt::LeftButton);
  EXPECT_EQ(m->Picture().pixel(sea) & 0xFFFFFF, kMagenta);
  EXPECT_EQ(m->grab().toImage().pixel(m->PaintBox1->mapTo(m, sea)) & 0xFFFFFF, kMagenta);
  QTest::mouseClick(m->btnSecondPal, Qt::LeftButton);
  EXPECT_EQ(TMapFrm::ImageIndex(m->btnSecondPal), 26 - night);
  EXPECT_TRUE(Coloured(m->btnSecondPal));
  EXPECT_EQ(w.pnlLeft->height(), 440);
  // Without the palette tool bar the view, and the panel on it, start at the left edge.
  w.btnStart->click();
  ASSERT_TRUE(WaitFor([&] { return w.pnlLeft->x() == 0; })) << w.pnlLeft->x();
  EXPECT_EQ(w.pnlLeft->pos(), w.Viewer()->mapTo(central, QPoint(0, 0)));
  w.btnStart->click();
  ASSERT_TRUE(WaitFor([&] { return w.pnlLeft->x() > 0; }));
  EXPECT_EQ(w.pnlLeft->pos(), w.Viewer()->mapTo(central, QPoint(0, 0)));
  Save(w.grab().toImage(), "mainwindow-docked-chart.png");

  // The vessel tool: a click on the chart moves the vessel there and ends Follow Boat.
  w.chkFollow->setChecked(true);
  const TVector3f before = w.BoatCube->Position();
  QTest::mouseClick(m->PaintBox1, Qt::LeftButton, {}, QPoint(m->PaintBox1->width() / 4, m->PaintBox1->height() / 3));
  EXPECT_FALSE(w.chkFollow->isChecked());
  EXPECT_GT(std::fabs(w.BoatCube->Position().x - before.x) + std::fabs(w.BoatCube->Position().z - before.z), 1e-3);

  // Close on the chart hides it and the panel.
  QTest::mouseClick(m->btnHide, Qt::LeftButton);
  EXPECT_FALSE(m->isVisible());
  EXPECT_FALSE(w.pnlLeft->isVisible());
  EXPECT_EQ(m->Model.PaletteMode, 0);
  // The map-view button shows it floating.
  w.btnMapView->click();
  EXPECT_TRUE(m->isVisible());
  EXPECT_FALSE(m->Docked);
  EXPECT_TRUE(m->btnShowDepth->isVisible());
  QApplication::processEvents();
  Save(m->grab().toImage(), "mapview-floating.png");
  m->close();
  EXPECT_FALSE(w.btnMapView->isChecked());
}

TEST_F(MapViewWindowTest, RedrawWithTheChartOpenDrawsTheReloadedContours) {
  // Every reload brings new contour lines and frees the old ones; the open chart must draw the
  // new lines, traced at the palette's interval, and never read the old (the address sanitizer
  // sees any read of freed lines). A survey sloping from 59 m in the west to 158 m in the east.
  MakeSurvey([](int x, int) { return 590 + (x + kGrid / 2) * 990 / (kGrid - 4); });
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  if (!w.btnContours->isChecked()) QTest::mouseClick(w.btnContours, Qt::LeftButton);
  ASSERT_TRUE(w.btnContours->isChecked());
  w.MutableSettings().EnableRH = true;  // both modes of the chart
  uORV_Classes::BenthoraRecord.EnableRH = true;
  w.SeafloorLookup = [](int, int) { return 0xFF30C030u; };
  w.btnSplit->click();
  TMapFrm* m = w.MapFrm();
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->btnShowRH2->isVisible());
  ASSERT_TRUE(WaitFor([&] { return m->Contours() && m->Contours() == w.HeightSource()->ContourLines().get(); }));
  // The levels the chart draws (lines of 3 points or more), and those a trace from the deepest
  // point in steps of the interval gives over the survey.
  auto drawnLevels = [&] {
    std::set<int> levels;
    for (const TContour& c : m->Contours()->Lines)
      if (c.Count >= 3) levels.insert(c.Level);
    return levels;
  };
  auto levelsEvery = [&](double metres) {
    const double step = metres * uORV_Classes::BenthoraRecord.DepthScale;
    TBQXBitmapHDS::TReadLock lock(*w.HeightSource());
    const int low = w.HeightSource()->MinHeight(), high = w.HeightSource()->MaxHeight();
    EXPECT_LT(low, -1500);
    EXPECT_GT(high, -700);
    std::set<int> levels;
    for (double l = low + step; l < high; l += step) levels.insert(int(std::lround(l)));
    return levels;
  };
  // The palette's interval, as the skipper types it and applies it.
  auto typeInterval = [&](const char* metres) {
    QLineEdit* e = w.cbxContourInterval->lineEdit();
    e->selectAll();
    QTest::keyClicks(e, metres);
    QTest::mouseClick(w.btnApply, Qt::LeftButton);
  };
  int redraws = 0;
  for (const char* interval : {"10", "25"}) {
    typeInterval(interval);
    const double metres = std::stod(interval);
    EXPECT_EQ(w.Terrain()->ContourInterval, metres * uORV_Classes::BenthoraRecord.DepthScale);
    // Apply Changes alone gives the open chart the lines of the new interval.
    EXPECT_TRUE(WaitFor([&] { return drawnLevels() == levelsEvery(metres); }))
        << "after Apply Changes the chart still draws " << drawnLevels().size() << " levels, interval " << metres;
    for (QToolButton* redraw : {m->btnRedraw2, m->btnShowRH2, m->btnRedraw2, m->btnShowDepth2, m->btnRedraw2}) {
      const TContourLines* before = m->Contours();
      QTest::mouseClick(redraw, Qt::LeftButton);
      if (redraw != m->btnRedraw2) continue;  // the chart's mode for the next redraw
      ASSERT_TRUE(WaitFor([&] {
        return m->Contours() != before && m->Contours() == w.HeightSource()->ContourLines().get();
      })) << "the chart kept the lines of before the reload";
      const std::set<int> expected = levelsEvery(metres);
      EXPECT_EQ(drawnLevels(), expected) << "interval " << metres << " m, redraw " << redraws;
      EXPECT_GE(expected.size(), metres == 10 ? 9u : 3u);
      m->PaintBox1->repaint();
      Grab(3);
      ++redraws;
    }
    Save(m->grab().toImage(), std::string("mapview-contours-") + interval + "m.png");
  }
}

TEST_F(MapViewWindowTest, TheChartsCursorShowsInTheViewAndAPlacedVesselBringsTheSkyCameraBack) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  // A picture-in-picture in its corner moves to the far corner while the chart is docked.
  w.hudPinP->Visible = true;
  w.hudPinP->Width = w.hudPinP->Height = 128;
  w.hudPinP->SetPosition(64, 64, 0);
  // With seafloor mapping on, showing the chart makes the seafloor colours it copies afresh.
  w.MutableSettings().EnableRH = true;
  w.MutableSettings().RHInterpolate = 1;  // the whole area coloured
  w.SeafloorLookup = [](int, int) { return 0xFF30C030u; };
  const QPoint cell(kGrid / 2, kGrid / 2);
  EXPECT_FALSE(w.SeafloorBitmap().valid(cell) && (w.SeafloorBitmap().pixel(cell) & 0xFFFFFF) == 0x30C030);
  w.btnSplit->click();
  TMapFrm* m = w.MapFrm();
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(w.SeafloorBitmap().valid(cell));
  EXPECT_EQ(w.SeafloorBitmap().pixel(cell) & 0xFFFFFF, 0x30C030u);
  EXPECT_EQ(w.hudPinP->Position().x, float(w.Viewer()->width() - 64));
  EXPECT_EQ(w.hudPinP->Position().y, float(w.Viewer()->height() - 64));

  // The chart's cursor, a little east of the vessel, stands in the 3D view (right of the chart).
  const int from = w.pnlLeft->width() + 10;
  const QImage before = Grab(5);
  EXPECT_LT(Yellow(before, from), 5);
  const QPoint c(m->PaintBox1->width() / 2 + 12, m->PaintBox1->height() / 2);
  Hover(m->PaintBox1, c);
  ASSERT_TRUE(WaitFor([&] { return w.MapViewCursor && w.MapViewCursor->Visible; }));
  double lat = 0, lon = 0;
  m->Model.PixelToLatLong(c.x(), c.y(), lat, lon);
  const TVector3f sc = w.Terrain()->Scale();
  double clat = 0, clon = 0;
  w.HeightSource()->GridToLatLong(-w.MapViewCursor->Position().x / sc.x, w.MapViewCursor->Position().z / sc.y, clat,
                                  clon);
  const double cellDeg = w.HeightSource()->CellSize() / 111320.0;
  EXPECT_NEAR(clat, lat, cellDeg);
  EXPECT_NEAR(clon, lon, 2 * cellDeg / std::cos(kLat * M_PI / 180));
  const QImage shown = Grab(5);
  Save(shown, "mapview-cursor-3d.png");
  EXPECT_GT(Yellow(shown, from), 20);
  // The mouse back over the 3D view hides it.
  Hover(w.Viewer(), QPoint(w.Viewer()->width() * 3 / 4, w.Viewer()->height() / 2));
  ASSERT_TRUE(WaitFor([&] { return !w.MapViewCursor->Visible; }));
  EXPECT_LT(Yellow(Grab(5), from), 5);

  // Placing the vessel on the chart puts the sky camera back where its preset has it.
  ASSERT_TRUE(WaitFor([&] { return CameraSlots[2].PosX != 0 || CameraSlots[2].PosY != 0 || CameraSlots[2].PosZ != 0; }));
  w.SkyCamera->AdjustDistanceToTarget(4);
  const TCameraSlot& sky = CameraSlots[2];
  ASSERT_GT(std::fabs(w.SkyCamera->Position().y - sky.PosY), 1.f);
  QTest::mouseClick(m->PaintBox1, Qt::LeftButton, {}, QPoint(m->PaintBox1->width() / 3, m->PaintBox1->height() / 3));
  EXPECT_NEAR(w.SkyCamera->Position().x, sky.PosX, 1e-3);
  EXPECT_NEAR(w.SkyCamera->Position().y, sky.PosY, 1e-3);
  EXPECT_NEAR(w.SkyCamera->Position().z, sky.PosZ, 1e-3);
  // The sky camera's target and the vessel stand together at the chart's point.
  EXPECT_NEAR(w.SkyCube->Position().x, w.BoatCube->Position().x, 1e-3);
  EXPECT_NEAR(w.SkyCube->Position().z, w.BoatCube->Position().z, 1e-3);

  // Hiding the chart puts the picture-in-picture back in its corner.
  w.btnSplit->click();
  EXPECT_FALSE(w.pnlLeft->isVisible());
  EXPECT_EQ(w.hudPinP->Position().x, 64.f);
  EXPECT_EQ(w.hudPinP->Position().y, 64.f);
}

TEST_F(MapViewWindowTest, AVesselPlacedOnTheChartTakesItsNetAlong) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  // A virtual midwater net on 100 m of wire, set up through its dialog.
  QTest::mouseClick(w.btnNetOut, Qt::LeftButton);
  TNetFrm* d = w.NetDialog();
  ASSERT_NE(d, nullptr);
  for (auto [edit, text] : {std::pair{d->WireEdit, "100"}, std::pair{d->SweepEdit, "60"}}) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  QTest::mouseClick(d->applyBtn, Qt::LeftButton);
  ASSERT_TRUE(w.NetDisplayOn());
  w.UpdateNet();
  const TVector3f sc = w.Terrain()->Scale();
  const auto cellsApart = [&](const TVector3f& a, const TVector3f& b) {
    return std::hypot(a.x - b.x, a.z - b.z) / sc.x;
  };
  const TVector3f boat0 = w.BoatCube->Position(), net0 = w.NetCube->Position();
  const double tow = cellsApart(net0, boat0);
  ASSERT_GT(tow, 5) << "the net lies astern";
  double lat0 = 0, lon0 = 0;
  w.HeightSource()->GridToLatLong(-boat0.x / sc.x, boat0.z / sc.y, lat0, lon0);
  const double towMetres = uLLFunctions::Distance(lat0, lon0, w.NetState().FixLat, w.NetState().FixLon);
  ASSERT_GT(towMetres, 20);

  // The vessel placed on the chart far beyond the tow: the net goes with it, astern as before,
  // in the scene and in the position the net display publishes.
  w.btnSplit->click();
  TMapFrm* m = w.MapFrm();
  ASSERT_NE(m, nullptr);
  const QPoint at(m->PaintBox1->width() / 5, m->PaintBox1->height() / 4);
  double lat = 0, lon = 0;
  m->Model.PixelToLatLong(at.x(), at.y(), lat, lon);
  QTest::mouseClick(m->PaintBox1, Qt::LeftButton, {}, at);
  const TVector3f boat1 = w.BoatCube->Position(), net1 = w.NetCube->Position();
  ASSERT_GT(cellsApart(boat1, boat0), 3 * tow);
  EXPECT_NEAR(cellsApart(net1, boat1), tow, 0.1 * tow) << "the net stays on its tow";
  EXPECT_GT(cellsApart(net1, net0), 2 * tow);
  EXPECT_NEAR(uLLFunctions::Distance(lat, lon, w.NetState().FixLat, w.NetState().FixLon), towMetres, 0.1 * towMetres);
  EXPECT_TRUE(w.Netform->Visible);
  Save(w.grab().toImage(), "mapview-placed-vessel-net.png");
}

TEST_F(MapViewWindowTest, AChartRecordingPlayedThroughTheHubGivesTheChartItsSoundings) {
  MakeDatabase(150, 450);
  ship = std::make_unique<TShipData>();
  ASSERT_TRUE(ship->CreateVesselData());
  ASSERT_NO_FATAL_FAILURE(StartHubOnUdp({{"NMEA", "VDDepth", "1"}}));  // depth from DPT
  // A first fix at the area's centre, so that the window opens there.
  double lat = 0, lon = 0;
  std::uint16_t f1 = 0;
  ASSERT_TRUE(WaitFor([&] {
    SendLine("$GPRMC,120000,A,5500.0000,N,00500.0000,E,1.0,45.0,131226,1.0,W*56\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ship->ReadPosition(lat, lon, f1) && std::fabs(lat - kLat) < 1e-4;
  }, 30000)) << testsupport::readText(root + "/hub.err");
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  w.btnSplit->click();
  TMapFrm* m = w.MapFrm();
  ASSERT_NE(m, nullptr);
  QTest::mouseClick(m->btnShowPoints2, Qt::LeftButton);
  ASSERT_TRUE(m->Model.ShowDepthPoints);

  // The recorder (its button never shows: only its handler starts it) takes the cursor over shallow and
  // deep ground.
  const std::string file = m->Recorder->Path();
  auto lineCount = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  m->btnSIMClick();
  ASSERT_TRUE(m->Timer1->isActive());
  const int cx = m->PaintBox1->width() / 2, cy = m->PaintBox1->height() / 2;
  const std::vector<QPoint> path{{cx - 30, cy - 6}, {cx - 18, cy}, {cx + 18, cy + 6}, {cx + 30, cy + 12}};
  for (const QPoint& p : path) {
    // The cursor rests a moment at each place, as a hand does: a few ticks record it.
    const auto before = lineCount();
    Hover(m->PaintBox1, p);
    ASSERT_TRUE(WaitFor([&] { return lineCount() >= before + 8; }));
  }
  // Stopping closes the file and says so.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) b->accept();
  });
  closer.start(50);
  m->btnSIMClick();
  closer.stop();
  ASSERT_FALSE(m->Recorder->FileOpen());
  std::vector<std::string> lines;
  {
    std::ifstream in(file, std::ios::binary);
    for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
  }
  ASSERT_GE(lines.size(), 2 * path.size());

  // Played through the hub, line by line: each place the cursor recorded becomes a sounding of
  // the recorded depth in the chart, drawn where the cursor was.
  const int scale = uORV_Classes::BenthoraRecord.DepthScale;
  struct TSeen {
    float z = 0;
    bool found = false;
  };
  // Live soundings go in at the front of the list the chart draws from: only those count.
  int stored = 0;
  w.HeightSource()->VisitDepthPoints([&](const std::vector<TDepthPoint>&, int n) { stored = n; });
  auto soundingAt = [&](const QPoint& p) {
    TSeen seen;
    const chart::TPointScale ps = m->Model.PointScale();
    w.HeightSource()->VisitDepthPoints([&](const std::vector<TDepthPoint>& pts, int n) {
      for (int i = 0; i < n - stored; ++i)
        if (std::abs(ps.Px(pts[i].x) - p.x()) <= 1 && std::abs(ps.Py(pts[i].y) - p.y()) <= 1) {
          seen.z = pts[i].z;
          seen.found = true;
        }
    });
    return seen;
  };
  auto live = [&] {
    int n = 0;
    w.HeightSource()->VisitDepthPoints([&](const std::vector<TDepthPoint>&, int c) { n = c - stored; });
    return n;
  };
  // A pair at a time, the next only when the chart has not yet taken the place: the hub takes a
  // position repeated more than five times for a stuck receiver, and the plotter then refuses
  // its soundings.
  for (std::size_t i = 0; i + 1 < lines.size();) {
    const std::size_t first = i;
    while (i + 1 < lines.size() && lines[i] == lines[first]) i += 2;
    const int had = live();
    bool got = false;
    for (std::size_t j = first; j < i && j < first + 10 && !got; j += 2) {
      SendLine(lines[j]);
      SendLine(lines[j + 1]);
      got = WaitFor([&] { return live() > had; }, 3000);
    }
    EXPECT_TRUE(got) << "no sounding from " << lines[first] << testsupport::readText(root + "/hub.err");
  }
  for (std::size_t k = 0; k < path.size(); ++k) {
    TSeen s;
    EXPECT_TRUE(WaitFor([&] { return (s = soundingAt(path[k])).found; }, 5000)) << "no sounding at point " << k;
    if (!s.found) continue;
    // The depth the chart showed under the cursor there, as the database holds it.
    const int gx = m->Model.PixelToCell(path[k].x(), path[k].y()).x;
    EXPECT_NEAR(-s.z / scale, gx < m->Model.GridSize / 2 ? 15.0 : 45.0, 0.51) << "point " << k;
  }
  Save(w.grab().toImage(), "mapview-played-recording.png");
}

namespace {
// Strokes of a tool-bar button as drawn: pixels much darker and much lighter than its face.
struct TStrokes {
  int dark = 0, light = 0;
  QColor face;
};
TStrokes strokesOf(QToolButton* b) {
  const QImage img = b->grab().toImage();
  TStrokes s;
  s.face = img.pixelColor(1, img.height() / 2);  // the face, left of the picture
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const int l = img.pixelColor(x, y).lightness(), f = s.face.lightness();
      s.dark += l < f - 100;
      s.light += l > f + 100;
    }
  return s;
}
}  // namespace

// Night, the chart docked, then Day by the Sun button: the chart's tool bars take the day's face
// and their pictures dark strokes on it; at night light strokes on the grey. A chart opened
// after Night and Day again opens in day colours, though the window's panels stay dark as the
// default "Always dark" interface keeps them.
TEST_F(MapViewWindowTest, TheChartTakesDayAndNightColoursFromTheSunAndMoonButtons) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  QTest::mouseClick(w.btnMoon, Qt::LeftButton);
  ASSERT_TRUE(w.btnMoon->isChecked());
  QTest::mouseClick(w.btnSplit, Qt::LeftButton);
  TMapFrm* m = w.MapFrm();
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(WaitFor([&] { return m->isVisible(); }));
  QApplication::processEvents();
  auto look = [&](bool night) {
    SCOPED_TRACE(night ? "night" : "day");
    EXPECT_EQ(m->NightMode, night);
    for (QToolButton* b : {m->btnBoat, m->btnUnzoom, m->btnRuler, m->btnShowPoints2}) {
      SCOPED_TRACE(b->objectName().toStdString());
      const TStrokes s = strokesOf(b);
      if (night) {
        EXPECT_LT(s.face.lightness(), 128) << s.face.name().toStdString();
        EXPECT_GT(s.light, 30) << "light strokes on the grey";
      } else {
        EXPECT_GT(s.face.lightness(), 150) << s.face.name().toStdString();
        EXPECT_GT(s.dark, 30) << "dark strokes on the day's face";
        EXPECT_LT(s.light, 5);
      }
    }
    // The tool strips and the status panels, at their right ends (past the buttons and texts).
    for (QWidget* panel : std::initializer_list<QWidget*>{m->ToolBar1, m->ToolBar2, m->pnlStatus2, m->pnlStatus}) {
      SCOPED_TRACE(panel->objectName().toStdString());
      const QImage img = panel->grab().toImage();
      const QColor ground = img.pixelColor(img.width() - 3, img.height() / 2);
      if (night) EXPECT_LT(ground.lightness(), 128) << ground.name().toStdString();
      else EXPECT_GT(ground.lightness(), 150) << ground.name().toStdString();
    }
  };
  look(true);
  Save(w.grab().toImage(), "chart-docked-night.png");
  QTest::mouseClick(w.btnSun, Qt::LeftButton);
  ASSERT_TRUE(w.btnSun->isChecked());
  QApplication::processEvents();
  look(false);
  Save(w.grab().toImage(), "chart-docked-day.png");
  // Closed, Night and Day again, opened: in day colours.
  QTest::mouseClick(w.btnSplit, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !m->isVisible(); }));
  QTest::mouseClick(w.btnMoon, Qt::LeftButton);
  QTest::mouseClick(w.btnSun, Qt::LeftButton);
  QTest::mouseClick(w.btnSplit, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return m->isVisible(); }));
  QApplication::processEvents();
  look(false);
  // Night and Day with the chart open, docked and floating.
  auto nightThenDay = [&](QWidget* shown, const std::string& picture) {
    for (QToolButton* b : {w.btnMoon, w.btnSun}) {
      QTest::mouseClick(b, Qt::LeftButton);
      QApplication::processEvents();
      look(b == w.btnMoon);
    }
    Save(shown->grab().toImage(), picture);
  };
  nightThenDay(&w, "chart-docked-night-then-day.png");
  QTest::mouseClick(m->btnHide, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !m->isVisible(); }));
  QTest::mouseClick(w.btnMapView, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return m->isVisible(); }));
  nightThenDay(m, "chart-floating-night-then-day.png");
  w.close();
}

// The figures a skipper reads off the chart, docked and floating: the pointer over the vessel
// and over two far corners reads each position to a hundredth of a minute, and the depth of the
// stored cell under it. Then the chart's redraw with a go-to on its heels: both loads come in
// under one height change, and the chart must map the ground it shows, not keep the old frame.
TEST_F(MapViewWindowTest, TheStatusReadsThePositionAndDepthUnderThePointerDockedAndFloating) {
  // Curved bottoms: a hollow of 60 m north-east of the vessel, rising towards the edges; and a
  // second ground to go to, its hollow to the north-west.
  MakeSurvey([](int x, int y) {
    const double r2 = (x - 60.0) * (x - 60.0) + (y - 40.0) * (y - 40.0);
    return int(std::lround(600 - 400 * std::min(1.0, r2 / (500.0 * 500.0))));
  });
  const double farLat = kLat + 0.3, farLon = kLon + 0.5;
  AddSurvey([](int x, int y) {
    const double r2 = (x + 80.0) * (x + 80.0) + (y - 50.0) * (y - 50.0);
    return int(std::lround(900 - 500 * std::min(1.0, r2 / (400.0 * 400.0))));
  }, farLat, farLon);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  ASSERT_TRUE(w.chkFollow->isChecked());
  TBQXBitmapHDS& hds = *w.HeightSource();
  const double minute = 1 / 60.0;
  const auto readsRight = [&](double fixLat, double fixLon, const std::string& picture) {
    for (const bool docked : {true, false}) {
      SCOPED_TRACE(docked ? "docked" : "floating");
      if (docked) {
        if (w.MapFrm() && w.MapFrm()->isVisible()) w.MapFrm()->close();
        QTest::mouseClick(w.btnSplit, Qt::LeftButton);
      } else {
        QTest::mouseClick(w.MapFrm()->btnHide, Qt::LeftButton);
        QTest::mouseClick(w.btnMapView, Qt::LeftButton);
      }
      TMapFrm* m = w.MapFrm();
      ASSERT_NE(m, nullptr);
      ASSERT_TRUE(WaitFor([&] { return m->isVisible() && m->Docked == docked; }));
      for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
      QWidget* box = m->PaintBox1;
      const int W = box->width(), H = box->height();
      QLabel* depthPanel = docked ? m->pnl3 : m->pnl2;
      const TBQXBitmapHDS::TExtent e = hds.WindowExtent();
      // The vessel as the chart draws it, and two far corners.
      const QPoint boat(m->Model.Boat.PosX, m->Model.Boat.PosY);
      EXPECT_TRUE(box->rect().contains(boat)) << boat.x() << "," << boat.y() << " in " << W << "x" << H;
      std::set<std::string> depthsRead;
      for (const QPoint want : {QPoint(4, 4), QPoint(W - 5, H - 5), boat}) {
        if (!box->rect().contains(want)) continue;
        const QPoint at = want == boat ? boat : InsideACell(want, W, H, hds.GridSize());
        SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
        Hover(box, at);
        double lat = 0, lon = 0;
        ASSERT_TRUE(ParsePosition(m->pnl1->text(), lat, lon)) << m->pnl1->text().toStdString();
        double wantLat = 0, wantLon = 0;
        ChartPosition(e, W, H, at.x(), at.y(), wantLat, wantLon);
        if (want == boat) wantLat = fixLat, wantLon = fixLon;  // the vessel's own fix
        EXPECT_NEAR(lat, wantLat, 0.01 * minute) << m->pnl1->text().toStdString();
        EXPECT_NEAR(lon, wantLon, 0.01 * minute) << m->pnl1->text().toStdString();
        if (want == boat) continue;  // the vessel's pixel may straddle two cells
        char text[64];
        std::snprintf(text, sizeof text, "Depth: %8.1f  Metres", -StoredHeight(hds, W, H, at.x(), at.y()) / 10.0 + 0.0);
        EXPECT_EQ(depthPanel->text().toStdString(), text);
        depthsRead.insert(depthPanel->text().toStdString());
      }
      EXPECT_EQ(depthsRead.size(), 2u) << "one depth everywhere";
      Save(docked ? w.grab().toImage() : m->grab().toImage(), (docked ? "chart-readout-docked" : "chart-readout-floating") + picture);
    }
  };
  readsRight(kLat, kLon, ".png");
  w.MapFrm()->close();
  QTest::mouseClick(w.btnSplit, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return w.MapFrm()->isVisible() && w.MapFrm()->Docked; }));
  QTest::mouseClick(w.MapFrm()->btnRedraw2, Qt::LeftButton);
  ASSERT_TRUE(GoTo(farLat, farLon));
  readsRight(farLat, farLon, "-after-redraw-and-goto.png");
  w.MapFrm()->close();
  w.close();
}

// A far jump with the pointer resting on the chart: the status texts read the new area at once,
// not the old area's position and depth.
TEST_F(MapViewWindowTest, AfterAFarJumpTheChartsStatusReadsTheNewArea) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  if (w.chkFollow->isChecked()) QTest::mouseClick(w.chkFollow, Qt::LeftButton);
  ASSERT_FALSE(w.chkFollow->isChecked());
  QTest::mouseClick(w.btnSplit, Qt::LeftButton);
  TMapFrm* m = w.MapFrm();
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(WaitFor([&] { return m->isVisible(); }));
  Hover(m->PaintBox1, m->PaintBox1->rect().center());
  // Docked, the depth shows in the second status panel.
  const QString position = m->pnl1->text(), depth = m->pnl3->text();
  ASSERT_TRUE(position.startsWith("55 ") || position.startsWith("54 ")) << position.toStdString();
  ASSERT_TRUE(depth.contains("Depth")) << depth.toStdString();
  for (auto [edit, text] : {std::pair{w.Lat_1, "42"}, {w.Lat_2, "20.000"}}) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  QTest::mouseClick(w.btnAcceptPos, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] {
    return std::fabs(w.HeightSource()->CentreLat() - 42.33) < 0.05 && w.HeightSource()->State() == TBQXBitmapHDS::kStateReady;
  }, 60000)) << w.HeightSource()->CentreLat();
  // The pointer's place on the new area, to a hundredth of a minute; nothing was ever sounded
  // there, so no depth is read.
  const QPoint at = m->PaintBox1->rect().center();
  const auto reads = [&] {
    double lat = 0, lon = 0, wantLat = 0, wantLon = 0;
    ChartPosition(w.HeightSource()->WindowExtent(), m->PaintBox1->width(), m->PaintBox1->height(), at.x(), at.y(),
                  wantLat, wantLon);
    return ParsePosition(m->pnl1->text(), lat, lon) && std::fabs(lat - wantLat) < 0.01 / 60 &&
           std::fabs(lon - wantLon) < 0.01 / 60 && std::fabs(lat - (42 + 20 / 60.0)) < 0.05;
  };
  EXPECT_TRUE(WaitFor(reads)) << "the chart's status reads " << m->pnl1->text().toStdString();
  EXPECT_EQ(m->pnl3->text().toStdString(), "") << "no sounding there";
  Hover(m->PaintBox1, at + QPoint(7, 5));
  EXPECT_EQ(m->pnl3->text().toStdString(), "");
  Save(w.grab().toImage(), "chart-after-far-jump.png");
  w.close();
}
