#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Common/terrain/BQXFunctions.h"

using namespace BQXFunctions;

namespace {
const TGridArea kSquare{0, 100, 0, 100};

TGrid Depth(std::vector<TDepthPoint> pts, int n, int depthCount, double k = 1.0,
            const TGrid* prev = nullptr, int smooth = 1) {
  int count = static_cast<int>(pts.size()), raw = 0, relief = count - depthCount;
  return GridPoints(prev, n, pts, count, depthCount, smooth, 0, raw, relief, 2000, k, kSquare);
}
double W(double dx, double dy, double c, double k = 1.0) { return 1.0 / (dx * dx + c + k * dy * dy); }
}  // namespace

TEST(Gridding, DepthNodesMatchHandComputedWeights) {
  // A at the south-west node feeds all four nodes; B at the north-east corner only that node.
  const std::vector<TDepthPoint> pts{{0, 0, -10}, {100, 100, -20}};
  TGrid g = Depth(pts, 2, 2);
  EXPECT_DOUBLE_EQ(g.Node(1, 1), -10);
  EXPECT_DOUBLE_EQ(g.Node(2, 1), -10);
  EXPECT_DOUBLE_EQ(g.Node(1, 2), -10);
  EXPECT_NEAR(g.Node(2, 2), -230.0 / 12.0, 1e-12);  // (-10/22000 - 20/2000) / (1/22000 + 1/2000)
  TGrid a = Depth(pts, 2, 2, 0.25);                  // anisotropy weighs dy by k
  EXPECT_NEAR(a.Node(2, 2), -310000.0 / 16500.0, 1e-12);
}

TEST(Gridding, SoundingsTakeTheirNodesFromOtherPoints) {
  // n = 3: nodes at 0, 50, 100. The sounding takes (1..2, 1..2); two relief points feed only
  // the free nodes, with the constant 40 C.
  const std::vector<TDepthPoint> pts{{10, 10, -10}, {90, 90, -50}, {95, 95, -60}};
  TGrid g = Depth(pts, 3, 1);
  EXPECT_DOUBLE_EQ(g.Node(2, 2), -10);
  const double w1 = W(10, 10, 80000), w2 = W(5, 5, 80000);
  EXPECT_NEAR(g.Node(3, 3), (-50 * w1 - 60 * w2) / (w1 + w2), 1e-12);
  const double v1 = W(10, 40, 80000), v2 = W(5, 45, 80000);
  EXPECT_NEAR(g.Node(3, 2), (-50 * v1 - 60 * v2) / (v1 + v2), 1e-12);
  EXPECT_EQ(g.Node(1, 3), 0.0);  // fed by nothing
}

TEST(Gridding, RefinementSpreadsPreviousNodesByTrueDistance) {
  TGrid prev(2, 2);
  prev.Node(1, 1) = -1;
  prev.Node(2, 1) = -2;
  prev.Node(1, 2) = -3;
  prev.Node(2, 2) = -4;
  TGrid g = Depth({}, 3, 0, 1.0, &prev);
  EXPECT_DOUBLE_EQ(g.Node(1, 1), -1);  // only prev (1,1) is within radius 1 of it
  EXPECT_DOUBLE_EQ(g.Node(3, 3), -4);
  EXPECT_DOUBLE_EQ(g.Node(2, 2), -2.5);  // all four at the same distance
  const double near = W(0, 50, 2000), far = W(100, 50, 2000);
  EXPECT_NEAR(g.Node(1, 2), (-1 * near - 3 * near) / (2 * near), 1e-12);
  EXPECT_NEAR(g.Node(2, 1), (-1 * W(50, 0, 2000) - 2 * W(50, 0, 2000)) / (2 * W(50, 0, 2000)), 1e-12);
  (void)far;
}

