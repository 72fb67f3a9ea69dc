// The terrain's colours, the palette toolbar, the seafloor view, day and night, and the
// cross-section, through the real main window on a real database under the virtual display.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>

#include "Common/geo/UnitConversion.h"
#include "Common/terrain/DepthPalette.h"
#include "View3DFixture.h"
#include "plotter/dialogs/DialogTestSupport.h"
#include "plotter/dialogs/PaletteCreator.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "plotter/palette/PaletteLogic.h"
#include "platform/scene/Hud.h"
#include "plotter/mainwindow/XSection.h"
#include "plotter/terrain/BenthoraTexturing.h"
#include "plotter/terrain/GLTerrainRenderer.h"

namespace {

// A palette of ten bands, blue-green shallow to red deep, each its own colour from edge to edge.
std::string TenBands() {
  std::string ten;
  for (int i = 0; i < 10; ++i)
    ten += std::to_string(i) + " " + std::to_string(20 * i) + " 0 " + std::to_string(250 - 20 * i) + " " +
           std::to_string(i + 1) + " " + std::to_string(20 * i + 15) + " 40 " + std::to_string(240 - 20 * i) + "\n";
  return ten;
}

class TerrainColoursTest : public View3DFixture {
protected:
  // A fresh window with this many texture units, showing the two-band palette in flat colours.
  TView3Dfrm& OpenFlatTwin(int units);
  // The ten-band palette saved and chosen in the profile over 0 .. 100 m.
  void WriteTenBands();
};

QColor probe(const QImage& img, double fx, double fy) {
  const int cx = int(img.width() * fx), cy = int(img.height() * fy);
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = cy - 4; y <= cy + 4; ++y)
    for (int x = cx - 4; x <= cx + 4; ++x) {
      const QColor c = img.pixelColor(x, y);
      r += c.red(), g += c.green(), b += c.blue(), ++n;
    }
  return QColor(int(r / n), int(g / n), int(b / n));
}

// The drawn colour is the CPU colour times the light and contrast (the same factor for each
// channel), or the colour itself.
::testing::AssertionResult LitFrom(const QColor& got, QRgb want) {
  const double sumWant = qRed(want) + qGreen(want) + qBlue(want);
  const double k = (got.red() + got.green() + got.blue()) / sumWant;
  const bool ok = k > 0.5 && k < 1.12 && std::abs(got.red() - k * qRed(want)) < 30 &&
                  std::abs(got.green() - k * qGreen(want)) < 30 && std::abs(got.blue() - k * qBlue(want)) < 30;
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got.name().toStdString() << " is not " << QColor(want).name().toStdString()
                                       << " lit (factor " << k << ")";
}

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

QImage grabFrame(TView3Dfrm& w) {
  w.Viewer()->update();
  pump(400);
  return w.Viewer()->grabFramebuffer();
}

// A two-band palette: blue deep, yellow shallow.
void writeUserPalette(const std::string& data, const std::string& name, const std::string& text) {
  std::filesystem::create_directories(data + "/UserPalettes");
  std::ofstream(data + "/UserPalettes/" + name + ".cpt") << text;
}
constexpr const char* kTwoBands = "0 40 60 220 1 40 60 220\n1 230 200 40 2 230 200 40\n";
constexpr QRgb kDeep = 0xFF283CDCu, kShallow = 0xFFE6C828u;

void choosePalette(TView3Dfrm& w, const QString& name) {
  const int i = w.cbxPalette->findText(name);
  ASSERT_GE(i, 0) << name.toStdString();
  w.cbxPalette->setCurrentIndex(i);
  emit w.cbxPalette->activated(i);
}

void TerrainColoursTest::WriteTenBands() {
  writeUserPalette(data, "Ten", TenBands());
  std::ofstream(data + "/profiles/Inshore.profile") << "[DATA]\nPal-DName=Ten\nPal-DLow=0\nPal-DHigh=100\n";
}

TView3Dfrm& TerrainColoursTest::OpenFlatTwin(int units) {
  window.reset();
  uORV_Classes::BenthoraRecord.TextureUnits = units;
  TView3Dfrm& w = Open();
  if (w.StartupStatus() != "") return w;
  ShowAndGrab();
  choosePalette(w, "Twin");
  w.btnColorFlat->click();
  w.btnApply->click();
  return w;
}

int countNear(const QImage& img, QColor c, int tolerance) {
  int n = 0;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) <= tolerance && std::abs(p.green() - c.green()) <= tolerance &&
          std::abs(p.blue() - c.blue()) <= tolerance)
        ++n;
    }
  return n;
}

