#include <gtest/gtest.h>

#include <QApplication>
#include <QPolygonF>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/globe/Globe4.h"

using namespace globe;

namespace {
QApplication& app() {
  static int argc = 1;
  static char name[] = "globe_display";
  static char* argv[] = {name, nullptr};
  static QApplication a(argc, argv);
  return a;
}

bool waitFrames(TGlobe4& g, long n) {
  const long target = g.FramesDrawn() + n;
  g.update();
  return QTest::qWaitFor([&] { return g.FramesDrawn() >= target; }, 5000);
}
}  // namespace

TEST(Globe4Display, DrawsSurfaceAndLayers) {
  app();
  TGlobe4 g;
  g.resize(400, 300);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  g.SetSurfaceColour(QColor(0, 0, 255));
  ASSERT_TRUE(waitFrames(g, 1));
  QImage img = g.grabFramebuffer();
  EXPECT_EQ(img.pixelColor(200, 150), QColor(0, 0, 255));
  EXPECT_NE(img.pixelColor(2, 2), QColor(0, 0, 255));  // off the globe

  // A filled square round the centre, in its presenter's brush colour.
  TGlobePresenter fill;
  fill.ID = 50;
  fill.BrushColour = 0x00FF00;  // green
  fill.PenColour = 0;
  g.Data().Presenters[50] = fill;
  auto* layer = g.Data().CreateLayer("test");
  auto o = std::make_unique<TGeoDataObject>();
  o->PresenterID = 50;
  o->Chain(0) = {PointLLFromDeg(-10, -10), PointLLFromDeg(10, -10), PointLLFromDeg(10, 10), PointLLFromDeg(-10, 10)};
  layer->Add(std::move(o));
  ASSERT_TRUE(waitFrames(g, 1));
  img = g.grabFramebuffer();
  EXPECT_EQ(img.pixelColor(200, 150), QColor(0, 255, 0));
  // Turned away, the square is on the far side.
  g.SetYRotation(180);
  ASSERT_TRUE(waitFrames(g, 1));
  img = g.grabFramebuffer();
  EXPECT_EQ(img.pixelColor(200, 150), QColor(0, 0, 255));
}

TEST(Globe4Display, HandToolAndZoomFrame) {
  app();
  TGlobe4 g;
  g.resize(400, 300);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  const QPoint c(200, 150);
  // Without the hand tool the left button does not turn the globe.
  QTest::mousePress(&g, Qt::LeftButton, {}, c);
  QTest::mouseMove(&g, c + QPoint(40, 20));
  QTest::mouseRelease(&g, Qt::LeftButton, {}, c + QPoint(40, 20));
  EXPECT_DOUBLE_EQ(g.YRotation(), 0);
  EXPECT_DOUBLE_EQ(g.XRotation(), 0);
  // The zoom button draws a frame either way; releasing zooms into it.
  const double alt = g.Altitude();
  QTest::mousePress(&g, Qt::RightButton, {}, c - QPoint(40, 30));
  EXPECT_TRUE(g.ZoomFrameActive());
  QTest::mouseMove(&g, c + QPoint(40, 30));
  EXPECT_EQ(g.ZoomFrame().size(), QSize(81, 61));
  QTest::mouseRelease(&g, Qt::RightButton, {}, c + QPoint(40, 30));
  EXPECT_FALSE(g.ZoomFrameActive());
  EXPECT_LT(g.Altitude(), alt * 0.25);
  // With the hand tool the same drag turns it.
  g.handtooldown = true;
  QTest::mousePress(&g, Qt::LeftButton, {}, c);
  EXPECT_TRUE(g.Turning());
  QTest::mouseMove(&g, c + QPoint(40, 20));
  QTest::mouseRelease(&g, Qt::LeftButton, {}, c + QPoint(40, 20));
  EXPECT_LT(g.YRotation(), 0);
  EXPECT_GT(g.XRotation(), 0);
}

