// The chart's model: conversions, the outline, zoom and history, picks, the ruler, readouts,
// the mark loop and the button rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Common/geo/Mercator.h"
#include "plotter/chart/ChartModel.h"
#include "plotter/chart/SimRecorder.h"
#include "plotter/chart/MouseInfo.h"
#include "Common/geo/UnitConversion.h"
#include "support/TempDir.h"

using namespace chart;

namespace {

// A 1024-cell chart over 10 W .. 10 E, 50 N .. 60 N on a 512 x 512 paint box.
TChartModel Model(double west = -10, double east = 10) {
  TChartModel m;
  m.SetSize(512, 512);
  m.SetHeightData(west, east, 50, 60, 1024);
  return m;
}

}  // namespace

TEST(ChartModel, ConversionsHandleWesternLongitudesAndTheLastCell) {
  TChartModel m = Model();
  struct Case { double lat, lon; int x; };
  for (const Case c : {Case{55, -10, 0}, Case{55, -5, 128}, Case{55, 0, 256}, Case{55, 5, 384}}) {
    const TIntPoint p = m.LatLongToPixel(c.lat, c.lon);
    EXPECT_NEAR(p.x, c.x, 1) << c.lon;
    double lat, lon;
    m.PixelToLatLong(p.x, p.y, lat, lon);
    EXPECT_NEAR(lon, c.lon, 0.05) << c.lon;
    EXPECT_NEAR(lat, c.lat, 0.05) << c.lon;
  }
  // The last pixel row and column are the last cell; beyond the box the look-up clamps.
  EXPECT_EQ(m.PixelToCell(511, 511), (TIntPoint{1022, 1022}));
  EXPECT_EQ(m.PixelToCell(512, 512), (TIntPoint{1023, 1023}));
  EXPECT_EQ(m.PixelToCell(700, -3), (TIntPoint{1023, 0}));
  EXPECT_EQ(m.PixelToCell(0, 0), (TIntPoint{0, 0}));
  // Points in Mercator metres land where their positions do.
  double mx, my;
  Mercator::LatLongToMercator(-5, 55, mx, my);
  const TPointScale s = m.PointScale();
  const TIntPoint p = m.LatLongToPixel(55, -5);
  EXPECT_NEAR(s.Px(float(mx)), p.x, 1);
  EXPECT_NEAR(s.Py(float(my)), p.y, 1);
}

TEST(ChartModel, HeadingsRoundBelowTheHalfAndHullTurnsWrap) {
  struct Case { float in; int out; };
  for (const Case c : {Case{10.7f, 10}, Case{11.0f, 10}, Case{12.0f, 12}, Case{359.9f, 359}, Case{0.4f, 0}}) {
    TChartModel m = Model();
    m.SetBoatHeading(c.in);
    m.SetViewAngle(c.in);
    EXPECT_EQ(m.Boat.HullAngle, c.out) << c.in;
    EXPECT_EQ(m.Boat.ViewAngle, c.out) << c.in;
  }
  TBoat b(30, 10);
  b.HullAngle = 358;
  b.Turn(100, 100, 97, 100);  // three pixels to the right: three degrees clockwise
  EXPECT_EQ(b.HullAngle, 1);
  b.Turn(100, 100, 100, 105);
  EXPECT_EQ(b.HullAngle, 356);
  b.Turn(0, 0, -800, 0);  // a long drag still lands in 0..359
  EXPECT_EQ(b.HullAngle, (356 + 800) % 360);
}

TEST(ChartModel, OutlinePointsBowUpAndTurnsClockwise) {
  TBoat b(30, 10);
  b.PosX = 100, b.PosY = 100;
  EXPECT_EQ(b.HullPoints[0], (TIntPoint{0, -15}));
  EXPECT_EQ(b.HullPoints[1], (TIntPoint{-5, -7}));
  EXPECT_EQ(b.Outline()[0], (TIntPoint{100, 85}));
  EXPECT_EQ(b.DirectionEnd(), (TIntPoint{100, 70}));
  b.HullAngle = b.ViewAngle = 90;
  EXPECT_EQ(b.Outline()[0], (TIntPoint{115, 100}));
  EXPECT_EQ(b.DirectionEnd(), (TIntPoint{130, 100}));
}

