// The chart-plotter exchange without a window: which outside plots and lines are kept, rebuilt
// or removed; our marks and lines as the outside plotter reads them; the chart centre; cursor
// values and their throttle.
#include <gtest/gtest.h>

#include <limits>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "Common/livedata/ShipDataX.h"
#include "plotter/links/PlotterExchange.h"
#include "support/PeerProcess.h"

// The blocks are packed: fields are compared as values (unary +), never bound by reference.

using namespace plotx;
using livedata::TPlotterLine;
using livedata::TPlotterMark;

namespace {
TPlotterMark plot(double lat, double lon, int symbol = 5, int colour = 0xFF) {
  TPlotterMark m{};
  m.Latitude = lat;
  m.Longitude = lon;
  m.Symbol = std::uint8_t(symbol);
  m.Colour = colour;
  std::memcpy(m.Name, "ABCDEFGHIJK", 11);  // no terminator: read within the field
  return m;
}
std::vector<int> slots(const std::vector<TPlot>& p) {
  std::vector<int> s;
  for (const TPlot& x : p) s.push_back(x.Slot);
  return s;
}
}  // namespace

TEST(PlotSync, KeptRebuiltRemovedForced) {
  std::array<TPlotterMark, 64> s{};
  s[0] = plot(55, 5);
  s[1] = plot(56, 6);
  s[2] = plot(NAN, 6);    // bad values read as empty
  s[3] = plot(91, 6);
  TPlotterSync sync;
  TSyncPlan p;
  sync.PlanPlotsFrom(s.data(), false, {}, p);
  EXPECT_EQ(slots(p.Plots), (std::vector<int>{1, 2}));
  EXPECT_EQ(p.Plots[0].Name, "ABCDEFGHIJK");
  // Nothing changed: nothing to do.
  TSyncPlan again;
  sync.PlanPlotsFrom(s.data(), false, {1, 2}, again);
  EXPECT_TRUE(again.Remove.empty());
  EXPECT_TRUE(again.Plots.empty());
  // Slot 1 emptied, slot 2 recoloured: 1 goes, 2 is rebuilt.
  s[0] = TPlotterMark{};
  s[1].Colour = 0xFF00;
  TSyncPlan changed;
  sync.PlanPlotsFrom(s.data(), false, {1, 2}, changed);
  EXPECT_EQ(changed.Remove, (std::vector<int>{2, 1}));
  EXPECT_EQ(slots(changed.Plots), std::vector<int>{2});
  // Forced: everything shown goes and comes back.
  TSyncPlan forced;
  sync.PlanPlotsFrom(s.data(), true, {2}, forced);
  EXPECT_EQ(forced.Remove, std::vector<int>{2});
  EXPECT_EQ(slots(forced.Plots), std::vector<int>{2});
}

TEST(LineSync, PointsEndAtFirstEmptyAndHeadsCompared) {
  auto lines = std::make_unique<std::array<TPlotterLine, 32>>();
  TPlotterLine& a = (*lines)[0];
  a.Style = 3;
  a.Points[0] = {55, 5};
  a.Points[1] = {0, 0};  // one point only
  a.Points[2] = {55.1, 5.1};
  TPlotterLine& b = (*lines)[5];
  for (int i = 0; i < 100; ++i) b.Points[i] = {55 + i * 0.001, 5};
  TPlotterSync sync;
  TSyncPlan p;
  sync.PlanLinesFrom(lines->data(), false, {}, p);
  ASSERT_EQ(p.Lines.size(), 2u);
  EXPECT_EQ(p.Lines[0].Points.size(), 1u);
  EXPECT_EQ(p.Lines[1].Points.size(), 100u);
  EXPECT_EQ(LineStipple(p.Lines[0].Style), 0xE4E4);
  // A change behind the head is not seen; a new style is.
  b.Points[50] = {60, 6};
  TSyncPlan same;
  sync.PlanLinesFrom(lines->data(), false, {1, 6}, same);
  EXPECT_TRUE(same.Remove.empty() && same.Lines.empty());
  b.Style = 2;
  TSyncPlan restyled;
  sync.PlanLinesFrom(lines->data(), false, {1, 6}, restyled);
  EXPECT_EQ(restyled.Remove, std::vector<int>{6});
  ASSERT_EQ(restyled.Lines.size(), 1u);
  EXPECT_EQ(restyled.Lines[0].Slot, 6);
}

// Positions straight to grid coordinates: x = longitude, y = latitude.
void plain(double lat, double lon, double& x, double& y) {
  x = lon;
  y = lat;
}

