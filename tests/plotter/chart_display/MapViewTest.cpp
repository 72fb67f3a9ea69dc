// The chart window on a loaded height source under Xvfb: its tools by mouse, the point editor
// and manual entry through their widgets, and a picture of it all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/heightsource/CellFill.h"
#include "Common/settings/uORV_Classes.h"
#include "platform/firebird/FirebirdServices.h"
#include "plotter/chart/MakePoint.h"
#include "plotter/chart/MapView.h"
#include "plotter/chart/PointEdit.h"
#include "support/FirebirdTestSupport.h"

using uORV_Classes::BenthoraRecord;

namespace {

constexpr int kGrid = 512;
constexpr int kKey = 77;

struct Host : IChartHost {
  void BuildTerrainTexture(int kind) override { built.push_back(kind); }
  const QImage* DepthBitmap() const override { return &depth; }
  const QImage* SeafloorBitmap() const override { return &rh; }
  void FocusViewer() override {}
  void ClickSplit() override { ++splits; }
  void SetLeftPanelHeight(int h) override { panel = h; }
  int PlotFilter() const override { return -2; }
  QImage depth, rh;
  std::vector<int> built;
  int splits = 0, panel = 0;
};

struct Answers : chart::IEditorPrompts {
  bool Confirm(const std::string& q) override {
    if (OnConfirm) OnConfirm(q);
    return true;
  }
  std::function<void(const std::string&)> OnConfirm;
  bool YesNo(const std::string&) override { return true; }
  void Inform(const std::string& t) override { told.push_back(t); }
  std::vector<std::string> told;
};

class MapViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    BenthoraRecord.DepthScale = 10;
    BenthoraRecord.Inshore = true;
    UnitConversion::SetDepthUnit(UnitConversion::kMetres);
    uORV_Classes::ConfigRecord.DataPath = tmp.Path();
    path = tmp.File("chart.fdb");
    TB3DDataModule::CreateDatabase(path);
    benthora::fb::Services(path).SetForcedWrites(false);
    dm.SetDatabaseName(path);
    dm.Connect();
    hds = std::make_unique<TBQXBitmapHDS>(kGrid);
    hds->SetCellSize(40);
    hds->SetOrigin(5.0, 55.0);
    hds->DataModule = &dm;
    hds->SetScrambleKey(kKey);
    // A bowl with soundings every 8 cells.
    std::vector<heightsource_testing::TCellValue> cells;
    for (int x = -120; x <= 120; x += 8)
      for (int y = -120; y <= 120; y += 8) {
        heightsource_testing::TCellValue c;
        hds->GridCellToMercator(x, y, c.mercX, c.mercY);
        c.depth = 300 + (x * x + y * y) / 40;
        cells.push_back(c);
      }
    heightsource_testing::FillDepthCells(dm, cells, kKey);
    THeightSourceSettings s;
    s.DataPath = tmp.Path();
    s.ContourInterval = 10;
    hds->SetSettings(s);
    hds->StartLoading(0, 0);
    hds->WaitForLoader();
    hds->WaitReady();
    hds->SwapInContours();
    // The depth colour bitmap: blue shades by depth, north at the top.
    host.depth = QImage(kGrid, kGrid, QImage::Format_RGB32);
    host.rh = host.depth;
    host.rh.fill(QColor(200, 180, 120));
    TBQXBitmapHDS::TReadLock lock(*hds);
    for (int r = 0; r < kGrid; ++r)
      for (int c = 0; c < kGrid; ++c) {
        const int h = hds->HeightAt(c, kGrid - 1 - r);
        const int v = std::clamp(255 + h / 4, 60, 255);
        host.depth.setPixel(c, r, qRgb(v / 3, v / 2 + 40, v));
      }
  }
  void TearDown() override {
    map.reset();
    hds.reset();
    for (auto& m : uORV_Classes::MarkTable) m = TMarkRecord();
  }
  void Show() {
    map = std::make_unique<TMapFrm>(&host);
    map->resize(560, 700);
    map->SetHeightData(hds.get());
    map->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map.get()));
    map->SetContours(hds->ContourLines());
    map->RefreshMap();
    double lat, lon;
    hds->GridCellToLatLong(0, 0, lon, lat);
    map->SetBoatPosition(lat, lon);
    map->SetBoatHeading(45);
    map->SetViewAngle(90);
    QApplication::processEvents();
  }
  // Keeps the picture when BENTHORA_SCREENSHOT_DIR names a folder (the build tree's, by the runner).
  static void Save(const QImage& img, const std::string& name) {
    if (const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR"); !dir.isEmpty())
      img.save(QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(name));
  }
  // A move without buttons, delivered to the widget as the mouse would.
  static void Hover(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // Pixels of a widget's picture darker than 80 and lighter than 170 (text and its ground).
  static std::pair<int, int> DarkAndLight(QWidget* w) {
    const QImage img = w->grab().toImage();
    int dark = 0, light = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const int l = img.pixelColor(x, y).lightness();
        dark += l < 80;
        light += l > 170;
      }
    return {dark, light};
  }
  QPoint PixelOf(int gx, int gy) {
    double mx, my;
    hds->GridCellToMercator(gx, gy, mx, my);
    const chart::TPointScale s = map->Model.PointScale();
    return {s.Px(float(mx)), s.Py(float(my))};
  }
  benthora::testing::TempFolder tmp;
  std::string path;
  TB3DDataModule dm;
  std::unique_ptr<TBQXBitmapHDS> hds;
  Host host;
  std::unique_ptr<TMapFrm> map;
};

}  // namespace