void saveShot(const QImage& img, const char* name) {
  if (const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR"); !dir.isEmpty())
    img.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

}  // namespace

TEST_F(TerrainColoursTest, PaletteFlatApplyWireframeAndDayNightChangeTheTerrain) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  writeUserPalette(data, "Twin", kTwoBands);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  // Following the boat: the range fits the immediate area (15 m .. 45 m) on whole steps.
  EXPECT_EQ(w.minDepth->currentText(), "15");
  EXPECT_EQ(w.maxDepth->currentText(), "46");
  EXPECT_NEAR(TGLROAMPatch::WaterLevel(), 0, 1e-9);

  w.MutableSettings().Interface = 1;  // day and night alternate
  choosePalette(w, "Twin");
  w.btnColorFlat->click();
  w.btnApply->click();
  const QImage img = grabFrame(w);
  saveShot(img, "terrain_twin_palette");
  saveShot(w.grab().toImage(), "mainwindow_day");
  EXPECT_TRUE(LitFrom(probe(img, 0.3, 0.6), kShallow));
  EXPECT_TRUE(LitFrom(probe(img, 0.7, 0.6), kDeep));
  // The colour bitmap holds the CPU colours of the cells (depth colours below the water).
  const QImage& bmp = w.TerrainBitmap();
  ASSERT_EQ(bmp.width(), kGrid);
  EXPECT_EQ(bmp.pixel(100, kGrid / 2), BenthoraTexturing::DepthColour(*w.Palette(), -150, 0));
  EXPECT_EQ(bmp.pixel(kGrid - 100, kGrid / 2), kDeep);
  EXPECT_EQ(profileValue("Pal-DName"), "Twin");
  EXPECT_EQ(profileValue("Pal-SmoothPal"), "0");

  // Wire frame: the sky dome (white below the horizon by day) shows between the lines; off
  // again, the colours return.
  const QColor sky(255, 255, 255);
  const int skyBefore = countNear(img, sky, 12);
  w.mnuWireFrame->setChecked(true);
  const QImage wire = grabFrame(w);
  saveShot(wire, "terrain_wireframe");
  EXPECT_GT(countNear(wire, sky, 12), skyBefore + wire.width() * wire.height() / 40);
  w.mnuWireFrame->setChecked(false);
  EXPECT_TRUE(LitFrom(probe(grabFrame(w), 0.3, 0.6), kShallow));

  // Night: darker terrain and dark panels; day again: as before.
  const int dayLight = probe(img, 0.3, 0.6).lightness();
  w.btnMoon->click();
  EXPECT_TRUE(w.NightFlag());
  EXPECT_TRUE(w.btnMoon->isChecked());
  EXPECT_FALSE(w.btnSun->isChecked());
  const QImage night = grabFrame(w);
  saveShot(night, "terrain_night");
  saveShot(w.grab().toImage(), "mainwindow_night");
  EXPECT_LT(probe(night, 0.3, 0.6).lightness(), dayLight - 25);
  EXPECT_EQ(profileValue("Pal-DayTime"), "0");
  EXPECT_EQ(profileValue("DayPalette"), "1");
  w.btnSun->click();
  EXPECT_FALSE(w.NightFlag());
  EXPECT_NEAR(probe(grabFrame(w), 0.3, 0.6).lightness(), dayLight, 8);

  // Smooth again changes the legend's strip; a built-in palette cannot be deleted, a user's can.
  w.btnColorSmooth->click();
  EXPECT_TRUE(w.Palette()->Smooth);
  choosePalette(w, "Benthora #1");
  w.btnDelete->click();
  EXPECT_EQ(messages.back(), "Can not delete a Benthora palette.");
  choosePalette(w, "Twin");
  w.btnDelete->click();
  EXPECT_EQ(questions.back(), "Are you sure you want to delete palette Twin ?");
  EXPECT_FALSE(std::filesystem::exists(data + "/UserPalettes/Twin.cpt"));
  EXPECT_EQ(w.cbxPalette->findText("Twin"), -1);
  EXPECT_EQ(w.cbxPalette->currentIndex(), 0);
}

TEST_F(TerrainColoursTest, TwoAndOneTextureUnitsShowTheCpuColours) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  writeUserPalette(data, "Twin", kTwoBands);
  for (int units : {2, 1}) {
    SCOPED_TRACE(units);
    TView3Dfrm& w = OpenFlatTwin(units);
    ASSERT_EQ(w.StartupStatus(), "");
    const QImage img = grabFrame(w);
    saveShot(img, units == 1 ? "terrain_one_unit" : "terrain_two_units");
    EXPECT_EQ(w.Terrain()->Material.LibMaterialName, units == 1 ? "landtex" : "shader");
    EXPECT_TRUE(LitFrom(probe(img, 0.3, 0.6), kShallow));
    EXPECT_TRUE(LitFrom(probe(img, 0.7, 0.6), kDeep));
  }
}

TEST_F(TerrainColoursTest, ALiveRegridRecoloursItsCellsAsAWholeBuildWould) {
  namespace bt = BenthoraTexturing;
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  writeUserPalette(data, "Twin", kTwoBands);
  for (int units : {4, 1}) {
    SCOPED_TRACE(units);
    TView3Dfrm& w = OpenFlatTwin(units);
    ASSERT_EQ(w.StartupStatus(), "");
    TBQXBitmapHDS& hds = *w.HeightSource();
    const QImage before = w.TerrainBitmap().copy();

    // A shoal of live soundings in the deep east, gridded in as the frame does after them.
    const int cx = 100, cy = 20;
    std::vector<TDepthPoint> shoal;
    for (int dx = -3; dx <= 3; ++dx)
      for (int dy = -3; dy <= 3; ++dy) {
        double mx, my;
        hds.GridCellToMercator(cx + dx, cy + dy, mx, my);
        shoal.push_back(TDepthPoint{float(mx), float(my), -50});
      }
    hds.AddLiveSoundings(shoal);
    double west, south, east, north;
    hds.GridCellToLatLong(cx - 8, cy - 8, west, south);
    hds.GridCellToLatLong(cx + 8, cy + 8, east, north);
    hds.ReGridRaster(west, east, south, north);
    w.RefreshRegriddedTerrain();
    const QImage now = w.TerrainBitmap().copy();
    ASSERT_NE(now, before);  // the shoal shows

    // The bitmap and the texture are what a whole build of the new grid gives (all of it sea:
    // "landtex" holds white with 4 units, the depth colours with 1).
    bt::TDepthColourTable table;
    table.Build(*w.Palette(), 0);
    bt::TLandTextureSet land;
    QImage whole, landOnly;
    {
      TBQXBitmapHDS::TReadLock lock(hds);
      const bt::TGrids g{hds.GridSize(), hds.HeightGridData(), nullptr, nullptr};
      bt::BuildLandColours(landOnly, g, 0, land);
      bt::BuildTerrainColours(whole, g, 0, land, table);
    }
    EXPECT_EQ(now, whole);
    const QImage tex = w.TerrainLibrary->LibMaterialByName("landtex")->Material.Texture.Image();
    EXPECT_EQ(tex.convertToFormat(QImage::Format_RGB32), units == 1 ? whole : landOnly);
    // Only the rows of the regrid's cells changed.
    for (int r = 0; r < now.height(); ++r) {
      const int y = hds.GridSize() - 1 - r + hds.WindowBottom();
      if (y >= cy - 8 && y <= cy + 8) continue;
      ASSERT_EQ(std::memcmp(now.constScanLine(r), before.constScanLine(r), size_t(now.bytesPerLine())), 0) << r;
    }

    // A palette change after it colours the depth cells again and keeps the rest: still the
    // whole build's picture.
    choosePalette(w, "Benthora #1");
    w.btnColorSmooth->click();
    w.btnApply->click();
    table.Build(*w.Palette(), 0);
    {
      TBQXBitmapHDS::TReadLock lock(hds);
      bt::BuildTerrainColours(whole, bt::TGrids{hds.GridSize(), hds.HeightGridData(), nullptr, nullptr}, 0, land, table);
    }
    EXPECT_NE(whole, now);
    EXPECT_EQ(w.TerrainBitmap(), whole);
    const QImage smoothTex = w.TerrainLibrary->LibMaterialByName("landtex")->Material.Texture.Image();
    EXPECT_EQ(smoothTex.convertToFormat(QImage::Format_RGB32), units == 1 ? whole : landOnly);
  }
}