TEST(LinePath, SegmentsShareTheirJoinAndAreCutAtTheGridsEdge) {
  using Run = std::vector<TGridPoint>;
  // (0,0)-(3,0)-(3,2): one run, a point every cell, the join once.
  EXPECT_EQ(LinePath({{0, 0}, {0, 3}, {2, 3}}, plain, 100), (std::vector<Run>{{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}}}));
  EXPECT_TRUE(LinePath({{0, 0}}, plain, 100).empty());
  // Out of the square [-8, 7] and back: two runs, each ending on the edge.
  EXPECT_EQ(LinePath({{0, 5}, {0, 20}, {3, 20}, {3, 6}}, plain, 8),
            (std::vector<Run>{{{5, 0}, {6, 0}, {7, 0}}, {{7, 3}, {6, 3}}}));
  // Wholly outside, or through a place that cannot be placed: nothing there.
  EXPECT_TRUE(LinePath({{20, 20}, {30, -40}}, plain, 8).empty());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(LinePath({{0, 0}, {0, 2}, {nan, 5}, {1, 2}, {1, 0}}, plain, 8),
            (std::vector<Run>{{{0, 0}, {1, 0}, {2, 0}}, {{2, 1}, {1, 1}, {0, 1}}}));
  // The point cap.
  EXPECT_EQ(LinePath({{0, -50}, {0, 50}}, plain, 100, 1.0, 10)[0].size(), 10u);
}

// The boat to 60 N 170 W on an inshore grid: millions of cells west, thousands north. The path
// is the straight line in the grid (no staircase of cells), inside the grid, from the boat's own
// position to the edge, with the nodes never more than a cell apart.
TEST(LinePath, AFarEndGivesAStraightPathToTheEdge) {
  const double fx = -3.7e6 - 0.37, fy = 1.98e5 + 0.61;
  for (const auto& [bx, by] : {std::pair{0.0, 0.0}, std::pair{0.4, -0.3}, std::pair{-100.25, 40.5}}) {
    SCOPED_TRACE(testing::Message() << "boat at " << bx << ", " << by);
    const auto runs = LinePath({{by, bx}, {fy, fx}}, plain, 256);
    ASSERT_EQ(runs.size(), 1u);
    const auto& r = runs[0];
    EXPECT_EQ(r.front(), (TGridPoint{bx, by}));
    EXPECT_NEAR(r.back().first, -256, 1e-9);
    const double len = std::hypot(fx - bx, fy - by);
    for (std::size_t i = 0; i < r.size(); ++i) {
      const auto [x, y] = r[i];
      ASSERT_TRUE(x >= -256 && x <= 255 && y >= -256 && y <= 255) << x << " " << y;
      // The distance from the straight line through the two ends.
      EXPECT_LT(std::abs((x - bx) * (fy - by) - (y - by) * (fx - bx)) / len, 1e-6) << i;
      if (i > 0) EXPECT_LE(std::hypot(x - r[i - 1].first, y - r[i - 1].second), 1.0 + 1e-9) << i;
    }
  }
  // Beyond any float: still the same path.
  const auto far = LinePath({{0, 0}, {0, -1e15}}, plain, 256);
  ASSERT_EQ(far.size(), 1u);
  EXPECT_NEAR(double(far[0].size()), 257, 1);
  EXPECT_EQ(far[0].back(), (TGridPoint{-256, 0}));
}

class OwnAreas : public ::testing::Test {
protected:
  void SetUp() override {
    table = std::make_unique<std::array<TMarkRecord, uORV_Classes::kMarkTableSize>>();
    (*table)[1].MLType = -1;
    marks = std::make_unique<livedata::TPlotterMarksBlock>();
    lines = std::make_unique<livedata::TPlotterLinesBlock>();
    std::memset(marks.get(), 0, sizeof *marks);
    std::memset(lines.get(), 0, sizeof *lines);
  }
  void add(int type, double lat, double lon, bool flagged, int key = 0, int colour = 0x123456) {
    TMarkRecord& e = (*table)[n++];
    e.MLType = type;
    e.Lat = lat;
    e.Lon = lon;
    e.OnPlotter = flagged;
    e.Key = key;
    e.Colour = colour;
    e.Height = 7;
    (*table)[n].MLType = -1;
  }
  int n = 1;
  std::unique_ptr<std::array<TMarkRecord, uORV_Classes::kMarkTableSize>> table;
  std::unique_ptr<livedata::TPlotterMarksBlock> marks;
  std::unique_ptr<livedata::TPlotterLinesBlock> lines;
};

