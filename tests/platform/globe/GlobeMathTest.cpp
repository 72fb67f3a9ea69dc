/*
 * Checks the globe's arithmetic: whole-number coordinates, their text and degree-and-minute forms,
 * and the view that turns positions into pixels and back. A TGlobeView is given a size, centre,
 * altitude and projection, then asked for a pixel, a position or whether a box may show. A pixel
 * that misses the map reads back as kOffGlobe, which is also the number of units in 180 degrees.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/globe/GlobeMath.h"

using namespace globe;

TEST(GlobeUnits, FixedRatios) {
  // A degree is 5,400,000 units, so a minute is 90,000 and a hundredth of a minute 900. With 1852
  // metres to the minute, a metre is about 48.6 units.
  EXPECT_EQ(DegToUnits(1.0), 5400000);
  EXPECT_EQ(DegToUnits(-1.0 / 60), -90000);
  EXPECT_DOUBLE_EQ(UnitsToDeg(kOffGlobe), 180.0);
  EXPECT_NEAR(kUnitsPerMetre * 1852, 90000, 1e-9);
}

TEST(GlobeFormat, CodesInEitherCase) {
  // 3025 counts hundredths of a minute: 3025 * 900 = 2,722,500 units, or 30.25 minutes.
  const int64_t south = -(45 * kUnitsPerDegree + 3025 * 900);  // 45 30.25 S
  const int64_t west = -(170 * kUnitsPerDegree + 1230 * 900);
  const int64_t east = 5 * kUnitsPerDegree + 7 * kUnitsPerMinute;
  struct Case {
    int64_t units;
    const char* format;
    const char* expected;
  } cases[] = {
      {south, "%d.%m.%I %N ", "45.30.25 S "},
      {south, "%D.%M.%i %n ", "45.30.25 S "},
      {south, "%d %m.%I %N", "45 30.25 S"},
      {west, "%d.%m.%I %E", "170.12.30 W"},
      {east, "%d %m.%I %E ", "05 07.00 E "},
      {0, "%d.%m.%I %N", "00.00.00 N"},
      {east, "x%%q%d", "x%%q05"},
      // 59.999' rounds to 60.00 and carries into the degrees.
      {44 * kUnitsPerDegree + 59 * kUnitsPerMinute + 89910, "%d %m.%I", "45 00.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCoordinate(c.units, c.format), c.expected) << c.format;
}

TEST(GlobeCentre, DegreesAndMinutes) {
  struct Case {
    int64_t units;
    int degrees;
    // Rounded to hundredths: 23130 units are 0.257 of a minute, so 30.257 becomes 30.26.
    double minutes;
    // Keeps the sign where degrees cannot: 30 minutes south gives degrees 0, minutes 30 and false.
    bool positive;
  } cases[] = {
      {-(45 * kUnitsPerDegree + 30 * kUnitsPerMinute + 23130), -45, 30.26, false},  // 45 30.257 S
      {170 * kUnitsPerDegree + 12 * kUnitsPerMinute + 27000, 170, 12.30, true},     // 170 12.3 E
      {kOffGlobe, 180, 0, true},
      {-(30 * kUnitsPerMinute), 0, 30.0, false},
      {10 * kUnitsPerDegree + 59 * kUnitsPerMinute + 89999, 11, 0.0, true},  // 59.999' carries
      {-(10 * kUnitsPerDegree + 59 * kUnitsPerMinute + 89999), -11, 0.0, false},
  };
  for (const auto& c : cases) {
    const TDegMin d = UnitsToDegMin(c.units);
    EXPECT_EQ(d.degrees, c.degrees) << c.units;
    EXPECT_NEAR(d.minutes, c.minutes, 1e-9) << c.units;
    EXPECT_EQ(d.positive, c.positive) << c.units;
  }
}

TEST(GlobeView, PixelRoundTripInEveryProjection) {
  for (auto k : {TProjectionKind::Spherical, TProjectionKind::Mercator, TProjectionKind::Cartesian}) {
    TGlobeView v;
    v.SetProjection(k);
    v.SetSize(651, 440);
    // Latitude comes first here, but DegToPixel and BoxMayShow take longitude first.
    v.SetCentre(-41, 174);
    v.SetAltitude(v.WholeGlobeAltitude() * 0.05);
    for (auto [lon, lat] : {std::pair{174.0, -41.0}, {175.5, -40.2}, {172.1, -43.7}, {179.9, -42.0}}) {
      double px, py;
      ASSERT_TRUE(v.DegToPixel(lon, lat, px, py)) << int(k);
      const TPointLL back = v.PixelToUnits(px, py);
      EXPECT_NEAR(UnitsToDeg(back.x), lon, 1e-4) << int(k);
      EXPECT_NEAR(UnitsToDeg(back.y), lat, 1e-4) << int(k);
    }
    // The centre pixel is the view centre.
    const TPointLL c = v.PixelToUnits(651 / 2.0, 440 / 2.0);
    EXPECT_NEAR(UnitsToDeg(c.y), -41, 1e-5);
    EXPECT_NEAR(UnitsToDeg(c.x), 174, 1e-5);
  }
}

TEST(GlobeView, OffGlobeAndFarSide) {
  TGlobeView v;
  v.SetSize(400, 400);
  // Whole globe: the corners are off it.
  const TPointLL corner = v.PixelToUnits(1, 1);
  EXPECT_EQ(corner.x, kOffGlobe);
  EXPECT_EQ(corner.y, kOffGlobe);
  double px, py;
  EXPECT_TRUE(v.DegToPixel(10, 10, px, py));
  EXPECT_FALSE(v.DegToPixel(180, 0, px, py));  // behind the globe
  // Flat maps: beyond the poles is off the map.
  v.SetProjection(TProjectionKind::Cartesian);
  // Tests y because no latitude reaches 180 degrees, while x could hold that value for a real
  // place on the date line.
  EXPECT_EQ(v.PixelToUnits(200, -5000).y, kOffGlobe);
  // Across the date line the map repeats.
  v.SetCentre(0, 179);
  ASSERT_TRUE(v.DegToPixel(-179, 0, px, py));
  // Seen from 179, -179 is 181, 2 degrees east of the centre, so it falls right of the middle
  // pixel.
  EXPECT_GT(px, 200);
}

TEST(GlobeView, AltitudeAndScale) {
  TGlobeView v;
  v.SetSize(651, 440);
  EXPECT_GT(v.Altitude(), kGlobeRadius);  // 0 reads as the whole globe's altitude
  const double whole = v.Altitude();
  v.SetAltitude(whole / 2);
  // The scale is half the 440-pixel height over the altitude: 220 / (whole / 2).
  EXPECT_NEAR(v.ScaleFactor(), 2 * 220 / whole, 1e-15);
  v.SetAltitude(-4);
  EXPECT_DOUBLE_EQ(v.Altitude(), whole);
  TProjectionKind k;
  EXPECT_TRUE(ProjectionFromName("tmercatorprj", k));
  EXPECT_EQ(k, TProjectionKind::Mercator);
  EXPECT_FALSE(ProjectionFromName("TPolarPrj", k));
  // A refused name leaves k as it was.
  EXPECT_EQ(k, TProjectionKind::Mercator);
}

TEST(GlobeView, BoxCulling) {
  TGlobeView v;
  v.SetSize(651, 440);
  v.SetCentre(-41, 174);
  v.SetAltitude(v.WholeGlobeAltitude() * 0.05);  // about 3 degrees of arc each way
  struct Case {
    TProjectionKind kind;
    double minLon, minLat, maxLon, maxLat;
    bool shows;
  } cases[] = {
      {TProjectionKind::Spherical, 173, -42, 175, -40, true},
      {TProjectionKind::Spherical, 150, -30, 152, -28, false},
      {TProjectionKind::Spherical, -6, 40, -4, 42, false},    // far side
      {TProjectionKind::Spherical, 160, -60, 179, -35, true},  // large box round the view
      {TProjectionKind::Spherical, -179, -80, 179, 80, true},  // wide boxes always may show
      {TProjectionKind::Cartesian, 173, -42, 175, -40, true},
      {TProjectionKind::Cartesian, 100, -42, 110, -40, false},
      {TProjectionKind::Mercator, 173, -10, 175, -8, false},
  };
  for (const auto& c : cases) {
    v.SetProjection(c.kind);
    EXPECT_EQ(v.BoxMayShow(c.minLon, c.minLat, c.maxLon, c.maxLat), c.shows) << c.minLon << " " << c.minLat;
  }
  // Across the date line on a flat map: the copy west of the centre shows.
  v.SetProjection(TProjectionKind::Cartesian);
  v.SetCentre(0, 179);
  // Adding 360 puts the box at 180.5 to 181.5, only 1.5 to 2.5 degrees from the centre at 179.
  EXPECT_TRUE(v.BoxMayShow(-179.5, -1, -178.5, 1));
}