TEST_F(TerrainColoursTest, SeafloorViewContoursAndLandAboveTheWaterLevel) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();

  // Seafloor view, as the roughness/hardness editor colours it.
  w.MutableSettings().EnableRH = true;
  w.UpdateSeafloorButton();
  EXPECT_TRUE(w.btnRoughHard->isEnabled());
  w.SeafloorLookup = [](int, int) { return 0xFF20C040u; };
  // The window filling the screen, the cross-section open, stays on it when the Seafloor legend
  // takes the depth legend's place.
  const QRect screen = w.screen()->availableGeometry();
  QTest::mouseClick(w.btnXSection, Qt::LeftButton);
  w.setGeometry(screen);
  QApplication::processEvents();
  QTest::mouseClick(w.btnRoughHard, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_LE(w.minimumSizeHint().height(), screen.height());
  EXPECT_LE(w.frameGeometry().height(), screen.height());
  QTest::mouseClick(w.btnXSection, Qt::LeftButton);
  EXPECT_TRUE(w.pnlRH->isVisible());
  EXPECT_FALSE(w.cbxPalette->isVisible());
  EXPECT_EQ(w.hudInfo->Text, "Rough/Hard Palette");
  const QImage sea = grabFrame(w);
  saveShot(sea, "terrain_seafloor");
  EXPECT_TRUE(LitFrom(probe(sea, 0.3, 0.6), 0xFF20C040u));
  EXPECT_TRUE(LitFrom(probe(sea, 0.7, 0.6), 0xFF20C040u));
  EXPECT_FALSE(w.Settings().DepthView);
  w.btnDepth->click();
  EXPECT_EQ(w.hudInfo->Text, "Depth Palette");
  const QImage depth = grabFrame(w);
  EXPECT_FALSE(LitFrom(probe(depth, 0.7, 0.6), 0xFF20C040u));

  // Red contours three pixels wide, every 10 m: the step between the halves shows them.
  w.btnContours->setChecked(true);
  w.MutableSettings().ContourColour = 0x0000FF;  // red, as the setting stores it
  w.MutableSettings().ContourSize = 3;
  w.ApplyContourStyle(true);
  w.LegendChanged();
  const QImage lines = grabFrame(w);
  saveShot(lines, "terrain_contours");
  const int red = countNear(lines, QColor(255, 0, 0), 40);
  EXPECT_GT(red, 30);

  // The sea 100 m higher than the bed's top... lowered instead: the whole bed is land, coloured
  // as land, and no contour is drawn above the water level.
  uORV_Classes::LakeRecord.SeaHeight = -100;
  w.ApplyWaterLevel();
  EXPECT_EQ(TGLROAMPatch::WaterLevel(), -1000);
  w.UpdateTerrainTextures();
  w.ApplyContourStyle(true);
  const QImage land = grabFrame(w);
  saveShot(land, "terrain_land");
  EXPECT_LT(countNear(land, QColor(255, 0, 0), 40), red / 10);
  const QColor g = probe(land, 0.3, 0.6);
  EXPECT_GT(g.green(), g.blue()) << g.name().toStdString();
  uORV_Classes::LakeRecord.SeaHeight = 0;
  w.ApplyWaterLevel();

  // The cross-section under the view: the red bed round the boat; the range bar when Auto is off.
  w.btnXSection->click();
  TXsection* xs = w.Xsection1;
  ASSERT_TRUE(xs->isVisible());
  pump(300);
  EXPECT_EQ(xs->ProfileLength(), 2000);
  const QImage section = xs->grab().toImage();
  saveShot(w.grab().toImage(), "mainwindow_cross_section");
  EXPECT_EQ(section.pixelColor(section.width() / 2, section.height() - 3), QColor(255, 0, 0));
  EXPECT_FALSE(w.TrackBar1->isVisible());
  w.chkXAuto->setChecked(false);
  EXPECT_TRUE(w.TrackBar1->isVisible());
  w.TrackBar1->setValue(0);
  const int full = xs->Range();
  w.TrackBar1->setValue(w.TrackBar1->maximum());
  EXPECT_LT(xs->Range(), full);
  // The section follows the boat, with no net shown: west over the shallow bed, then east over
  // the deep bed; the sample under the boat is the bed there.
  w.chkXAuto->setChecked(true);
  TBQXBitmapHDS* hds = w.HeightSource();
  auto steamTo = [&](float gx, int second) {
    double lat = 0, lon = 0;
    hds->GridToLatLong(gx, 0, lat, lon);
    ASSERT_TRUE(ship->WritePosition(lat, lon));
    ASSERT_TRUE(ship->SetDateAndTime(13, 12, 2026, 10, 0, second));
    ASSERT_TRUE(WaitFor([&] { return std::fabs(-w.BoatCube->Position().x / w.Terrain()->Scale().x - gx) < 1; }));
    pump(300);
  };
  const int atBoat = int(std::lround(0.2 * 2000 / 40));
  steamTo(-60, 1);
  const QImage westSection = xs->grab().toImage();
  ASSERT_GT(int(xs->Heights().size()), atBoat);
  EXPECT_NEAR(xs->Heights()[size_t(atBoat)], hds->InterpolatedHeight(-60, 0), 5);
  steamTo(60, 2);
  EXPECT_NEAR(xs->Heights()[size_t(atBoat)], hds->InterpolatedHeight(60, 0), 5);
  const QImage eastSection = xs->grab().toImage();
  EXPECT_NE(eastSection, westSection);
  saveShot(westSection, "cross_section_west");
  saveShot(eastSection, "cross_section_east");
  w.Feet1->trigger();
  pump(200);
  saveShot(xs->grab().toImage(), "cross_section_feet");
  w.Metres1->trigger();
  w.mnuXSection->trigger();
  EXPECT_FALSE(xs->isVisible());

  // The sky over the horizon: blue by day, dark by night.
  w.MutableSettings().Interface = 1;
  TGLCamera* sky = w.Viewer()->Camera;
  w.Viewer()->Camera = w.FromBoatCamera;
  const QImage dayView = grabFrame(w);
  saveShot(dayView, "sky_day");
  const QColor zenith = probe(dayView, 0.5, 0.04);
  w.SetDayNightColours(true);
  const QImage nightView = grabFrame(w);
  saveShot(nightView, "sky_night");
  EXPECT_GT(zenith.blue(), zenith.red() + 15) << zenith.name().toStdString();
  EXPECT_LT(probe(nightView, 0.5, 0.04).lightness(), zenith.lightness() - 60);
  w.SetDayNightColours(false);
  w.Viewer()->Camera = sky;

  // The boat's reference height: the surface over water, never above it with a boat height.
  EXPECT_EQ(w.SurfaceHeightAt(-40 * w.Terrain()->Scale().x, 10), 0.f);
  w.MutableSettings().BoatHeight = 5;
  const float h = w.Terrain()->TerrainHeightAt({-40 * w.Terrain()->Scale().x, 0, 10});
  EXPECT_NEAR(w.SurfaceHeightAt(-40 * w.Terrain()->Scale().x, 10), h + 10 * 5 / 128.0 * w.Terrain()->Scale().z, 1e-3);
  w.MutableSettings().BoatHeight = 500;
  EXPECT_EQ(w.SurfaceHeightAt(-40 * w.Terrain()->Scale().x, 10), 0.f);
  w.MutableSettings().BoatHeight = 0;

  // Exaggeration: a change of 0.1 or less is ignored; 0 becomes 0.1.
  const float z = w.Terrain()->Scale().z;
  w.SetVerticalExaggeration(1.05f);
  EXPECT_EQ(w.Terrain()->Scale().z, z);
  w.SetVerticalExaggeration(0);
  EXPECT_NEAR(w.Terrain()->Scale().z, z * 0.1f, 1e-6);
  w.SetVerticalExaggeration(1);

  // Light: angle 270 is kept as 90; the shading combiner's colour follows the azimuth.
  w.SetLightDirection(270);
  EXPECT_EQ(w.LightAngle(), 90);
  EXPECT_EQ(w.Settings().LightAngle, 90);
  EXPECT_EQ(w.LightAzimuth(), 90);
  const TGLLibMaterial* shader = w.TerrainLibrary->LibMaterialByName("shader");
  EXPECT_NEAR(shader->Material.FrontDiffuse[0], 1.0, 1e-5);
  EXPECT_NEAR(shader->Material.FrontDiffuse[1], 0.5, 1e-5);
}

