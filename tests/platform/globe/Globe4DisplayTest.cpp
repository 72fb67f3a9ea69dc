#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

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