TEST_F(OwnAreas, MarksByTypeIntoOurSlots) {
  TPlotterMark& keep = marks->Marks[64 + 5];  // slot 70 holds an older type-4 mark's look
  keep.Symbol = 42;
  keep.Colour = 77;
  std::memcpy(keep.Name, "Old", 4);
  marks->Marks[0] = plot(50, 1);  // the outside plotter's slot stays
  add(1, 55, 5, true);
  add(2, 55, 6, true);
  add(3, 55, 7, true);
  add(6, 55, 8, true);
  add(4, 55, 9, false);  // not flagged
  add(7, 55, 190, true);
  add(4, 55, 10, true);
  add(100, 55, 11, true);  // a line: not a mark
  const TSendResult r = ComposeOwnMarks(*table, false, *marks);
  EXPECT_EQ(r.Count, 6);
  struct Want {
    int symbol, colour;
    const char* name;
    double lon;
  } want[] = {{254, 0xFF0000, "PFish", 5}, {87, 0, "PDanger", 6}, {99, 0x123456, "PSphere", 7},
              {99, 0x123456, "PCone", 8},  {99, 0x123456, "PCube", -170}, {42, 77, "Old", 10}};
  for (int i = 0; i < 6; ++i) {
    const TPlotterMark& m = marks->Marks[64 + i];
    SCOPED_TRACE(i);
    EXPECT_EQ(+m.Symbol, want[i].symbol);
    EXPECT_EQ(+m.Colour, want[i].colour);
    EXPECT_STREQ(std::string(m.Name, strnlen(m.Name, 11)).c_str(), want[i].name);
    EXPECT_DOUBLE_EQ(+m.Longitude, want[i].lon);
    EXPECT_FLOAT_EQ(+m.Height, 7);
  }
  EXPECT_EQ(+marks->PlotterChanged, 1);
  EXPECT_EQ(+marks->Marks[0].Latitude, 50);
  // Clear only empties our slots and leaves the outside plotter's.
  marks->PlotterChanged = 0;
  ComposeOwnMarks(*table, true, *marks);
  for (int i = 64; i < 96; ++i) EXPECT_EQ(+marks->Marks[i].Latitude, 0);
  EXPECT_EQ(+marks->Marks[0].Latitude, 50);
  EXPECT_EQ(+marks->PlotterChanged, 1);
}


TEST_F(OwnAreas, ThirtyThirdMarkAndLineAreReported) {
  for (int i = 0; i < 33; ++i) add(1, 50 + i * 0.01, 5, true);
  for (int i = 0; i < 33; ++i) add(100, 50 + i * 0.01, 5, true, i);
  const TSendResult m = ComposeOwnMarks(*table, false, *marks);
  EXPECT_EQ(+m.Count, 32);
  EXPECT_EQ(+m.Excess, 1);
  const TSendResult l = ComposeOwnLines(*table, {}, false, *lines);
  EXPECT_EQ(l.Count, 32);
  EXPECT_EQ(l.Excess, 1);
}

TEST_F(OwnAreas, LinesWithTheirNodes) {
  lines->Own[1].Points[5] = {1, 1};  // left over from an earlier, longer line
  add(100, 55, 5, true, 11, 0xAA);
  add(102, 56, 190, true, 12);
  add(101, 57, 5, false, 13);
  add(100, 58, 5, true, -4);  // keys below 0 match no node
  std::vector<TNode> nodes = {{11, 55.1, 5.1}, {12, 56.1, 190.5}, {11, 55.2, 5.2}, {-4, 1, 1}};
  for (int i = 0; i < 120; ++i) nodes.push_back({13, 57, 5});
  const TSendResult r = ComposeOwnLines(*table, nodes, false, *lines);
  EXPECT_EQ(r.Count, 3);
  const TPlotterLine& a = lines->Own[0];
  EXPECT_EQ(+a.Style, 1);
  EXPECT_EQ(+a.Colour, 0xAA);
  EXPECT_EQ(+a.Points[0].Latitude, 55);
  EXPECT_EQ(+a.Points[1].Latitude, 55.1);
  EXPECT_EQ(+a.Points[2].Latitude, 55.2);
  EXPECT_EQ(+a.Points[3].Latitude, 0);
  EXPECT_DOUBLE_EQ(+lines->Own[1].Points[0].Longitude, -170);
  EXPECT_DOUBLE_EQ(+lines->Own[1].Points[1].Longitude, -169.5);
  EXPECT_EQ(+lines->Own[1].Points[5].Latitude, 0);
  EXPECT_EQ(+lines->Own[2].Points[1].Latitude, 0);
  EXPECT_EQ(+lines->PlotterChanged, 1);
  // A line of more than 100 points is cut at 100, and says so.
  (*table)[3].OnPlotter = 1;
  const TSendResult cut = ComposeOwnLines(*table, nodes, false, *lines);
  EXPECT_EQ(cut.PointsCut, 1);
  EXPECT_EQ(+lines->Own[2].Points[99].Latitude, 57);
}

