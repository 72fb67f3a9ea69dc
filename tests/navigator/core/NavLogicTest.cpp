/*
 * Works through the navigator's map arithmetic with numbers that can be checked by hand: centre
 * and pointer texts, zoom steps, scale, detail switching, the boat's track and the overview frame.
 * Positions are in units of 5400000 a degree, so 90000 a minute or nautical mile, and map scales
 * are pixels a unit. Points carry the longitude first, while the track and the detail decision
 * take the latitude first. The centre and track tests carry one object through all their steps, so
 * a later check rests on what earlier calls left in it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "navigator/core/NavLogic.h"

using namespace nav;
using namespace globe;

TEST(NavViewCentre, DegreesMinutesAndFlags) {
  TViewCentre vc;
  // 27000 units are 0.30 of a minute; 23130 / 90000 = 0.257, which rounds to the expected 0.26.
  ComputeViewCentre({DegToUnits(170) + 12 * 90000 + 27000, -(45 * 5400000 + 30 * 90000 + 23130)}, vc);
  EXPECT_EQ(vc.LatDegrees, -45);
  EXPECT_NEAR(vc.LatMinutes, 30.26, 1e-9);
  EXPECT_FALSE(vc.North);
  EXPECT_EQ(vc.LonDegrees, 170);
  EXPECT_NEAR(vc.LonMinutes, 12.30, 1e-9);
  EXPECT_TRUE(vc.East);
  EXPECT_EQ(vc.LatText, "45.30.26 S ");
  EXPECT_EQ(vc.LonText, "170.12.30 E");
  EXPECT_EQ(GotoLabel(vc), "Centre: 45.30.26 S 170.12.30 E");
  EXPECT_TRUE(HasCentralPosition(vc));

  // Off the globe: degrees 0, minutes and hemispheres kept.
  ComputeViewCentre({kOffGlobe, kOffGlobe, 0}, vc);
  // The minutes and hemisphere checked below come from the first call, so this step must follow it
  // with the same vc.
  EXPECT_EQ(vc.LatDegrees, 0);
  EXPECT_EQ(vc.LonDegrees, 0);
  EXPECT_NEAR(vc.LatMinutes, 30.26, 1e-9);
  EXPECT_FALSE(vc.North);
  EXPECT_FALSE(HasCentralPosition(vc));

  // Within a degree of both the equator and the prime meridian: no central position; one
  // coordinate's degrees non-zero is one.
  ComputeViewCentre({-40 * 90000, 20 * 90000, 0}, vc);
  // 40 minutes west and 20 minutes north both give 0 whole degrees, which reads the same as having
  // no centre.
  EXPECT_FALSE(HasCentralPosition(vc));
  EXPECT_FALSE(vc.East);
  EXPECT_NEAR(vc.LonMinutes, 40, 1e-9);
  ComputeViewCentre({DegToUnits(3), 0, 0}, vc);
  EXPECT_TRUE(HasCentralPosition(vc));
  // 59.999' carries into the degrees.
  ComputeViewCentre({DegToUnits(10) + 59 * 90000 + 89999, DegToUnits(-1) - 59 * 90000 - 89950, 0}, vc);
  // 59 minutes and 89999 / 90000 round to 60.00, so 10 degrees become 11 with 0 minutes. South of
  // the equator the carry goes away from zero, from -1 to -2.
  EXPECT_EQ(vc.LonDegrees, 11);
  EXPECT_EQ(vc.LonMinutes, 0);
  EXPECT_EQ(vc.LatDegrees, -2);
}

TEST(NavReadout, PointerText) {
  // The point has the longitude first, the text the latitude. The 450 units are 0.005 of a minute
  // and show as .01.
  EXPECT_EQ(MouseReadout({-(DegToUnits(3) + 5 * 90000), DegToUnits(57) + 30 * 90000 + 450, 0}),
            "57 30.01 N  03 05.00 W ");
}

TEST(NavZoom, WheelStepsAndFloor) {
  // A wheel step of 120 multiplies by 1.1 and -120 divides by it; 240 is two steps, 1000 * 1.21 =
  // 1210. Altitude 5 is the floor: 6 / 1.1 = 5.45 comes back as 5, and 5 stays 5.
  struct Case {
    double altitude;
    int delta;
    double expected;
  } wheel[] = {{1000, 120, 1100}, {1100, -120, 1000}, {1000, 240, 1210}, {5, -120, 5}, {6, -120, 5}, {1000, 0, 1000}};
  for (const auto& c : wheel) EXPECT_EQ(WheelAltitude(c.altitude, c.delta), c.expected) << c.altitude << " " << c.delta;
  EXPECT_EQ(StepAltitude(1000, 75), 750);
  EXPECT_EQ(StepAltitude(1000, 125), 1250);
  // The second argument is a percentage: 75% of 6 is 4.5, below the floor of 5.
  EXPECT_EQ(StepAltitude(6, 75), 5);
  double a = 343000000;
  for (int i = 0; i < 21; ++i) a = StepAltitude(a, 75);
  EXPECT_NEAR(a, 343000000 * std::pow(0.75, 21), 30);
}

TEST(NavScale, ValueAndUnit) {
  // 96 pixels an inch.
  struct Case {
    // Ground units covered by one inch of screen. 0.6 NM still rounds to 1 NM, but 0.4 NM turns to
    // metres: 0.4 * 1852 = 740.8, so 741.
    double unitsPerInch;
    long value;
    const char* unit;
  } cases[] = {{90000 * 24.0, 24, "NM"}, {90000 * 25.4, 25, "NM"}, {90000 * 0.6, 1, "NM"},
               {90000 * 0.4, 741, "M"},  {48.6, 1, "M"}};
  for (const auto& c : cases) {
    const TScaleValue s = ScaleValue(96, 96 / c.unitsPerInch);
    EXPECT_EQ(s.Value, c.value) << c.unitsPerInch;
    EXPECT_EQ(s.Unit, c.unit) << c.unitsPerInch;
  }
}

TEST(NavDetail, SwitchingByScaleAndPlace) {
  const TScaleValue nm24{24, "NM"}, nm25{25, "NM"}, m500{500, "M"};
  // The last two arguments say whether the New Zealand and Australia detail is already on. 24 NM
  // still switches it on; 25 NM switches it off.
  auto d = DecideDetail(true, nm24, -40, 175, false, false);
  EXPECT_TRUE(d.NZOn);
  EXPECT_FALSE(d.AustraliaOn);
  d = DecideDetail(true, nm25, -40, 175, true, false);
  EXPECT_TRUE(d.NZOff);
  EXPECT_FALSE(d.AustraliaOff);
  d = DecideDetail(true, nm24, -35, 175, false, false);
  EXPECT_FALSE(d.NZOn);
  // The unit counts as well as the number: 500 M is a closer view than 24 NM.
  d = DecideDetail(true, m500, -33, 151, false, false);
  EXPECT_TRUE(d.AustraliaOn);
  d = DecideDetail(true, m500, -33, 151, false, true);  // already on: not again
  EXPECT_FALSE(d.AustraliaOn);
  d = DecideDetail(false, nm24, -40, 175, false, false);  // coastline off: nothing
  EXPECT_FALSE(d.NZOn || d.NZOff || d.AustraliaOn || d.AustraliaOff);
}

TEST(NavTrack, PointsHidingAndLimit) {
  TGeoDataObject boat, track;
  TBoatTrack bt(&boat, &track);
  EXPECT_EQ(bt.Apply(-45.5, 170.25), TBoatTrack::Moved);
  EXPECT_EQ(bt.Apply(-45.5, 170.25), TBoatTrack::Unchanged);  // a repeat adds nothing
  EXPECT_EQ(track.Chains[0].size(), 1u);
  EXPECT_EQ(boat.Chains[0][0], PointLLFromDeg(170.25, -45.5));
  EXPECT_EQ(boat.Chains[0][0].h, 10);
  // 0, 0 hides boat and track and keeps the points; the next position shows and extends.
  EXPECT_EQ(bt.Apply(0, 0), TBoatTrack::NoPosition);
  EXPECT_TRUE(boat.Hidden && track.Hidden);
  // Only the first 0, 0 reports the loss of position; a repeat has its own result, so a caller can
  // tell that nothing changed.
  EXPECT_EQ(bt.Apply(0, 0), TBoatTrack::AlreadyHidden);
  EXPECT_EQ(track.Chains[0].size(), 1u);
  EXPECT_EQ(bt.Apply(-45.6, 170.25), TBoatTrack::Moved);
  EXPECT_FALSE(boat.Hidden || track.Hidden);
  EXPECT_EQ(track.Chains[0].size(), 2u);
  // One coordinate 0 is a real place.
  EXPECT_EQ(bt.Apply(0, 170.3), TBoatTrack::Moved);
  for (int i = 0; i < 100; ++i) bt.Apply(-40 - i * 0.01, 175);
  // Three points stood before the loop and it adds 100, so the three oldest of 103 are gone and
  // the front is the loop's first point.
  ASSERT_EQ(track.Chains[0].size(), 100u);  // the 101st point dropped the oldest
  EXPECT_EQ(track.Chains[0].front(), PointLLFromDeg(175, -40));
  EXPECT_EQ(track.Chains[0].back(), PointLLFromDeg(175, -40.99));
  bt.Reset();
  EXPECT_TRUE(track.Chains[0].empty());
}

TEST(NavOverview, FrameAndCross) {
  // Main view 651 x 440 at 10 NM an inch; overview whole globe.
  const double mainScale = 96 / (10 * 90000.0), ovScale = 66.0 / 325000000;
  TOverviewFrame f = OverviewFrame(96, mainScale, 651, 440, true, ovScale);
  EXPECT_TRUE(f.Show);
  EXPECT_TRUE(f.Cross);
  // 651 pixels at this scale are 6103125 units, about 1.24 overview pixels, so the frame is 1
  // pixel wide and the cross is what marks the place.
  EXPECT_EQ(f.Width, int(std::nearbyint(651 / mainScale * ovScale)));
  // 600 NM an inch: about 1111 km: too wide on the sphere, shown on the flat maps.
  const double wide = 96 / (600 * 90000.0);
  EXPECT_FALSE(OverviewFrame(96, wide, 651, 440, true, ovScale).Show);
  f = OverviewFrame(96, wide, 651, 440, false, ovScale);
  EXPECT_TRUE(f.Show);
  // Here the frame is about 74 pixels wide, and no cross is asked for.
  EXPECT_FALSE(f.Cross);
}