TEST(ChartModel, MarkerSizeAndLiveCalls) {
  TChartModel m = Model();
  m.ViewLeft = 0, m.ViewRight = 600;
  EXPECT_EQ(m.MarkerHalf(), 2);
  m.ViewRight = 601;
  EXPECT_EQ(m.MarkerHalf(), 1);
  for (int i = 1; i <= 33; ++i) {
    m.RebuildDue = false;
    m.CountLiveCall();
    EXPECT_EQ(m.RebuildDue, i % 11 == 0) << i;
  }
}

TEST(ChartModel, MarkLoopStopsAtTheEndRowAndFollowsThePlotFilter) {
  TChartModel m = Model();
  std::vector<TMarkRecord> t(2001);
  for (size_t i = 1; i < t.size(); ++i) {
    t[i].MLType = 3;
    t[i].GroupKey = i % 2 ? 3 : 4;
    t[i].Lat = 55, t[i].Lon = -5;
  }
  t[2].MLType = 100;
  t[3].MLType = 102;
  // Without an end row every entry up to 2000 counts, and none past it.
  EXPECT_EQ(m.VisibleMarks(t.data(), t.size(), -2).size(), 2000u);
  auto v = m.VisibleMarks(t.data(), t.size(), -2);
  EXPECT_EQ(v[0].Icon, 2);
  EXPECT_EQ(v[1].Icon, 7);
  EXPECT_EQ(v[2].Icon, 7);
  const TIntPoint p = m.LatLongToPixel(55, -5);
  EXPECT_EQ(v[0].x, p.x - 8);
  EXPECT_EQ(v[0].y, p.y - 8);
  t[11].MLType = -1;
  struct Case { int filter; size_t n; };
  for (const Case c : {Case{-2, 10}, Case{-1, 0}, Case{0, 0}, Case{-5, 0}, Case{3, 5}, Case{4, 5}, Case{9, 0}})
    EXPECT_EQ(m.VisibleMarks(t.data(), t.size(), c.filter).size(), c.n) << c.filter;
}

TEST(ChartModel, ZoomClickHalvesTheViewAndHistoryIsTrimmed) {
  TChartModel m = Model();
  m.SetBoatPosition(55, 0);
  // A click near the corner: the rectangle is clipped to the box.
  EXPECT_EQ(TChartModel::ZoomClickRect({20, 500}, 512, 512), (TIntRect{0, 372, 148, 512}));
  ASSERT_TRUE(m.Zoom({256, 256, 256, 256}, {256, 256}));
  EXPECT_EQ(m.ViewLeft, 256);
  EXPECT_EQ(m.ViewRight, 768);
  EXPECT_EQ(m.ViewTop, 256);
  EXPECT_EQ(m.ViewBottom, 768);
  double lat, lon;
  m.BoatLatLong(lat, lon);
  EXPECT_NEAR(lon, 0, 0.05);  // the outline stays on its position
  ASSERT_TRUE(m.Zoom({0, 0, 256, 256}, {0, 0}));
  ASSERT_TRUE(m.Zoom({0, 0, 256, 256}, {0, 0}));
  EXPECT_EQ(m.ViewHistory.size(), 3u);
  EXPECT_EQ(m.HistoryIndex, 2);
  m.Unzoom(1024);
  EXPECT_EQ(m.ViewRight, 1024);
  EXPECT_EQ(m.HistoryIndex, -1);
  ASSERT_TRUE(m.Forward());
  EXPECT_EQ(m.ViewLeft, 256);
  // A zoom after going back drops every later entry.
  ASSERT_TRUE(m.Zoom({256, 256, 512, 512}, {256, 256}));
  EXPECT_EQ(m.ViewHistory.size(), 2u);
  EXPECT_EQ(m.HistoryIndex, 1);
  EXPECT_FALSE(m.Forward());
  // Deep zooms end at 2 cells: the view is kept.
  for (int i = 0; i < 12; ++i) m.Zoom({0, 0, 3, 3}, {0, 0});
  EXPECT_GE(m.ViewRight - m.ViewLeft, 2);
  EXPECT_GE(m.ViewBottom - m.ViewTop, 2);
  // Without a depth bitmap the reset uses the grid size.
  m.ResetView(0);
  EXPECT_EQ(m.ViewRight, 1024);
}