TEST_F(TerrainColoursTest, TheLegendAtTheFirstFrameAgreesWithTheRangeBoxesAndTheTerrain) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);  // following: the first grid takes an automatic range
  struct Case {
    int units;
    int low, high;  // the boxes over the 15 .. 45 m bed
  } cases[] = {{2, 49, 148}, {0, 15, 46}};  // metres last: the unit is program-wide
  for (const Case& c : cases) {
    SCOPED_TRACE("Units=" + std::to_string(c.units));
    window.reset();
    std::ofstream(data + "/profiles/Inshore.profile") << "[DATA]\nUnits=" << c.units << "\n";
    TView3Dfrm& w = Open();
    ASSERT_EQ(w.StartupStatus(), "");
    ShowAndGrab();
    EXPECT_EQ(w.minDepth->currentText().toInt(), c.low);
    EXPECT_EQ(w.maxDepth->currentText().toInt(), c.high);
    // The legend's bands span the boxes: its labels read in the boxes' unit.
    const TDepthPalette& p = *w.Palette();
    ASSERT_GT(p.BandCount(), 1);
    EXPECT_NEAR(UnitConversion::MetresToDepthUnit(-p.GetBand(0).From / 10.f), c.high, 0.6);
    EXPECT_NEAR(UnitConversion::MetresToDepthUnit(-p.GetBand(p.BandCount() - 1).To / 10.f), c.low, 0.6);
    saveShot(w.DepthLegend->parentWidget()->grab().toImage(), c.units == 2 ? "legend_start_feet" : "legend_start_metres");
    // The terrain is coloured by the legend's strip.
    const QImage& tex = w.TerrainLibrary->LibMaterialByName("texture")->Material.Texture.Image();
    ASSERT_EQ(tex.width(), TDepthPalette::kStripWidth);
    int differ = 0;
    for (int i = 0; i < tex.width(); ++i) {
      const TStripPixel& s = p.Strip()[size_t(i)];
      differ += tex.pixel(i, 0) != qRgb(s.R, s.G, s.B);
    }
    EXPECT_EQ(differ, 0);
  }
  // "Click", then the bed twice: the deep and the shallow side give the range, applied at once.
  TView3Dfrm& w = *window;
  w.btnMouse->click();
  const QSize v = w.Viewer()->size();
  QTest::mouseClick(w.Viewer(), Qt::LeftButton, {}, QPoint(int(v.width() * 0.7), int(v.height() * 0.6)));
  EXPECT_EQ(w.maxDepth->currentText(), "46") << "one pick changes nothing";
  QTest::mouseClick(w.Viewer(), Qt::LeftButton, {}, QPoint(int(v.width() * 0.3), int(v.height() * 0.6)));
  EXPECT_EQ(w.minDepth->currentText(), "15");
  EXPECT_EQ(w.maxDepth->currentText(), "45");
  EXPECT_NEAR(-w.Palette()->GetBand(0).From / 10.f, 45, 0.1);
  // Disarmed: a further click is an ordinary click.
  QTest::mouseClick(w.Viewer(), Qt::LeftButton, {}, QPoint(int(v.width() * 0.5), int(v.height() * 0.5)));
  EXPECT_EQ(w.maxDepth->currentText(), "45");
}