TEST(Gridding, RoughnessAndHardnessPickTheirValue) {
  // The point with Rough 0 adds nothing to roughness but feeds hardness.
  const std::vector<TRHPoint> pts{{0, 0, 0, 7}, {0, 0, 3, 5}};
  TGrid rough = GridRHPoints(nullptr, 2, pts, 2, 2, 2, 2000, 1, kSquare);
  TGrid hard = GridRHPoints(nullptr, 2, pts, 2, 1, 2, 2000, 1, kSquare);
  EXPECT_DOUBLE_EQ(rough.Node(1, 1), 3);
  EXPECT_DOUBLE_EQ(hard.Node(1, 1), 6);
  // Past the lead count a point feeds only nodes nothing has fed yet.
  const std::vector<TRHPoint> late{{0, 0, 4, 0}, {100, 100, 8, 0}};
  TGrid g = GridRHPoints(nullptr, 2, late, 2, 2, 1, 2000, 1, kSquare);
  EXPECT_DOUBLE_EQ(g.Node(2, 2), 4);  // fed first by the lead point, the late one is shut out
  TGrid all = GridRHPoints(nullptr, 2, late, 2, 2, 2, 2000, 1, kSquare);
  EXPECT_GT(all.Node(2, 2), 4);
}

TEST(Gridding, LandSeaPointsForceTheirNodes) {
  std::vector<TDepthPoint> pts{{0, 0, 50}, {0, 0, 0}, {0, 0, 30}};
  TGrid g = GridLandPoints(nullptr, 2, pts, 3, 2000, 1, kSquare);
  EXPECT_EQ(pts[1].z, -1);  // marked as a sea point in the list
  const double w = W(0, 0, 2000);
  EXPECT_NEAR(g.Node(1, 1), (-1 + w * 30) / (1 + w), 1e-12);  // earlier land discarded
  // Refinement leaves forced sea nodes alone.
  TGrid prev(2, 2);
  for (double& v : prev.Nodes) v = 100;
  std::vector<TDepthPoint> sea{{0, 0, -5}};
  TGrid r = GridLandPoints(&prev, 3, sea, 1, 2000, 1, kSquare);
  EXPECT_EQ(r.Node(1, 1), -1);
  EXPECT_EQ(r.Node(3, 3), 100);
}

TEST(Gridding, PruningOnlySoundingsKeepsEverything) {
  std::vector<TDepthPoint> pts{{10, 10, -1}, {20, 20, -2}};
  int count = 2, raw = 0, relief = 0;
  PrunePoints(pts, count, 2, 30, raw, relief, {0, 2900, 0, 2900});
  EXPECT_EQ(count, 2);
  EXPECT_EQ(pts.size(), 2u);
}

TEST(Gridding, PruningRemovesNearSoundingsRawAndEdgesInOnePass) {
  // Pruning lattice 30 over 2900 m: cell (i, j) = (x / 100 + 1, y / 100 + 1).
  const TGridArea area{0, 2900, 0, 2900};
  std::vector<TDepthPoint> pts{
      {1050, 1050, -1},  // sounding, node (11, 11)
      {1150, 1050, -2},  // raw next to the sounding: removed
      {2050, 2050, -3},  // raw far away: kept, marks its 3 x 3 nodes 2.0
      {1150, 1150, -4},  // relief near the sounding: removed
      {2150, 2150, -5},  // relief next to kept raw data: removed
      {500, 2950, -6},   // relief in the lattice's last row (at its north edge): removed
      {500, 500, -7},    // relief far from everything: kept
      {1, 1, -8},        // past count: left alone, moved down
  };
  int count = 7, raw = 2, relief = 6;
  PrunePoints(pts, count, 1, 30, raw, relief, area);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(raw, 1);
  EXPECT_EQ(relief, 2);
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts[0].z, -1);
  EXPECT_EQ(pts[1].z, -3);
  EXPECT_EQ(pts[2].z, -7);
  EXPECT_EQ(pts[3].z, -8);
  // A second pass removes nothing more.
  PrunePoints(pts, count, 1, 30, raw, relief, area);
  EXPECT_EQ(count, 3);
}