TEST(ChartModel, ZoomDragKeepsTheBoxShape) {
  TChartModel m = Model();
  m.SetSize(400, 200);
  EXPECT_EQ(m.ZoomDragRect({100, 100}, 200, 150), (TIntRect{100, 100, 200, 150}));
  EXPECT_EQ(m.ZoomDragRect({100, 100}, 200, 20), (TIntRect{100, 50, 200, 100}));
}

TEST(ChartModel, PicksWithin400MetresFirstOnTiesStrictEdges) {
  std::vector<TDepthPoint> p = {{1000, 1000, -5}, {1399, 1000, -5}, {600, 1000, -5}, {500, 500, -5}, {1100, 1100, -5}};
  struct Case { double mx, my; int count; int want; };
  for (const Case c : {Case{1000, 1000, 5, 0}, Case{800, 1000, 5, 0} /* tie with 600: the first */,
                       Case{1798, 1000, 5, 1}, Case{1799, 1000, 5, -1} /* exactly 400 m */,
                       Case{1100, 1100, 4, 0} /* the fifth is no sounding */, Case{0, 0, 5, -1}})
    EXPECT_EQ(TChartModel::SinglePick(p, c.count, c.mx, c.my), c.want) << c.mx << "," << c.my;
  // A rectangle takes what lies strictly inside.
  EXPECT_EQ(TChartModel::RectPick(p, 5, 600, 1100, 1399, 900), (std::vector<int>{0}));
  EXPECT_EQ(TChartModel::RectPick(p, 5, 599, 1050, 1400, 999), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(TChartModel::RectPick(p, 5, 2000, 3000, 2100, 2900).empty());
}

TEST(ChartModel, RulerAddsLegsFromTheSecondClickAlsoFromLongitudeZero) {
  TRuler r;
  r.Click(55, 0, 0, 0);
  EXPECT_EQ(r.TotalDistance, 0);
  r.Click(55, 1, 10, 0);
  EXPECT_NEAR(r.TotalDistance, 63800, 600);  // one degree of longitude at 55 N
  r.Click(std::nan(""), 1, 10, 0);           // a distance that is not a number is left out
  EXPECT_NEAR(r.TotalDistance, 63800, 600);
  EXPECT_EQ(r.Points.size(), 3u);
  r.Clear();
  EXPECT_FALSE(r.Present());
  EXPECT_EQ(RulerTotalText(1852 * 1.236), "Total: 1.24 nm ");
}

TEST(ChartModel, DepthReadoutFollowsModeUnitAndLake) {
  struct Case { int h, scale; bool lake; int alt; bool inshore; int unit; const char* panel; const char* sim; };
  for (const Case c : {
           Case{-125, 10, false, 0, true, 0, "Depth:     12.5  Metres", "12.5"},
           Case{-125, 1, false, 0, false, 0, "Depth:      125  Metres", "125"},
           Case{-183, 10, false, 0, true, 1, "Depth:     10.0  Fathoms", "18.3"},
           Case{-100, 10, false, 0, true, 2, "Depth:     32.8  Feet", "10"},
           Case{-100, 10, false, 0, true, 7, "Depth:     10.0 ", "10"},
           Case{1900, 10, true, 200, true, 0, "Depth:     10.0  Metres", "10"},
           Case{-50, 10, true, 0, true, 0, "Depth:      5.0  Metres", "5"},
           // A bed at the surface: no minus sign before the nought.
           Case{0, 10, false, 0, true, 0, "Depth:      0.0  Metres", "0"},
           Case{0, 1, false, 0, false, 0, "Depth:        0  Metres", "0"},
       }) {
    const TDepthReadout r = DepthReadout(c.h, c.scale, c.lake, c.alt, c.inshore, c.unit);
    EXPECT_EQ(r.Panel, c.panel) << c.h;
    EXPECT_EQ(r.SimDepth, c.sim) << c.h;
  }
  EXPECT_EQ(RHReadout(1234, 56), "Roughness:  1234   Hardness:    56 ");
}

TEST(ChartModel, PositionTextsAndButtonRules) {
  const TPositionTexts t = PositionTexts(-12.25, 189.5);  // a 0..360 longitude comes back to -180..180
  EXPECT_EQ(t.SimLat, Mercator::FormatNmeaDegMin(true, -12.25));
  EXPECT_EQ(t.SimLong, Mercator::FormatNmeaDegMin(false, -170.5));
  EXPECT_EQ(t.Panel, Mercator::FormatDegMin(true, -12.25) + "  :  " + Mercator::FormatDegMin(false, -170.5));

  TDisplayState s = ApplyDisplayButtons({true, false, true, false}, 2);
  EXPECT_TRUE(s.ShowDepthPoints);
  EXPECT_FALSE(s.ShowRHPoints);
  EXPECT_EQ(s.PaletteKind, 0);
  EXPECT_EQ(s.PointsImage, 7);
  s = ApplyDisplayButtons({false, true, false, true}, 0);
  EXPECT_FALSE(s.ShowRHPoints);  // points button up
  EXPECT_TRUE(s.ShowMarks);
  EXPECT_EQ(s.PaletteKind, 2);
  EXPECT_EQ(s.DepthImage, 9);
  EXPECT_EQ(s.RHImage, 20);
  EXPECT_EQ(s.MarksImage, 19);

  TSecondPalette p = ToggleSecondPalette(26, true);
  EXPECT_EQ(p.Image, 24);
  EXPECT_TRUE(p.StripShown);
  EXPECT_EQ(p.LeftPanelHeight, 740);
  EXPECT_EQ(p.PaletteMode, 20);
  p = ToggleSecondPalette(p.Image, true);
  EXPECT_EQ(p.Image, 26);
  EXPECT_EQ(p.LeftPanelHeight, 440);
  EXPECT_EQ(p.PaletteMode, 10);
  EXPECT_EQ(ToggleSecondPalette(23, false).PaletteMode, 20);
  EXPECT_EQ(SecondPaletteImage(26, true), 25);
  EXPECT_EQ(SecondPaletteImage(23, false), 24);
}

TEST(ChartModel, CursorImageStaysInsideTheBox) {
  TChartModel m = Model();
  const TIntPoint in = m.CursorImagePlace(55, 0, 10, 20, {-1, -1});
  const TIntPoint p = m.LatLongToPixel(55, 0);
  EXPECT_NEAR(in.x, p.x + 10 - 8, 1);
  EXPECT_NEAR(in.y, p.y + 20 - 8, 1);
  // At the east edge the image keeps its place.
  EXPECT_EQ(m.CursorImagePlace(55, 9.99, 10, 20, {5, 6}).x, 5);
}

TEST(SimRecorder, WritesTheTwoSentencesOnlyWithAPositionAndStopsAtAnError) {
  testsupport::TempDir dir;
  TSimRecorder r(dir.path().string());
  r.Toggle();
  EXPECT_TRUE(r.Tick());
  EXPECT_FALSE(std::filesystem::exists(r.Path()));  // no position yet: no file
  const TPositionTexts t = PositionTexts(55.5, -4.25);
  r.SetCursor(t.SimLat, t.SimLong, "12.5");
  EXPECT_TRUE(r.Tick());
  EXPECT_TRUE(r.Tick());
  EXPECT_EQ(r.Toggle(), r.Path() + " closed");
  std::ifstream in(r.Path(), std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  const std::string two = "$GPRMC,133000,A," + t.SimLat + "," + t.SimLong + ",1.0,45.0,240406,1.0,W+68\r\n" +
                          "$SDDPT,12.5,0.0+64\r\n";
  EXPECT_EQ(got.str(), two + two);
  EXPECT_EQ(t.SimLat, "05530.000,N");
  EXPECT_EQ(t.SimLong, "00415.000,W");

  // A folder that cannot take the file: the first tick fails and the recorder is off.
  TSimRecorder bad(dir.path().string() + "/missing/folder");
  bad.Toggle();
  bad.SetCursor(t.SimLat, t.SimLong, "1");
  EXPECT_FALSE(bad.Tick());
  EXPECT_FALSE(bad.Running());
  EXPECT_NE(bad.Error().find("BenthoraSim.txt"), std::string::npos);
}

TEST(ChartModel, CursorInformationTexts) {
  EXPECT_EQ(RangeText(1.236f), "1.24nm");
  EXPECT_EQ(BearingText(7.4f), "007\u00BA");
  EXPECT_EQ(BearingText(359.4f), "359\u00BA");
  UnitConversion::SetDepthUnit(UnitConversion::kMetres);
  EXPECT_EQ(CursorDepthText(-12.4f), "012m");
}