// Sent by Goto Location from a 104 .. 121 m ground to far ground of 46 .. 51 m, the view takes
// the new ground's colour range as following the boat would, though the go-to ends Follow Boat;
// a range the skipper then types stays while nothing jumps.
TEST_F(TerrainColoursTest, AGoToColoursTheNewGroundByItsOwnDepths) {
  MakeSurvey([](int x, int y) { return 1040 + (x + y + kGrid) * 170 / (2 * kGrid); });
  constexpr double farLat = 42 + 20 / 60.0, farLon = -(70 + 30 / 60.0);
  AddSurvey([](int x, int) { return x < 0 ? 460 : 510; }, farLat, farLon);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  ASSERT_FALSE(w.Settings().AutoColour);
  ASSERT_GE(w.minDepth->currentText().toInt(), 100);
  ASSERT_TRUE(GoTo(farLat, farLon));
  ASSERT_FALSE(w.chkFollow->isChecked());

  // The legend spans the logged 46 .. 51 m and little more: its boxes and its bands.
  const auto range = [&] { return w.minDepth->currentText().toStdString() + ".." + w.maxDepth->currentText().toStdString(); };
  EXPECT_TRUE(WaitFor([&] { return w.minDepth->currentText().toInt() <= 46 && w.maxDepth->currentText().toInt() >= 51; }))
      << "the legend still reads " << range();
  const int lo = w.minDepth->currentText().toInt(), hi = w.maxDepth->currentText().toInt();
  EXPECT_GE(lo, 40) << range();
  EXPECT_LE(hi, 56) << range();
  const TDepthPalette& p = *w.Palette();
  ASSERT_GT(p.BandCount(), 1);
  EXPECT_NEAR(-p.GetBand(0).From / 10.f, hi, 0.6);
  EXPECT_NEAR(-p.GetBand(p.BandCount() - 1).To / 10.f, lo, 0.6);
  // The terrain shows the two depths in two colours, not one beige.
  pump(500);
  const QImage& bed = w.TerrainBitmap();
  const QRgb west = bed.pixel(kGrid / 2 - 60, kGrid / 2) & 0xFFFFFF, east = bed.pixel(kGrid / 2 + 60, kGrid / 2) & 0xFFFFFF;
  EXPECT_NE(west, east) << QColor(west).name().toStdString();
  saveShot(w.grab().toImage(), "goto_far_ground_colours");

  // Follow Boat off, AutoColour off: the typed range stays through a reload at the same place.
  for (QComboBox* box : {w.minDepth, w.maxDepth}) {
    box->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box, box == w.minDepth ? "40" : "60");
  }
  QTest::mouseClick(w.btnApply, Qt::LeftButton);
  ASSERT_EQ(range(), "40..60");
  w.findChild<QAction*>("actRefresh")->trigger();
  ASSERT_TRUE(WaitFor([&] { return w.HeightSource()->State() == TBQXBitmapHDS::kStateReady; }));
  pump(1500);
  EXPECT_EQ(range(), "40..60");
  EXPECT_NEAR(-p.GetBand(0).From / 10.f, 60, 0.6);
}

TEST_F(TerrainColoursTest, LegendRangeBoxesAndSavedKeys) {
  MakeDatabase(150, 450);
  // A saved range that is reversed and limits out of bounds.
  std::ofstream(data + "/profiles/Inshore.profile")
      << "[DATA]\nPal-DLow=50\nPal-DHigh=20\nPal-VScale=150\nPal-Shading=9\nPal-ContourInterval=0\n";
  const std::string ten = TenBands();
  std::string five;
  for (int i = 0; i < 5; ++i) five += std::to_string(i) + " 200 " + std::to_string(40 * i) + " 0 " + std::to_string(i + 1) + " 200 " + std::to_string(40 * i) + " 0\n";
  writeUserPalette(data, "Ten", ten);
  writeUserPalette(data, "Five", five);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  EXPECT_EQ(w.minDepth->currentText(), "0");
  EXPECT_EQ(w.maxDepth->currentText(), "100");
  EXPECT_EQ(w.cbxShading->currentIndex(), 4);
  EXPECT_EQ(w.cbxContourInterval->currentText(), "10");
  EXPECT_EQ(w.VerticalExaggeration(), 1.f);

  // Ten bands over 0 .. 100 m: labels at the lower edges of bands 8, 6, 4, 2.
  const QSignalBlocker block(w.minDepth);
  w.maxDepth->setEditText("100");
  w.LoadPaletteByName("Ten");
  w.Palette()->Smooth = true;
  w.ApplyPaletteRange();
  w.btnColorSmooth->setChecked(true);
  QImage legend = w.DepthLegend->grab().toImage();
  saveShot(legend, "legend_ten");
  const int n = 10, h = (w.DepthLegend->height() - 2) / n;
  for (int k = 0; k < n; ++k) {
    const int i = n - 1 - k, y = 1 + k * h;  // band i drawn at rows y .. y + h - 1
    const TPaletteBand& b = w.Palette()->GetBand(i);
    EXPECT_EQ(legend.pixelColor(10, y), QColor(b.EndR, b.EndG, b.EndB)) << "band " << i;
    EXPECT_EQ(legend.pixelColor(10, y + h - 1), QColor(b.StartR, b.StartG, b.StartB)) << "band " << i;
    int ink = 0;
    for (int yy = y + h - 6; yy <= y + h + 4 && yy < legend.height(); ++yy)
      for (int x = 26; x < 70; ++x) ink += legend.pixelColor(x, yy).lightness() < 90;
    const bool labelled = i > 0 && i % 2 == 0;
    EXPECT_EQ(ink > 0, labelled) << "band " << i;
  }
  // Five bands: every band but the deepest is labelled.
  w.LoadPaletteByName("Five");
  w.btnColorFlat->setChecked(true);
  w.ApplyPaletteRange();
  legend = w.DepthLegend->grab().toImage();
  saveShot(legend, "legend_five");
  const int h5 = (w.DepthLegend->height() - 2) / 5;
  for (int k = 0; k < 5; ++k) {
    const int i = 4 - k, y = 1 + k * h5;
    EXPECT_EQ(legend.pixelColor(10, y + h5 / 2), QColor(200, 40 * i, 0)) << "band " << i;
    int ink = 0;
    for (int yy = y + h5 - 6; yy <= y + h5 + 4 && yy < legend.height(); ++yy)
      for (int x = 26; x < 70; ++x) ink += legend.pixelColor(x, yy).lightness() < 90;
    EXPECT_EQ(ink > 0, i > 0) << "band " << i;
  }

  // The boat-depth marker: inside the range it shows at its place, outside it hides, equal
  // limits leave it alone.
  w.PlaceDepthMarker(-500);  // 50 m inshore, half way down 0 .. 100
  EXPECT_TRUE(w.shpDepth->isVisibleTo(w.DepthLegend->parentWidget()));
  EXPECT_EQ(w.shpDepth->y(), int(std::nearbyint((w.DepthLegend->height() - 2) * 0.5)) + w.DepthLegend->y() - 3);
  w.PlaceDepthMarker(-1500);
  EXPECT_FALSE(w.shpDepth->isVisibleTo(w.DepthLegend->parentWidget()));
  w.maxDepth->setEditText("0");
  w.PlaceDepthMarker(-500);
  EXPECT_FALSE(w.shpDepth->isVisibleTo(w.DepthLegend->parentWidget()));

  // An invalid range refuses Apply with the warning; "0" as the interval becomes "0.2".
  messages.clear();
  w.btnApply->click();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Warning! Invalid palette range. Please adjust before applying.");
  w.cbxContourInterval->setEditText("0");
  EXPECT_EQ(w.cbxContourInterval->currentText(), "0.2");
  // Shading items set the height source's level; the regrid sizes its step.
  emit w.cbxShading->activated(3);
  EXPECT_EQ(w.HeightSource()->ShadingLevel(), 32);
  EXPECT_EQ(w.btnShading->toolTip(), "Shading: 50%");
  const TBQXBitmapHDS::TExtent e = w.HeightSource()->WindowExtent();
  w.findChild<QAction*>("mnuRegridSize1")->trigger();
  EXPECT_NEAR(uORV_Classes::BenthoraRecord.RegridStep, (e.North - e.South) / 64, 1e-6);
  w.findChild<QAction*>("mnuRegridSize3")->trigger();
  EXPECT_NEAR(uORV_Classes::BenthoraRecord.RegridStep, (e.North - e.South) / 16, 1e-6);
  // Only digits reach the range boxes.
  w.minDepth->setEditText("");
  QTest::keyClicks(w.minDepth, "-1.5x2");
  EXPECT_EQ(w.minDepth->currentText(), "152");
}

