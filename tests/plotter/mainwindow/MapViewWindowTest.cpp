// The 2D chart in the main window: docked by the split button, its picture from the window's
// colour bitmap, the frame's chart step, the vessel placed from the chart, and the floating map.
#include <QCheckBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "View3DFixture.h"
#include "plotter/chart/MapView.h"

namespace {
class MapViewWindowTest : public View3DFixture {};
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
  std::filesystem::create_directories("/work/notes/issue29-shots");
  w.grab().save("/work/notes/issue29-shots/mainwindow-docked-chart.png");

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
  m->close();
  EXPECT_FALSE(w.btnMapView->isChecked());
}