TEST(Gridding, LaddersEndOnSidePlusOne) {
  EXPECT_EQ(DepthLadder(64, 512), (std::vector<int>{64, 66, 129, 257, 513}));
  EXPECT_EQ(RHLadder(512), (std::vector<int>{2, 4, 5, 9, 17, 33, 65, 129, 257, 513}));
  EXPECT_EQ(LandLadder(40, 512), (std::vector<int>{64, 129, 257, 513}));
  EXPECT_EQ(LandLadder(4, 1024).front(), 16);
  EXPECT_EQ(LandLadder(9, 1024).front(), 32);
  EXPECT_EQ(LandLadder(50, 1024).front(), 128);
  EXPECT_EQ(RegridLadder(8), (std::vector<int>{2, 3, 5, 9}));
  EXPECT_EQ(RegridLadder(2), (std::vector<int>{2, 3}));
  for (int side = 4; side <= 4096; side *= 2)
    for (int start = 1; start <= 8192; start *= 2) {
      const std::vector<int> d = DepthLadder(start, side);
      EXPECT_EQ(d.back(), side + 1) << "start " << start << " side " << side;
      for (std::size_t i = 1; i < d.size(); ++i) EXPECT_GT(d[i], d[i - 1]);
      for (int cell : {2, 5, 40, 80}) EXPECT_EQ(LandLadder(cell, side).back(), side + 1);
      EXPECT_EQ(RegridLadder(side).back(), side + 1);
    }
  EXPECT_THROW(DepthLadder(64, 500), std::invalid_argument);
  EXPECT_THROW(RegridLadder(1), std::invalid_argument);
}

TEST(Gridding, DepthStartSizeFollowsSources) {
  EXPECT_EQ(DepthStartSize(true, 4, 0, 8), 32);
  EXPECT_EQ(DepthStartSize(true, 9, 0, 8), 64);
  EXPECT_EQ(DepthStartSize(true, 10, 0, 8), 128);
  EXPECT_EQ(DepthStartSize(false, 40, 99999, 8), 2);
  EXPECT_EQ(DepthStartSize(false, 40, 100000, 8), 8);
}

TEST(Gridding, DepthRunnerRedoesAnEmptyFirstLatticeAtSizeTwo) {
  // Dense relief starts at 64 nodes, but four points leave most of them empty.
  const TGridArea area{0, 6400, 0, 6400};
  std::vector<TDepthPoint> pts{{100, 100, -10}, {6300, 100, -20}, {100, 6300, -30}, {6300, 6300, -40}};
  int count = 4;
  TDepthGridding st;
  st.DepthCount = 4;
  st.DenseRelief = true;
  std::vector<int> seen;
  TGrid g = GridDepth(pts, count, 2, 64, 2000, 1, area, st, [&](int s) { seen.push_back(s); });
  EXPECT_EQ(st.PruneSize, 0);
  EXPECT_EQ(seen, (std::vector<int>{4, 5, 9, 17, 33, 65}));
  EXPECT_EQ(g.Columns, 65);
  for (int i = 1; i <= 65; ++i)
    for (int j = 1; j <= 65; ++j) {
      EXPECT_LE(g.Node(i, j), -10 + 1e-9);
      EXPECT_GE(g.Node(i, j), -40 - 1e-9);
    }
  EXPECT_NEAR(g.Node(1, 1), -10, 0.5);
  EXPECT_NEAR(g.Node(65, 65), -40, 0.5);
}

TEST(Gridding, DepthRunnerReproducesAPlaneFromDenseSoundings) {
  const TGridArea area{0, 512 * 40.0, 0, 512 * 40.0};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 512 * 40.0);
  std::vector<TDepthPoint> pts;
  for (int i = 0; i < 200000; ++i) {
    const double x = u(rng), y = u(rng);
    pts.push_back({float(x), float(y), float(-100 - x / 100 - y / 200)});
  }
  int count = static_cast<int>(pts.size());
  TDepthGridding st;
  st.DepthCount = count;
  TGrid g = GridDepth(pts, count, 2, 512, 2000, 1, area, st);
  ASSERT_EQ(g.Columns, 513);
  double worst = 0;
  for (int i = 3; i <= 511; i += 8)
    for (int j = 3; j <= 511; j += 8) {
      const double x = 40.0 * (i - 1), y = 40.0 * (j - 1);
      worst = std::max(worst, std::fabs(g.Node(i, j) - (-100 - x / 100 - y / 200)));
    }
  EXPECT_LT(worst, 0.5);
}