// A depth palette the window refuses (no colour band in its file) leaves the palette shown as it
// was, and the list and the saved profile go on naming that palette, not the one refused.
TEST_F(TerrainColoursTest, ARefusedPaletteLeavesTheListNamingThePaletteShown) {
  MakeDatabase(150, 450);
  writeUserPalette(data, "Good", kTwoBands);
  writeUserPalette(data, "Hollow", "# drawn by hand, never saved\n0 40 60\n");
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  using TColours = std::vector<std::array<int, 6>>;
  const auto colours = [](const TDepthPalette& p) {
    TColours c;
    for (int i = 0; i < p.BandCount(); ++i) {
      const TPaletteBand& b = p.GetBand(i);
      c.push_back({b.StartR, b.StartG, b.StartB, b.EndR, b.EndG, b.EndB});
    }
    return c;
  };
  const auto coloursOf = [&](const std::string& name) {
    TDepthPalette p(data);
    p.LoadPaletteFile(PaletteFileForName(data, name));
    return colours(p);
  };
  ASSERT_EQ(w.cbxPalette->currentText().toStdString(), "Benthora #1");
  ASSERT_EQ(colours(*w.Palette()), coloursOf("Benthora #1"));
  // The list chosen from the keyboard, as a skipper does: the first letters pick the entry.
  const auto pick = [&](const char* letter) {
    w.cbxPalette->setFocus();
    QTest::keyClicks(w.cbxPalette, letter);
    QTest::qWait(QApplication::keyboardInputInterval() + 100);  // the next letter starts a new search
  };
  struct Step {
    const char* letter;
    QString shown;
    bool refused;
  };
  for (const Step& s : {Step{"H", "Benthora #1", true}, Step{"G", "Good", false}, Step{"H", "Good", true}}) {
    SCOPED_TRACE(std::string(s.letter) + " with " + s.shown.toStdString() + " shown");
    messages.clear();
    pick(s.letter);
    const bool told = std::any_of(messages.begin(), messages.end(),
                                  [](const std::string& m) { return m.find("holds no colour band") != std::string::npos; });
    EXPECT_EQ(told, s.refused);
    EXPECT_EQ(w.cbxPalette->currentText().toStdString(), s.shown.toStdString());
    EXPECT_EQ(colours(*w.Palette()), coloursOf(s.shown.toStdString()));
    EXPECT_EQ(profileValue("Pal-DName"), s.shown.toStdString());
    // The legend still shows the palette: its top row is the shallowest band's end colour.
    ASSERT_GT(w.Palette()->BandCount(), 0);
    const TPaletteBand& top = w.Palette()->GetBand(w.Palette()->BandCount() - 1);
    const QImage legend = w.DepthLegend->grab().toImage();
    EXPECT_EQ(legend.pixelColor(10, 1), QColor(top.EndR, top.EndG, top.EndB));
  }
}

// The Seafloor button, disabled while roughness and hardness are off, looks it by day and by night:
// its caption is greyed, and a click on it leaves the depth view.
TEST_F(TerrainColoursTest, TheSeafloorButtonLooksDisabledWhileRoughnessAndHardnessAreOff) {
  MakeDatabase(150, 450);
  // How far the caption stands out from the button's face.
  const auto contrast = [](const QImage& img) {
    const int face = img.pixelColor(2, img.height() / 2).lightness();
    int most = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) most = std::max(most, std::abs(img.pixelColor(x, y).lightness() - face));
    return most;
  };
  // Day and night colours alternate with the Day and Night buttons.
  std::ofstream(data + "/profiles/Inshore.profile") << "[DATA]\nInterface=1\n";
  for (const bool rh : {true, false}) {
    SCOPED_TRACE(rh ? "EnableRH on" : "EnableRH off");
    window.reset();
    std::ofstream(data + "/AllUsers.profile")
        << "[ALLUSERS]\nDualMode=1\nCompanyCode=0\nLicenceRead=1\nEnableRH=" << (rh ? 1 : 0) << "\n";
    TView3Dfrm& w = Open();
    ASSERT_EQ(w.StartupStatus(), "");
    ShowAndGrab();
    ASSERT_EQ(w.btnRoughHard->isEnabled(), rh);
    for (QToolButton* scheme : {w.btnSun, w.btnMoon}) {
      QTest::mouseClick(scheme, Qt::LeftButton);
      QApplication::processEvents();
      const QImage look = w.btnRoughHard->grab().toImage();
      const std::string shot = std::string("seafloor_button_") + (rh ? "on_" : "off_") + (scheme == w.btnSun ? "day" : "night");
      saveShot(look, shot.c_str());
      saveShot(w.pnlLeftToolbar->grab().toImage(), (shot + "_toolbar").c_str());
      SCOPED_TRACE(shot);
      if (rh) {
        EXPECT_GT(contrast(look), 150) << "a caption in the scheme's text colour";
      } else {
        EXPECT_LT(contrast(look), 100) << "a greyed caption";
      }
      EXPECT_GT(contrast(look), 25) << "the caption is there";
    }
    QTest::mouseClick(w.btnRoughHard, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(w.pnlRH->isVisible(), rh);
    EXPECT_EQ(w.DepthLegend->isVisible(), !rh);
    EXPECT_EQ(w.Settings().DepthView, !rh);
  }
}