TEST_F(MapViewTest, PictureShowsContoursPointsMarksAndTheVessel) {
  for (int i = 1; i <= 3; ++i) {
    TMarkRecord& m = uORV_Classes::MarkTable[size_t(i)];
    hds->GridCellToLatLong(-60 + 40 * i, 60, m.Lon, m.Lat);
    m.MLType = i == 3 ? 100 : i;
  }
  uORV_Classes::MarkTable[4].MLType = -1;
  Show();
  QTest::mouseClick(map->btnShowPoints, Qt::LeftButton);
  QTest::mouseClick(map->btnShowMarks, Qt::LeftButton);
  EXPECT_TRUE(map->Model.ShowDepthPoints);
  EXPECT_TRUE(map->Model.ShowMarks);
  EXPECT_EQ(TMapFrm::ImageIndex(map->btnShowPoints), 7);
  const QImage pic = map->Picture();
  EXPECT_EQ(map->Caption(), "Map View Depth Palette");
  // A sounding's green edge, a contour's black, a mark's icon.
  int black = 0, green = 0;
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < pic.width(); ++x) {
      black += (pic.pixel(x, y) & 0xFFFFFF) == 0;
      green += (pic.pixel(x, y) & 0xFFFFFF) == chart::kLiveOutline;
    }
  EXPECT_GT(black, 200);          // contours
  EXPECT_GT(green, 31 * 31 * 8);  // every sounding's edge
  const chart::TIntPoint m1 = map->Model.LatLongToPixel(uORV_Classes::MarkTable[1].Lat, uORV_Classes::MarkTable[1].Lon);
  EXPECT_EQ(pic.pixel(m1.x, m1.y) & 0xFFFFFF, 0xFF0000u);  // the first mark's red icon
  Save(map->grab().toImage(), "chart-floating.png");
}

TEST_F(MapViewTest, TheStatusPanelsShowTheCursorInNightAndDayColours) {
  Show();
  for (bool night : {true, false}) {
    SCOPED_TRACE(night ? "night" : "day");
    map->SetNightColours(night);
    Hover(map->PaintBox1, PixelOf(10, 10));
    ASSERT_TRUE(map->pnl1->text().contains(":")) << map->pnl1->text().toStdString();
    ASSERT_TRUE(map->pnl2->text().startsWith("Depth: ")) << map->pnl2->text().toStdString();
    QApplication::processEvents();
    // Text and ground apart: black on the button face by day, white on grey at night.
    for (QLabel* l : {map->pnl1, map->pnl2}) {
      const auto [dark, light] = DarkAndLight(l);
      EXPECT_GT(dark, 20) << l->objectName().toStdString();
      EXPECT_GT(light, 20) << l->objectName().toStdString();
    }
  }
  Save(map->grab().toImage(), "chart-day-colours.png");
}

