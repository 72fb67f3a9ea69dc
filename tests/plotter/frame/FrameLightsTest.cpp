// The position and seafloor lights of the frame's live-data step.
#include <gtest/gtest.h>

#include "plotter/frame/FrameLights.h"

using namespace frame;
using C = TLightChange::TOnColour;

// The light changes only when the readings call for the state it is not in; otherwise status and
// hint are both left alone.
TEST(FrameLights, SeafloorLightFollowsTheReadingsAndChangesOnlyFromTheOtherState) {
  // The stale mark is the bit of value 4 in f2: 0xFFFB has every bit but that one and still counts
  // as good.
  struct Case {
    std::uint16_t f2;
    int rough, hard;
    bool lightOn;
    bool change, on;
    const char* hint;
  } cases[] = {
      {0, 120, 340, false, true, true, "roughness hardness data good"},
      {0, 0, 1, false, true, true, "roughness hardness data good"},  // one reading is enough
      {0, 120, 340, true, false, false, ""},
      {4, 120, 340, true, true, false, "Invalid roughness or hardness data"},  // the hub's stale mark wins
      {4, 0, 0, true, true, false, "Invalid roughness or hardness data"},
      {0xFFFB, 5, 5, false, true, true, "roughness hardness data good"},      // other bits do not count
      {0, 0, 0, true, true, false, "missing roughness hardness data"},
      {0, 0, 0, false, false, false, ""},  // already off: the first reason stays
      {4, 7, 7, false, false, false, ""},
  };
  for (const Case& c : cases) {
    const TLightChange r = SeafloorLight(c.f2, c.rough, c.hard, c.lightOn);
    SCOPED_TRACE(testing::Message() << "f2 " << c.f2 << " r " << c.rough << " h " << c.hard << " lit " << c.lightOn);
    EXPECT_EQ(r.SetStatus, c.change);
    EXPECT_EQ(r.SetHint, c.change);
    // Without a change, On and Hint carry no meaning and are not compared.
    if (c.change) {
      EXPECT_EQ(r.On, c.on);
      EXPECT_EQ(r.Hint, c.hint);
    }
    EXPECT_EQ(r.OnColour, C::Keep);
  }
  // With the light disabled it is set on, under a neutral hint that judges no reading.
  const TLightChange off = SeafloorLightDisabled();
  EXPECT_TRUE(off.SetStatus && off.On);
  EXPECT_EQ(off.Hint, "Incoming roughness or hardness status");
}

TEST(FrameLights, PositionLightTurnsBlueOnOutliersAndMissingFixesAndBackOnAGoodOne) {
  // warning says whether the light already shows the warning colour. A good fix restores colour
  // and hint only then; a taken jump restores the colour but keeps the hint. Of these verdicts
  // only gpsNoData sets the status.
  struct Case {
    TGpsLight verdict;
    bool warning;
    C colour;
    bool setStatus;
    const char* hint;  // nullptr: kept
  } cases[] = {
      {TGpsLight::gpsOutlier, false, C::Warning, false, nullptr},
      {TGpsLight::gpsTaken, true, C::Normal, false, nullptr},
      {TGpsLight::gpsGood, true, C::Normal, false, "Incoming GPS data good"},
      {TGpsLight::gpsGood, false, C::Keep, false, nullptr},
      {TGpsLight::gpsNoData, false, C::Warning, true, "No valid NMEA data detected"},
      {TGpsLight::gpsUnchanged, true, C::Keep, false, nullptr},
  };
  for (const Case& c : cases) {
    const TLightChange r = PositionLight(c.verdict, c.warning);
    SCOPED_TRACE(testing::Message() << int(c.verdict) << " " << c.warning);
    EXPECT_EQ(r.OnColour, c.colour);
    EXPECT_EQ(r.SetStatus, c.setStatus);
    if (c.setStatus) {
      EXPECT_TRUE(r.On);
    }
    // The hint must be set exactly when the row names one, so an unwanted overwrite fails too.
    EXPECT_EQ(r.SetHint, c.hint != nullptr);
    if (c.hint) {
      EXPECT_EQ(r.Hint, c.hint);
    }
  }
}