// A deep range typed into the boxes gives long figures: each legend label fits beside the bars and
// reads its edge's depth; an ordinary range keeps its tenths.
TEST_F(TerrainColoursTest, LegendLabelsOfATypedRangeFitTheLegend) {
  MakeDatabase(150, 450);
  WriteTenBands();
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  ASSERT_EQ(w.Palette()->BandCount(), 10);
  struct Row {
    const char* deep;
    QStringList texts;  // when the tenths are kept, the labels as read
  };
  for (const Row& r : {Row{"100", {"20.0", "40.0", "60.0", "80.0"}}, Row{"99999", {"19999.8", "39999.6", "59999.4", "79999.2"}},
                       Row{"9999999", {}}, Row{"199999999", {}}}) {
    SCOPED_TRACE(r.deep);
    QTest::keyClick(w.minDepth->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.minDepth->lineEdit(), "0");
    QTest::keyClick(w.maxDepth->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.maxDepth->lineEdit(), r.deep);
    ASSERT_EQ(w.maxDepth->currentText(), r.deep);
    QApplication::processEvents();
    const std::vector<TView3Dfrm::TLegendLabel> labels = w.LegendLabels();
    ASSERT_EQ(labels.size(), 4u);  // the lower edges of bands 8, 6, 4 and 2
    // The legend on its panel, as the skipper sees it.
    const QImage legend = w.DepthLegend->parentWidget()->grab(w.DepthLegend->geometry()).toImage();
    saveShot(legend, (std::string("legend_typed_") + r.deep).c_str());
    const double deep = QString(r.deep).toDouble();
    for (size_t k = 0; k < labels.size(); ++k) {
      const TView3Dfrm::TLegendLabel& l = labels[k];
      SCOPED_TRACE(l.Text.toStdString());
      const QFontMetrics fm(l.Font);
      EXPECT_LE(l.Left + fm.horizontalAdvance(l.Text), w.DepthLegend->width());
      EXPECT_GE(fm.height(), 8) << "still readable";
      bool ok = false;
      const double v = l.Text.toDouble(&ok);
      ASSERT_TRUE(ok);
      const double edge = deep * double(k + 1) / 5;  // bands of a fifth of the range apiece
      EXPECT_NEAR(v, edge, std::max(0.06, edge * 2e-7));  // single precision, as the palette holds it
      if (!r.texts.isEmpty()) {
        EXPECT_EQ(l.Text.toStdString(), r.texts[qsizetype(k)].toStdString());
      }
      // Nothing of it reaches the legend's right edge: there the panel shows, as it does a band
      // higher, where no label is.
      const int panel = legend.pixelColor(legend.width() - 1, l.TickY - (w.DepthLegend->height() - 2) / 10).lightness();
      int ink = 0;
      for (int y = std::max(0, l.TickY - fm.height() / 2); y <= std::min(legend.height() - 1, l.TickY + fm.height() / 2); ++y)
        ink += std::abs(legend.pixelColor(legend.width() - 1, y).lightness() - panel) > 60;
      EXPECT_EQ(ink, 0);
    }
  }
}

// A narrow range: the legend's labels take as many decimals as they need to differ, each the
// edge where its band meets the next on the terrain (the bands share the range evenly).
TEST_F(TerrainColoursTest, LegendLabelsOfANarrowRangeDiffer) {
  MakeDatabase(150, 450);
  WriteTenBands();
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  ASSERT_EQ(w.Palette()->BandCount(), 10);
  struct Row {
    bool feet;
    const char* shallow;
    const char* deep;
    QStringList texts;  // when given, the labels as read
  };
  for (const Row& r : {Row{false, "121", "122", {"121.2", "121.4", "121.6", "121.8"}},
                       Row{false, "121", "123", {"121.4", "121.8", "122.2", "122.6"}}, Row{true, "121", "122", {}},
                       Row{true, "120", "121", {}}}) {
    SCOPED_TRACE(std::string(r.feet ? "feet " : "metres ") + r.shallow + ".." + r.deep);
    (r.feet ? w.Feet1 : w.Metres1)->trigger();
    QTest::keyClick(w.maxDepth->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.maxDepth->lineEdit(), r.deep);
    QTest::keyClick(w.minDepth->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.minDepth->lineEdit(), r.shallow);
    ASSERT_EQ(w.minDepth->currentText(), r.shallow);
    ASSERT_EQ(w.maxDepth->currentText(), r.deep);
    QApplication::processEvents();
    const std::vector<TView3Dfrm::TLegendLabel> labels = w.LegendLabels();
    ASSERT_EQ(labels.size(), 4u);  // the lower edges of bands 8, 6, 4 and 2
    saveShot(w.DepthLegend->parentWidget()->grab(w.DepthLegend->geometry()).toImage(),
             (std::string("legend_narrow_") + (r.feet ? "ft_" : "m_") + r.shallow + "_" + r.deep).c_str());
    // The range applied is in whole tenths of a metre (inshore).
    const auto applied = [&](const char* box) {
      return std::nearbyint(double(UnitConversion::DepthUnitToMetres(float(QString(box).toDouble() * 10)))) / 10;
    };
    const double top = applied(r.shallow), bottom = applied(r.deep);
    std::set<QString> seen;
    for (size_t k = 0; k < labels.size(); ++k) {
      const QString& t = labels[k].Text;
      SCOPED_TRACE(t.toStdString());
      EXPECT_TRUE(seen.insert(t).second) << "two labels read alike";
      const int decimals = t.contains('.') ? int(t.size() - t.indexOf('.') - 1) : 0;
      EXPECT_GE(decimals, 1);
      const double edge = UnitConversion::MetresToDepthUnit(float(top + (bottom - top) * double(k + 1) / 5));
      EXPECT_NEAR(t.toDouble(), edge, 0.5 * std::pow(10.0, -decimals) + 1e-4);
      if (!r.texts.isEmpty()) {
        EXPECT_EQ(t.toStdString(), r.texts[qsizetype(k)].toStdString());
      }
    }
  }
  w.Metres1->trigger();
}