TEST(Gridding, RegridSquareEndsOnSidePlusOne) {
  std::vector<TDepthPoint> pts{{0, 0, -5}, {320, 320, -5}, {160, 160, -5}};
  TGrid g = RegridDepthSquare(pts, 3, 8, 2000, 1, {0, 320, 0, 320});
  EXPECT_EQ(g.Columns, 9);
  EXPECT_NEAR(g.Node(5, 5), -5, 1e-9);
  std::vector<TRHPoint> rh{{0, 0, 1, 2}, {320, 320, 1, 2}};
  EXPECT_EQ(RegridRHSquare(1, rh, 16, 2000, 2, {0, 320, 0, 320}).Columns, 17);
}

TEST(Gridding, RegridSquaresGiveTheSameLatticeFromALongListOfMostlyFarPoints) {
  // The square (320 m a side) among thousands of far soundings, with points just outside it
  // that the coarse lattices still take, and non-finite coordinates.
  const TGridArea area{1000, 1320, 2000, 2320};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> far(-50000, 50000), near(300, 2900), z(-90, -10);
  std::vector<TDepthPoint> pts;
  std::vector<TRHPoint> rh;
  for (int i = 0; i < 6000; ++i) {
    const bool close = i % 10 == 0;
    const float x = close ? near(rng) : far(rng), y = close ? near(rng) + 1000 : far(rng);
    pts.push_back({x, y, z(rng)});
    rh.push_back({x, y, int(-z(rng)) * (i % 3), int(-z(rng)) * (i % 2)});
  }
  pts.push_back({NAN, 2100, -5});
  pts.push_back({1100, INFINITY, -5});
  for (const int side : {2, 8, 32}) {
    SCOPED_TRACE(side);
    // The ladder as the regrid ran it before: every pass over the whole list.
    const std::vector<int> sizes = RegridLadder(side);
    TGrid want, wantHard;
    int count = int(pts.size()), raw = 0, relief = 0;
    std::vector<TDepthPoint> all = pts;
    for (size_t s = 0; s < sizes.size(); ++s) {
      want = GridPoints(s ? &want : nullptr, sizes[s], all, count, count, 1, 0, raw, relief, 2000, 1.0, area);
      wantHard = GridRHPoints(s ? &wantHard : nullptr, sizes[s], rh, int(rh.size()), 1, int(rh.size()), 2000, 1.0, area);
    }
    std::vector<TDepthPoint> list = pts;
    const TGrid got = RegridDepthSquare(list, int(list.size()), side, 2000, 1, area);
    const TGrid gotHard = RegridRHSquare(1, rh, side, 2000, int(rh.size()), area);
    ASSERT_EQ(got.Nodes.size(), want.Nodes.size());
    ASSERT_EQ(gotHard.Nodes.size(), wantHard.Nodes.size());
    for (size_t i = 0; i < want.Nodes.size(); ++i) {
      ASSERT_EQ(got.Nodes[i], want.Nodes[i]) << i;  // bit for bit, not nearly
      ASSERT_EQ(gotHard.Nodes[i], wantHard.Nodes[i]) << i;
    }
    EXPECT_EQ(list.size(), pts.size()) << "the caller's list is left as it was";
  }
}

TEST(Gridding, BadAreaIsRefused) {
  std::vector<TDepthPoint> pts{{0, 0, -1}};
  int count = 1, raw = 0, relief = 0;
  EXPECT_THROW(GridPoints(nullptr, 2, pts, count, 1, 1, 0, raw, relief, 2000, 1, {5, 5, 0, 1}),
               std::invalid_argument);
  // Points far outside or not finite are passed over, never indexed.
  std::vector<TDepthPoint> odd{{1e30f, -1e30f, -1}, {NAN, 0, -1}, {50, 50, -3}};
  count = 3;
  TGrid g = GridPoints(nullptr, 2, odd, count, 3, 1, 0, raw, relief, 2000, 1, kSquare);
  EXPECT_DOUBLE_EQ(g.Node(1, 1), -3);
}