TEST(ChartCentre, CornersToCentre) {
  struct Case {
    double lat1, lon1, lat2, lon2;
    bool valid;
    double lat, lon;
  } cases[] = {
      {55, 4, 56, 6, true, 55.5, 5},
      {89, 4, 90, 6, false, 89.5, 5},
      {0, 0, 0, 0, false, 0, 0},
      {-10, 179, -11, -179, true, -10.5, 180},
      {10, -179.5, 11, 178.5, true, 10.5, 179.5},
      {NAN, 1, 2, 3, false, 0, 0},
  };
  for (const Case& c : cases) {
    livedata::TPlotterDataBlock d{};
    d.ViewLatitude1 = c.lat1, d.ViewLongitude1 = c.lon1, d.ViewLatitude2 = c.lat2, d.ViewLongitude2 = c.lon2;
    double lat, lon;
    EXPECT_EQ(ChartCentre(d, lat, lon), c.valid) << c.lat1 << " " << c.lon1;
    EXPECT_DOUBLE_EQ(lat, c.lat);
    EXPECT_DOUBLE_EQ(lon, c.lon);
  }
}

TEST(Cursor, MillionthsAndThrottle) {
  EXPECT_EQ(ToMillionths(55.123456), int(std::nearbyint(float(55.123456 * 1e6))));
  EXPECT_EQ(ToMillionths(-4.5), -4500000);
  EXPECT_EQ(ToMillionths(NAN), 0);
  TCursorThrottle t;
  EXPECT_TRUE(t.Due(5));
  t.Taken(5);
  EXPECT_FALSE(t.Due(104));
  EXPECT_TRUE(t.Due(105));
  t.Taken(0xFFFFFFF0u);
  EXPECT_FALSE(t.Due(20));  // across the tick counter's wrap
  EXPECT_TRUE(t.Due(0x54));
}

class ExchangeBlocks : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("BENTHORA3D_SHM_NAMESPACE", ("plx" + std::to_string(::getpid())).c_str(), 1);
    peer = std::make_unique<TShipData>();
    ASSERT_TRUE(peer->CreatePlotterMarks());
    ASSERT_TRUE(peer->CreatePlotterLines());
    ASSERT_TRUE(peer->CreatePlotterData());
  }
  void TearDown() override {
    peer.reset();
    testsupport::RemoveShmObjects("plx" + std::to_string(::getpid()));
    ::unsetenv("BENTHORA3D_SHM_NAMESPACE");
  }
  std::unique_ptr<TShipData> peer;
};

TEST_F(ExchangeBlocks, ChangeFlagClearedAndOnlyThenRead) {
  livedata::TPlotterMarksBlock* m = nullptr;
  ASSERT_TRUE(peer->GetPlotterMarks(m));
  m->Marks[3] = plot(55, 5);
  TShipData ours;
  TPlotterSync sync;
  TSyncPlan p;
  ASSERT_TRUE(sync.PlanPlots(ours, false, false, {}, p));
  EXPECT_FALSE(p.Read);  // no flag, no jump: not read
  m->OutsideChanged = 1;
  ASSERT_TRUE(sync.PlanPlots(ours, false, false, {}, p));
  EXPECT_TRUE(p.Read);
  EXPECT_EQ(slots(p.Plots), std::vector<int>{4});
  EXPECT_EQ(+m->OutsideChanged, 0);
  // Our marks go to slots 65.. and set byte 1.
  auto table = std::make_unique<std::array<TMarkRecord, uORV_Classes::kMarkTableSize>>();
  (*table)[1].MLType = 1;
  (*table)[1].Lat = 54;
  (*table)[1].Lon = 4;
  (*table)[1].OnPlotter = 1;
  (*table)[2].MLType = -1;
  EXPECT_TRUE(SendMarks(ours, *table, false).Written);
  EXPECT_EQ(+m->Marks[64].Latitude, 54);
  EXPECT_EQ(+m->PlotterChanged, 1);
  livedata::TPlotterDataBlock* d = nullptr;
  ASSERT_TRUE(peer->GetPlotterData(d));
  d->ViewLatitude1 = 55, d->ViewLatitude2 = 56, d->ViewLongitude1 = 5, d->ViewLongitude2 = 7;
  double lat, lon;
  EXPECT_TRUE(ReadChartCentre(ours, lat, lon));
  EXPECT_DOUBLE_EQ(lat, 55.5);
  EXPECT_DOUBLE_EQ(lon, 6);
}