// A range typed in reverse (or with equal limits) is refused with a message once it is typed, at
// Return or when the keyboard leaves the two boxes; the boxes go back to the range shown. Moving
// between the two boxes is still typing.
TEST_F(TerrainColoursTest, ARangeTypedInReverseIsRefusedWithAMessage) {
  MakeDatabase(150, 450);
  std::ofstream(data + "/profiles/Inshore.profile") << "[DATA]\nPal-DLow=0\nPal-DHigh=100\n";
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  ASSERT_EQ(w.minDepth->currentText(), "0");
  ASSERT_EQ(w.maxDepth->currentText(), "100");
  struct Key {
    QComboBox* box;
    const char* text;  // typed over the box's text
    Qt::Key end;       // the key after it
  };
  struct Case {
    const char* what;
    std::vector<Key> keys;
    bool refused;
    QString min, max;  // the boxes afterwards
  };
  const Case cases[] = {
      {"minimum above maximum, Return", {{w.minDepth, "150", Qt::Key_Return}}, true, "0", "100"},
      {"maximum equal to minimum, Return", {{w.maxDepth, "0", Qt::Key_Return}}, true, "0", "100"},
      {"minimum above maximum, leaving both boxes",
       {{w.minDepth, "150", Qt::Key_Tab}, {w.maxDepth, "", Qt::Key_Tab}},
       true, "0", "100"},
      {"minimum above maximum on the way, maximum then above it",
       {{w.minDepth, "150", Qt::Key_Tab}, {w.maxDepth, "300", Qt::Key_Tab}},
       false, "150", "300"},
      {"maximum past any whole number, Return", {{w.maxDepth, "99999999999", Qt::Key_Return}}, true, "150", "300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    for (const Key& k : c.keys) {
      QLineEdit* e = k.box->lineEdit();
      // Other tests' windows on the display may take the activation meanwhile: asked again, or
      // the keys would go nowhere.
      for (int attempt = 0; attempt < 20 && !(w.isActiveWindow() && k.box->hasFocus()); ++attempt) {
        w.raise();
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w, 1000)) continue;
        k.box->setFocus(Qt::TabFocusReason);
        pump(50);
      }
      ASSERT_TRUE(k.box->hasFocus()) << "the range box never took the focus";
      if (*k.text) {
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e, k.text);
      }
      QTest::keyClick(e, k.end);
      pump(100);
    }
    const bool told = std::count(messages.begin(), messages.end(), "Invalid palette range. Please adjust") == 1;
    EXPECT_EQ(told, c.refused) << (messages.empty() ? "" : messages.back());
    EXPECT_EQ(w.minDepth->currentText(), c.min);
    EXPECT_EQ(w.maxDepth->currentText(), c.max);
    // The legend's labels speak for the range shown.
    const std::vector<TView3Dfrm::TLegendLabel> labels = w.LegendLabels();
    ASSERT_FALSE(labels.empty());
    EXPECT_GT(labels.front().Text.toDouble(), c.min.toDouble());
    EXPECT_LT(labels.back().Text.toDouble(), c.max.toDouble());
  }
}

// A palette new from the depth palette creator stands in the list in its name order (case aside,
// numbers by value), as the next start lists it.
TEST_F(TerrainColoursTest, APaletteNewFromTheCreatorStandsInItsNameOrder) {
  MakeDatabase(150, 450);
  for (const char* name : {"alpha", "Reef 9", "Reef 11", "Zulu"}) writeUserPalette(data, name, kTwoBands);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  bool saved = false;
  dialogtest::whenModal<TdlgPalette>([&](TdlgPalette& d) {
    QTest::mouseClick(d.Image1, Qt::LeftButton, {}, QPoint(120, 0));
    QTest::mouseClick(d.Image1, Qt::LeftButton, {}, QPoint(120, 300));
    dialogtest::whenModal<TTxtInpFrm>([&](TTxtInpFrm& f) {
      f.InfoEdit->setText("Reef 10");
      f.OkBtn->click();
      saved = true;
    });
    d.btnSavePal->click();
  });
  ASSERT_TRUE(w.btnDepth->isChecked());
  w.btnPalEditor->click();
  ASSERT_TRUE(saved);
  QStringList listed;
  for (int i = 0; i < w.cbxPalette->count(); ++i) listed << w.cbxPalette->itemText(i);
  QStringList atStart;
  for (const std::string& n : palette::DepthPaletteNames(data, uORV_Classes::BenthoraRecord.PlotterFamily))
    atStart << QString::fromStdString(n);
  EXPECT_EQ(listed.join(" | ").toStdString(), atStart.join(" | ").toStdString());
  EXPECT_EQ(listed.mid(listed.indexOf("alpha")).join(" | ").toStdString(), "alpha | Reef 9 | Reef 10 | Reef 11 | Zulu");
  EXPECT_EQ(w.cbxPalette->currentText(), "Reef 10");
}

TEST(CrossSection, TickStepsProfileLengthsMirroringAndResize) {
  struct Tick {
    float a, b, step;
  } ticks[] = {{0, 100, 10}, {0, 30, 10}, {0, 20, 1}, {5, 5.5f, 1}, {0, 3000, 1000}};
  for (const Tick& t : ticks) EXPECT_EQ(TXsection::TickStep(t.a, t.b), t.step) << t.a << ".." << t.b;

  uORV_Classes::BenthoraRecord.DepthScale = 10;
  uORV_Classes::LakeRecord = TLakeRecord();
  TXsection x;
  x.resize(400, 120);
  x.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&x));
  // Deeper to the east: 20 m at grid x 0, 1 m more per 10 cells.
  x.HeightAt = [](float gx, float) { return -200.f - gx; };
  x.SetSection({0, 0}, {0, 0}, -10, 90);  // boat on its net
  EXPECT_EQ(x.ProfileLength(), 2000);
  EXPECT_EQ(x.SampleCount(), 50);
  x.SetSection({0, 0}, {37.5, 0}, -10, 90);  // 1500 scene metres apart
  EXPECT_EQ(x.ProfileLength(), 3000);
  EXPECT_EQ(x.SampleCount(), 75);
  EXPECT_LT(x.BoatX(), x.NetX());
  // Boat east of its net, on the deep side: the bed falls toward the boat on the left.
  const auto& east = x.Outline();
  ASSERT_GT(east.size(), 10u);
  EXPECT_GT(east[1].y(), east[east.size() - 3].y());
  QImage img = x.grab().toImage();
  EXPECT_EQ(img.pixelColor(200, 118), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(200, 1), QColor(Qt::white));
  // Boat west of its net: the boat stays on the left and the picture turns round.
  x.SetSection({0, 0}, {-37.5, 0}, -10, 270);
  EXPECT_LT(x.BoatX(), x.NetX());
  const auto& west = x.Outline();
  EXPECT_LT(west[1].y(), west[west.size() - 3].y());
  // A larger view lays the same profile out again.
  x.resize(800, 200);
  pump(200);
  EXPECT_EQ(x.Outline().back(), QPoint(0, 200));
  EXPECT_EQ(x.Outline()[x.Outline().size() - 2], QPoint(800, 200));
  // A bed at the surface (lowest -1, or nothing below the water) still gives a profile.
  x.HeightAt = [](float, float) { return -1.f; };
  x.Build();
  EXPECT_GT(x.Range(), 0);
  x.HeightAt = [](float, float) { return 50.f; };
  x.Build();
  EXPECT_GT(x.Range(), 0);
  x.SetNightColours(true);
  EXPECT_EQ(x.grab().toImage().pixelColor(790, 100), QColor(0x80, 0x80, 0x80));
}
