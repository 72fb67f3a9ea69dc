// The 3D view's conversions, angles, readout texts, zoom limits, unit switches and readout sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "plotter/frame/FrameMath.h"

using namespace frame;

TEST(FrameMath, SceneScaleConversionsRoundTrip) {
  // 10 m inshore (depth scale 10) with the terrain's Scale.Z 0.32 -> 0.25 scene units.
  EXPECT_DOUBLE_EQ(DepthToSceneZ(10, 10, 0.32), 0.25);
  EXPECT_DOUBLE_EQ(SceneZToDepth(0.25, 10, 0.32), 10);
  // A negative value must survive the round trip as well, here with other scales.
  EXPECT_DOUBLE_EQ(SceneZToDepth(DepthToSceneZ(-37.5, 1, 2.5), 1, 2.5), -37.5);
  EXPECT_DOUBLE_EQ(SceneZToDepth(1, 10, 0), 0);  // no scale yet: no division by zero
  EXPECT_DOUBLE_EQ(MetresToCells(120, 40), 3);
  EXPECT_DOUBLE_EQ(CellsToMetres(3, 40), 120);
  // With the first argument true the factor is 1 at 10 and 2 at 152.3116; with it false even 500
  // leaves it at 1.
  EXPECT_FLOAT_EQ(SkyZoomFactor(true, 152.3116f), 2.f);
  EXPECT_FLOAT_EQ(SkyZoomFactor(true, 10), 1.f);
  EXPECT_FLOAT_EQ(SkyZoomFactor(false, 500), 1.f);
}

TEST(FrameMath, HeadingVectorReachesTheDistanceRunTimesFourPointTwo) {
  // For 10 kn and 5 minutes: 1852 x 10 x 5 / 60 = 1543.33 m, times 4.2 = 6482 m. Zero speed is
  // decided before the minutes, so {0, 0} still gives 200.
  struct Case {
    double sog;
    int minutes;
    double metres;
  } cases[] = {{0, 0, 200}, {0, 50, 200},            // stopped: 200 m whatever the minutes
               {1, 1, 129.64}, {10, 5, 6482.0},      // 1 kn for a minute is 30.87 m
               {8, 0, 0},                            // no minutes ahead: nothing
               {8, -5, 0}, {-1, 5, 0}};              // a typed negative time reaches nowhere
  for (const Case& c : cases)
    EXPECT_NEAR(HeadingVectorMetres(c.sog, c.minutes), c.metres, 0.01) << c.sog << " kn " << c.minutes << " min";
}

TEST(FrameMath, HeadingsAndCompassAngles) {
  // Scene x grows west, so heading 90 (east) points to x = -1.
  struct Case {
    float heading;
    float x, z;
  } cases[] = {{0, 0, 1}, {90, -1, 0}, {180, 0, -1}, {270, 1, 0}};
  for (const Case& c : cases) {
    // Starting at 9, an output left unwritten would fail the comparison.
    float x = 9, z = 9;
    CubeHeadingDirection(c.heading, x, z);
    EXPECT_NEAR(x, c.x, 1e-6) << c.heading;
    EXPECT_NEAR(z, c.z, 1e-6) << c.heading;
  }
  EXPECT_NEAR(VectorAzimuth(0, 1), 90, 1e-9);
  EXPECT_NEAR(VectorAzimuth(1, 0), 0, 1e-9);
  EXPECT_NEAR(VectorAzimuth(-1, 0), 180, 1e-9);
  EXPECT_NEAR(VectorAzimuth(0, -1), 270, 1e-9);  // negative before the 360 is added
  EXPECT_NEAR(CompassHeading(0, 0, 1), 90, 1e-9);
  EXPECT_NEAR(CompassHeading(1, 0, 0), 0, 1e-9);
  // Straight up and straight down along y both give 90: the sign of y does not show in the tilt.
  EXPECT_NEAR(CompassTilt(0, 1, 0), 90, 1e-9);
  EXPECT_NEAR(CompassTilt(0, 0, 1), 180, 1e-9);
  EXPECT_NEAR(CompassTilt(0, -1, 0), 90, 1e-9);
  // Rounding must not leave "-0.0" or "360.0": -0.04 and 359.97 both read 0.0, and -5 wraps to
  // 355.0.
  const std::pair<double, const char*> headings[] = {
      {12.345, "12.3\u00B0T"}, {-0.0, "0.0\u00B0T"}, {-0.04, "0.0\u00B0T"}, {359.97, "0.0\u00B0T"}, {-5, "355.0\u00B0T"}};
  for (const auto& [h, text] : headings) EXPECT_EQ(HeadingText(h), text) << h;
}