TEST_F(MapViewTest, ToolsByMouseZoomMeasureAndPlaceTheVessel) {
  Show();
  std::vector<std::tuple<int, double, double>> placed;
  map->OnMapUpdate = [&](TMapFrm*, int h, double lat, double lon) { placed.emplace_back(h, lat, lon); };
  // The vessel tool: a click places it and hands the position over.
  QTest::mouseClick(map->PaintBox1, Qt::LeftButton, {}, QPoint(100, 120));
  ASSERT_EQ(placed.size(), 1u);
  double lat, lon;
  map->Model.PixelToLatLong(100, 120, lat, lon);
  EXPECT_NEAR(std::get<1>(placed[0]), lat, 1e-3);
  EXPECT_NEAR(std::get<2>(placed[0]), lon, 1e-3);
  // Zoom: a click halves the view around it.
  QTest::mouseClick(map->btnZoom, Qt::LeftButton);
  ASSERT_TRUE(map->btnZoom->isChecked());
  EXPECT_FALSE(map->btnBoat->isChecked());
  const int w = map->PaintBox1->width();
  QTest::mouseClick(map->PaintBox1, Qt::LeftButton, {}, QPoint(w / 2, map->PaintBox1->height() / 2));
  EXPECT_EQ(map->Model.ViewRight - map->Model.ViewLeft, kGrid / 2);
  EXPECT_EQ(map->Model.HistoryIndex, 0);
  QTest::mouseClick(map->btnUnzoom, Qt::LeftButton);
  EXPECT_EQ(map->Model.ViewRight - map->Model.ViewLeft, kGrid);
  // Ruler: two clicks, the total in the status bar; a double click clears it.
  QTest::mouseClick(map->btnRuler, Qt::LeftButton);
  QTest::mouseClick(map->PaintBox1, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(map->pnl2->text(), "Total: 0.0 m ");
  QTest::mouseClick(map->PaintBox1, Qt::LeftButton, {}, QPoint(250, 50));
  EXPECT_TRUE(map->pnl2->text().startsWith("Total: "));
  EXPECT_NE(map->pnl2->text(), "Total: 0.0 m ");
  EXPECT_EQ(map->pnl3->text(), map->pnl2->text());
  QTest::mouseDClick(map->PaintBox1, Qt::LeftButton, {}, QPoint(250, 50));
  EXPECT_FALSE(map->Model.Ruler.Present());
  // A plain move reads the depth under the cursor.
  QTest::mouseClick(map->btnRuler, Qt::LeftButton);  // no tool
  const QPoint c = PixelOf(0, 0);
  map->MouseMove(c.x(), c.y(), Qt::NoButton, Qt::NoModifier);
  EXPECT_TRUE(map->pnl2->text().startsWith("Depth: ")) << map->pnl2->text().toStdString();
  EXPECT_TRUE(map->pnl2->text().endsWith(" Metres"));
  EXPECT_NE(BenthoraRecord.MapCursorLat, 0);
}

TEST_F(MapViewTest, EditorAndManualEntryThroughTheirWidgets) {
  Show();
  Answers answers;
  // Edit points: a click on a sounding opens the editor with it.
  QTest::mouseClick(map->btnEditPoints, Qt::LeftButton);
  EXPECT_TRUE(map->btnShowPoints->isChecked());
  QTest::mouseClick(map->PaintBox1, Qt::LeftButton, {}, PixelOf(16, 16));
  TdlgPointEdit* ed = map->PointEditor();
  ASSERT_NE(ed, nullptr);
  ed->Prompts = &answers;
  ASSERT_EQ(ed->lblPoints->text(), "1");
  EXPECT_TRUE(BenthoraRecord.PointEditorOpen);
  ed->lvPoints->selectRow(0);
  QTest::mouseClick(ed->lvPoints->viewport(), Qt::LeftButton, {}, ed->lvPoints->visualRect(ed->lvPoints->model()->index(0, 1)).center());
  ASSERT_TRUE(ed->btnUpdate->isEnabled());
  EXPECT_EQ(ed->edtDepth->text(), "31.2");  // 300 + (16² + 16²) / 40 tenths
  // A value refused stays in the box to be mended, and Update takes the mended one.
  ed->edtDepth->selectAll();
  QTest::keyClicks(ed->edtDepth, "abc");
  QTest::mouseClick(ed->btnUpdate, Qt::LeftButton);
  ASSERT_FALSE(answers.told.empty());
  EXPECT_EQ(answers.told.back(), "Invalid depth");
  EXPECT_EQ(ed->edtDepth->text(), "abc");
  EXPECT_TRUE(ed->btnUpdate->isEnabled());
  ed->edtDepth->selectAll();
  QTest::keyClicks(ed->edtDepth, "44.4");
  QTest::mouseClick(ed->btnUpdate, Qt::LeftButton);
  EXPECT_FALSE(ed->btnUpdate->isEnabled());
  EXPECT_EQ(ed->lvPoints->model()->index(0, 1).data().toString(), "44.4");
  // Deleting asks first; the notice shows only once the answer is Yes.
  bool noticeAtQuestion = true;
  std::string question;
  answers.OnConfirm = [&](const std::string& q) {
    question = q;
    noticeAtQuestion = ed->lblDel->isVisible();
  };
  QTest::mouseClick(ed->lvPoints->viewport(), Qt::LeftButton, {}, ed->lvPoints->visualRect(ed->lvPoints->model()->index(0, 1)).center());
  QTest::mouseClick(ed->btnDelete, Qt::LeftButton);
  EXPECT_EQ(question, "Are you sure?");
  EXPECT_FALSE(noticeAtQuestion);
  EXPECT_FALSE(ed->lblDel->isVisible());
  EXPECT_EQ(ed->lvPoints->model()->rowCount(), 0);
  // Hiding the editor lets live soundings through again.
  QTest::mouseClick(map->btnBoat, Qt::LeftButton);
  EXPECT_FALSE(ed->isVisible());
  EXPECT_FALSE(BenthoraRecord.PointEditorOpen);

  // Manual entry: the dialog takes the clicked position; a point is added.
  QTest::mouseClick(map->btnAdd, Qt::LeftButton);
  TdlgMakePoint* mp = map->MakePointDialog();
  ASSERT_NE(mp, nullptr);
  QStringList shown;
  mp->ShowMessage = [&](const QString& t) { shown << t; };
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mp));
  // Centred on the screen, clear of the chart's middle.
  const QRect screen = mp->screen()->geometry();
  EXPECT_LE((mp->frameGeometry().center() - screen.center()).manhattanLength(), 2)
      << mp->frameGeometry().x() << "," << mp->frameGeometry().y() << ", the chart at " << map->x() << "," << map->y();
  // Every control shows whole: at least its smallest size, and inside the dialog.
  for (QWidget* c : mp->findChildren<QWidget*>()) {
    if (!c->isVisible()) continue;
    SCOPED_TRACE(c->objectName().toStdString() + " " + c->metaObject()->className());
    const QSize least = c->minimumSizeHint();
    EXPECT_GE(c->width(), least.width());
    EXPECT_GE(c->height(), least.height());
    EXPECT_TRUE(mp->rect().contains(QRect(c->mapTo(mp, QPoint(0, 0)), c->size())));
  }
  Save(mp->grab().toImage(), "manual-entry.png");
  const int before = hds->DepthCount();
  QTest::mouseClick(map->PaintBox1, Qt::LeftButton, {}, PixelOf(40, -40));
  EXPECT_EQ(mp->cboNS->currentText(), "North");
  EXPECT_EQ(mp->cboWE->currentText(), "East");
  EXPECT_TRUE(mp->edtlat->text().startsWith("54.") || mp->edtlat->text().startsWith("55."));
  QTest::keyClicks(mp->edtDepth, "1a2.5");  // the letter is dropped
  EXPECT_EQ(mp->edtDepth->text(), "12.5");
  QTest::mouseClick(mp->btnAdd, Qt::LeftButton);
  EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
  EXPECT_EQ(mp->lblStat->text(), "Depth point added.");
  EXPECT_EQ(hds->DepthCount(), before + 1);
  mp->edtlat->setText("86");
  QTest::mouseClick(mp->btnAdd, Qt::LeftButton);
  EXPECT_EQ(shown.size(), 1);
  EXPECT_EQ(hds->DepthCount(), before + 1);
  Save(map->grab().toImage(), "chart-editing.png");
  mp->close();
}