// A southern land closed over the pole and cut at the date line, as the outline data makes it,
// on the Mercator map: its fill follows its coast as the map draws the coast (no triangle of it
// reaching past), and the edges the data made along the date line and the pole draw no line.
TEST(Globe4Display, MercatorFillFollowsTheCoastAndMadeEdgesDrawNoLine) {
  app();
  TGlobe4 g;
  g.resize(640, 480);
  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  const QColor sea(0, 0, 255), land(0, 255, 0);
  g.SetSurfaceColour(sea);
  ASSERT_TRUE(g.SetProjectionClass("TMercatorPrj"));
  TGlobePresenter fill;
  fill.ID = 50;
  fill.Kind = TPresenterKind::Polygon;
  fill.BrushColour = 0x00FF00;
  fill.PenColour = 0;
  g.Data().Presenters[50] = fill;
  // A coast of many points from 180 W to 180 E (a far view thins them), then down the date line
  // to the pole and back.
  std::vector<std::pair<double, double>> ring;
  for (int i = 0; i <= 1440; ++i) {
    const double lon = -180 + i * 0.25;
    ring.push_back({lon, -64 + 6 * std::sin(lon / 9)});
  }
  ring.push_back({180, -90});
  ring.push_back({-180, -90});
  auto o = std::make_unique<TGeoDataObject>();
  o->PresenterID = 50;
  for (const auto& [lon, lat] : ring) o->Chain(0).push_back(PointLLFromDeg(lon, lat));
  g.Data().CreateLayer("south")->Add(std::move(o));
  g.SetCentre(-20, 37);
  ASSERT_TRUE(waitFrames(g, 1));
  const QImage img = g.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  const TGlobeView& v = g.View();

  // The coast in pixels, as the map draws it: straight between its projected points.
  // One whole copy of the map, from 180 W on (the map's x goes evenly with the longitude).
  const double mapWidth = v.ScaleFactor() * kGlobeRadius * 2 * 3.14159265358979323846;
  double west, unused;
  v.DegToPixel(-180, 0, west, unused);
  if (west > img.width() / 2.0) west -= mapWidth;  // the copy that fills most of the picture
  std::vector<QPointF> coast;
  for (const auto& [lon, lat] : ring) {
    double px, py;
    v.DegToPixel(lon, std::max(lat, -85.0), px, py);
    coast.push_back({west + (lon + 180) / 360 * mapWidth, py});
  }
  QPolygonF shape;
  for (const QPointF& p : coast) shape << p;
  auto nearEdge = [&](QPointF p) {
    for (size_t i = 0; i < coast.size(); ++i) {
      const QPointF a = coast[i], b = coast[(i + 1) % coast.size()], ab = b - a;
      const double len2 = QPointF::dotProduct(ab, ab);
      const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0;
      const QPointF d = p - (a + t * ab);
      if (std::hypot(d.x(), d.y()) < 3) return true;
    }
    return false;
  };
  // Only the part of the picture in that copy is checked.
  const double left = coast.front().x(), right = coast[coast.size() - 3].x();
  ASSERT_NEAR(right - left, mapWidth, 1);
  int wrong = 0, checked = 0;
  for (int y = 0; y < img.height(); y += 4)
    for (int x = std::max(0, int(left) + 4); x < std::min(img.width(), int(right) - 4); x += 4) {
      const QPointF p(x + 0.5, y + 0.5);
      if (nearEdge(p)) continue;
      const bool inside = shape.containsPoint(p, Qt::OddEvenFill);
      const QColor c = img.pixelColor(x, y);
      ++checked;
      if (c == (inside ? sea : land)) ++wrong;
    }
  EXPECT_GT(checked, 10000);
  EXPECT_EQ(wrong, 0) << "pixels of the fill off the coast's shape";

  // No line down the date line from the coast to the pole.
  double px, py;
  for (double lat : {-78.0, -80.0, -82.0, -84.0})
    for (double lon : {179.999, -179.999}) {
      ASSERT_TRUE(v.DegToPixel(lon, lat, px, py));
      for (int dx = -1; dx <= 1; ++dx)
        EXPECT_NE(img.pixelColor(int(px) + dx, int(py)), QColor(0, 0, 0)) << lon << " " << lat << " " << dx;
    }
  if (const char* d = std::getenv("BENTHORA_SCREENSHOTS")) img.save(QString(d) + "/globe_mercator_south.png");
}