TEST(FrameMath, CursorReadoutTexts) {
  // Scene x grows west, z north: a point due east of the boat has dx < 0.
  EXPECT_NEAR(ScreenBearing(0, 1), 0, 1e-9);
  EXPECT_NEAR(ScreenBearing(-1, 0), 90, 1e-9);
  EXPECT_NEAR(ScreenBearing(0, -1), 180, 1e-9);
  EXPECT_NEAR(ScreenBearing(1, 0), 270, 1e-9);
  // The wrap has to hold after rounding, as 359.6 becomes 360 and must read 000.
  EXPECT_EQ(BearingText(360), "000");
  EXPECT_EQ(BearingText(359.6), "000");
  EXPECT_EQ(BearingText(7.4), "007");
  // Nautical miles begin at 200 m itself (200 / 1852 = 0.11), while kilometres begin only above
  // 1000 m.
  struct Case {
    double metres;
    bool metric;
    const char* text;
  } cases[] = {{199.99, false, "199.99m"}, {200, false, "0.11nm"},   {1852, false, "1.00nm"},
               {1000, true, "1000.00m"},   {1000.01, true, "1.00km"}, {0, true, "0.00m"}};
  for (const Case& c : cases) EXPECT_EQ(RangeText(c.metres, c.metric), c.text) << c.metres;
  EXPECT_EQ(CursorText(1852, false, 45, 12.4, "m"), "Cursor: Rng 1.00nm Brg 045 Depth 012 m");
  // -0.3 rounds to zero and is shown without a minus sign.
  EXPECT_EQ(CursorText(0, false, 0, -0.3, "ft"), "Cursor: Rng 0.00m Brg 000 Depth 000 ft");
}

TEST(FrameMath, ZoomLimitsOfKeysAndMouse) {
  // Z on a lens at 50: the scene scale grows each frame; X brings it back to 1 before the lens.
  TLens l{1, 50};
  KeyZoomIn(l);
  KeyZoomIn(l);
  EXPECT_EQ(l.SceneScale, 3);
  EXPECT_EQ(l.FocalLength, 50);
  for (int i = 0; i < 2; ++i) KeyZoomOut(l);
  EXPECT_EQ(l.SceneScale, 1);
  EXPECT_EQ(l.FocalLength, 50);
  // More steps than needed, to show that the lens stops at 22.
  for (int i = 0; i < 20; ++i) KeyZoomOut(l);
  EXPECT_EQ(l.FocalLength, 22);
  // Below 50 a key step moves the lens by 2 and leaves the scene scale alone.
  TLens k{1, 30};
  KeyZoomIn(k);
  EXPECT_EQ(k.FocalLength, 32);
  EXPECT_EQ(k.SceneScale, 1);

  TLens m{1, 40};
  for (int i = 0; i < 10; ++i) MouseZoom(m, 1.1f);
  EXPECT_EQ(m.FocalLength, 50);  // the lens stops at 50, then the scene scale grows
  EXPECT_GT(m.SceneScale, 1.5f);
  // Zooming out runs in the reverse order: the scene scale returns to 1 and the lens goes down to
  // 22.
  for (int i = 0; i < 40; ++i) MouseZoom(m, 0.9f);
  EXPECT_EQ(m.SceneScale, 1);
  EXPECT_EQ(m.FocalLength, 22);

  float d = 100;
  for (int i = 0; i < 50; ++i) d = SkyMouseZoom(d, 1.2f);
  // The limit is tested before the step, so the last one may overshoot: 100 x 1.2 six times is
  // about 298.6, past 256 but under 307.2. From there a further step changes nothing.
  EXPECT_GE(d, 256);
  EXPECT_LT(d, 256 * 1.2f);
  const float out = d;
  EXPECT_EQ(SkyMouseZoom(out, 1.2f), out);
  for (int i = 0; i < 80; ++i) d = SkyMouseZoom(d, 0.8f);
  EXPECT_LE(d, 3);
  EXPECT_EQ(SkyMouseZoom(d, 0.8f), d);
}

TEST(FrameMath, DepthUnitSwitchesGoThroughMetres) {
  // Units are 0 metres, 1 fathoms, 2 feet. Even feet to feet passes through metres with rounded
  // factors, so 50000 comes back as 49999 while 20000 survives; 1640 fathoms are about 2999.2 m,
  // hence 2999.
  struct Case {
    double value;
    int from, to;
    int expected;
  } cases[] = {{100, 0, 2, 328},     {328, 2, 0, 100},      {3000, 0, 2, 9842}, {3000, 0, 1, 1640},
               {100, 2, 2, 100},     {3000, 2, 2, 3000},    {20000, 2, 2, 20000}, {50000, 2, 2, 49999},
               {1640, 1, 0, 2999}};
  for (const Case& c : cases)
    EXPECT_EQ(ConvertDepthUnit(c.value, c.from, c.to), c.expected) << c.value << " " << c.from << "->" << c.to;
}

TEST(FrameMath, InformationPanelSizes) {
  // Only size 1 looks at the width, changing between 1270 and 1271. Size 0 is hidden but still
  // gets the large measures, and the out-of-range 5 is treated like 2.
  struct Case {
    int size, width;
    bool visible;
    int title, titleFont, textFont;
  } cases[] = {{1, 1270, true, 148, 6, 8}, {1, 1271, true, 155, 8, 10}, {0, 1600, false, 190, 10, 20},
               {2, 800, true, 190, 10, 20}, {5, 800, true, 190, 10, 20}};
  for (const Case& c : cases) {
    const TPanelSize p = InfoPanelSize(c.size, c.width);
    EXPECT_EQ(p.Visible, c.visible) << c.size << " " << c.width;
    EXPECT_EQ(p.TitleWidth, c.title) << c.size << " " << c.width;
    EXPECT_EQ(p.TitleFont, c.titleFont) << c.size << " " << c.width;
    EXPECT_EQ(p.TextFont, c.textFont) << c.size << " " << c.width;
  }
}
