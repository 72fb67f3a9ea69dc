// The terrain-matching estimate of the net's position, on small synthetic grids.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "plotter/vessel/TerrainMatching.h"

using namespace net;

namespace {
constexpr double kPi = 3.14159265358979323846;

// A grid whose heights come from a function of the Mercator position (metres, stored x10).
struct Grid {
  std::vector<int16_t> h;
  TGridView view;
  template <class F>
  Grid(int size, double cell, double ox, double oy, F f) : h(size_t(size) * size) {
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j) h[size_t(i) * size + j] = int16_t(std::lround(f(ox + i * cell, oy + j * cell) * 10));
    view = {h.data(), size, cell, ox, oy, 10, true};
  }
};

// Rolling sea bed around 150..230 m with no two places alike nearby.
double Bed(double x, double y) {
  return -(190 + 18 * std::sin(x / 170.0) + 14 * std::cos(y / 130.0) + 6 * std::sin((x + y) / 60.0) + 0.01 * x);
}
}  // namespace

TEST(TerrainMatchingCandidates, KeptInScoreOrderAtMostTwentyFive) {
  TCandidateList list;
  EXPECT_EQ(list.WorstScore(), 10000);
  EXPECT_EQ(list.BestScore(), 10000);
  for (int i = 0; i < 30; ++i) list.Add(i, 0, 0, float((i * 7) % 11));
  ASSERT_EQ(list.Count(), 25);
  for (int i = 1; i < 25; ++i) EXPECT_LE(list.Entry(i - 1).Score, list.Entry(i).Score);
  // equal scores keep their arrival order
  EXPECT_EQ(list.Entry(0).X, 0);
  EXPECT_EQ(list.Entry(1).X, 11);
  EXPECT_EQ(list.Entry(2).X, 22);
  list.Add(99, 0, 0, -1);
  EXPECT_EQ(list.Entry(0).X, 99);
  EXPECT_EQ(list.Count(), 25);
}

TEST(TerrainMatchingCandidates, WeightedPositionAroundTheReferenceThatFitsTheDistance) {
  TCandidateList list;
  list.Add(10, 10, 400, 1);   // best, but 150 m off the expected distance
  list.Add(50, 50, 250, 2);   // fits: becomes the reference
  list.Add(51, 52, 255, 2);   // near the reference, close score: weighted in
  list.Add(90, 90, 250, 3);   // too far from the reference in both directions
  double x = 0, y = 0;
  float best = 0;
  list.WeightedPosition(250, x, y, best);
  EXPECT_EQ(best, 1);
  EXPECT_NEAR(x, 50.5, 1e-9);
  EXPECT_NEAR(y, 51, 1e-9);
  // an entry far worse than the best ends the search for a reference
  TCandidateList b;
  b.Add(10, 10, 400, 1);
  b.Add(70, 70, 900, 6);
  b.Add(50, 50, 250, 7);
  b.WeightedPosition(250, x, y, best);
  EXPECT_NEAR(x, 10, 1e-9);
}

TEST(TerrainMatchingTurning, RingMustBeFullAndHeadingsCompareAcrossNorth) {
  TTerrainMatching m;
  for (int i = 0; i < 59; ++i) m.AddHeadingSample(i * 5);
  EXPECT_EQ(m.Turning(), 0) << "ring not full";
  struct Row { int reference, now, want; };
  for (const Row& r : {Row{100, 111, 2}, Row{100, 89, 1}, Row{100, 110, 0}, Row{100, 90, 0},
                       Row{1, 359, 0}, Row{359, 1, 0}, Row{355, 10, 2}, Row{10, 355, 1}}) {
    SCOPED_TRACE(r.reference * 1000 + r.now);
    m.ResetHeadingSamples(r.reference);
    m.AddHeadingSample(r.now);
    EXPECT_EQ(m.Turning(), r.want);
  }
}

TEST(TerrainMatchingSector, EighteenDegreesEitherSideAndSixtyWhileTurning) {
  TTerrainMatching m;
  m.SetSearch(1000, 1000, kPi / 2, 100, 300);  // heading north: the net lies south
  auto in = [&](double offDeg, double r) {
    const double a = -kPi / 2 + offDeg * kPi / 180;
    double g, l;
    return m.InSearchSector(1000 + std::cos(a) * r, 1000 + std::sin(a) * r, g, l);
  };
  EXPECT_TRUE(in(0, 200));
  EXPECT_TRUE(in(17.9, 200));
  EXPECT_FALSE(in(18.1, 200));
  EXPECT_FALSE(in(-18.1, 200));
  EXPECT_FALSE(in(0, 99));
  EXPECT_FALSE(in(0, 301));
  EXPECT_FALSE(in(59, 200));
  m.ResetHeadingSamples(100);
  m.AddHeadingSample(89);
  ASSERT_EQ(m.Turning(), 1);
  EXPECT_TRUE(in(59, 200));
  EXPECT_TRUE(in(-59, 200));
  EXPECT_FALSE(in(61, 200));
}

TEST(TerrainMatchingScore, GateAtFiveMetresAndHistoryAddsItsDifferences) {
  Grid g(64, 10, 0, 0, [](double x, double) { return -100 - x / 10; });  // 1 m deeper per cell east
  TTerrainMatching m;
  EXPECT_EQ(m.ScoreCell(g.view, 20, 20, -120, 10000), 0.001f);  // a perfect match still counts
  EXPECT_NEAR(m.ScoreCell(g.view, 20, 20, -124.9, 10000), 4.9, 1e-4);
  EXPECT_EQ(m.ScoreCell(g.view, 20, 20, -125, 10000), 0);
  EXPECT_EQ(m.ScoreCell(g.view, 20, 20, -115, 10000), 0);
  // history: the first sample is always taken, the next only after more than a cell of travel
  m.AddHistorySample(10, 0, -118);  // towing east; taken two cells back
  EXPECT_EQ(m.HistoryCount(), 1);
  m.SetTravelled(10);
  m.AddHistorySample(10, 0, -119);
  EXPECT_EQ(m.HistoryCount(), 1);
  m.SetTravelled(10.5f);
  m.AddHistorySample(10, 0, -119);
  EXPECT_EQ(m.HistoryCount(), 2);
}

TEST(TerrainMatchingEstimate, WorkedExampleOfTheSearchBand) {
  Grid g(256, 10, 0, 0, [](double, double) { return -500; });  // nothing matches a 100 m net
  struct Row { double H, D; int W; float nearD, farD, expected; };
  // D = 100, W = 300, S = 20: near 237.8, far 356.6; the net expected at their mean with a
  // height reading, at far - m without one. A wire below the depth is raised to it.
  for (const Row& r : {Row{5, 100, 300, 237.8f, 356.6f, 297.2f}, Row{0, 100, 300, 237.8f, 356.6f, 297.2f},
                       Row{5, 100, 50, 20.0f, 192.9f, 106.4f}}) {
    TTerrainMatching m;
    TTerrainMatching::TOutput out;
    ASSERT_TRUE(m.EstimateNetPosition(g.view, {r.D, r.H, r.W, 20, 1, 1280, 1280, 0}, out));
    float n, f;
    int t;
    m.GetNetSearchArea(n, f, t);
    EXPECT_NEAR(n, r.nearD, 0.1);
    EXPECT_NEAR(f, r.farD, 0.1);
    EXPECT_EQ(out.Code, 1);
    EXPECT_NEAR(out.X, 1280, 1e-6);
    const double e = r.H > 0 ? r.expected : (r.W == 300 ? 356.6 - 59.4 : 0);
    if (e > 0) {
      EXPECT_NEAR(1280 - out.Y, e, 0.1);
    }
  }
}

TEST(TerrainMatchingEstimate, AStraightTowConvergesOnTheTrueNet) {
  const double cell = 10, ox = 500000, oy = 7000000;
  Grid g(512, cell, ox, oy, [&](double x, double y) { return Bed(x - ox, y - oy); });
  TTerrainMatching m;
  m.ResetNetMatch();
  const double behind = 250, H = 4;
  double boatY = oy + 700;
  const double boatX = ox + 2560;
  TTerrainMatching::TOutput out;
  int matched = 0;
  double err = 1e9;
  for (int frame = 0; frame < 600; ++frame) {
    boatY += 3;  // 3 m a frame, due north
    const double netY = boatY - behind;
    const double D = -Bed(boatX - ox, netY - oy) - H;
    // wire for 250 m astern: 0.98 sqrt(W² - D²) + 20 = 250
    const int W = int(std::lround(std::sqrt(std::pow(230 / 0.98, 2) + D * D)));
    ASSERT_TRUE(m.EstimateNetPosition(g.view, {D, H, W, 20, 1, boatX, boatY, 0}, out)) << frame;
    if (frame > 400) {
      err = std::hypot(out.X - boatX, out.Y - netY);
      EXPECT_LT(err, 3 * cell) << frame;
      matched += out.Code >= 3;
    }
  }
  EXPECT_GT(matched, 150);
  EXPECT_EQ(m.HistoryCount(), 16);
}

TEST(TerrainMatchingEstimate, ElevenShortStepMissesStartAFullSearch) {
  const double cell = 10;
  Grid g(512, cell, 0, 0, [](double x, double y) { return Bed(x, y); });
  TTerrainMatching m;
  TTerrainMatching::TOutput out;
  const double bx = 2560, by0 = 2000;
  // first call: the search places the net
  ASSERT_TRUE(m.EstimateNetPosition(g.view, {150, 4, 300, 20, 1, bx, by0, 0}, out));
  ASSERT_TRUE(m.HasEstimate());
  // a net "depth" that fits nowhere: every short step misses, the search scores nothing
  double by = by0;
  for (int i = 1; i <= 10; ++i) {
    by += 1;
    ASSERT_TRUE(m.EstimateNetPosition(g.view, {600, 4, 300, 20, 1, bx, by, 0}, out));
    EXPECT_EQ(out.Code, 4);
    EXPECT_EQ(m.Misses(), i);
    EXPECT_EQ(m.Candidates().Count(), 0);
  }
  by += 1;
  ASSERT_TRUE(m.EstimateNetPosition(g.view, {600, 4, 300, 20, 1, bx, by, 0}, out));
  EXPECT_EQ(m.Misses(), 11);
  EXPECT_EQ(out.Code, 2) << "the search found nothing: dead reckoning";
}

TEST(TerrainMatchingEstimate, DeadReckoningOutOfTheSectorGivesTheExpectedPosition) {
  const double cell = 10;
  Grid g(512, cell, 0, 0, [](double x, double y) { return Bed(x, y); });
  TTerrainMatching m;
  TTerrainMatching::TOutput out;
  ASSERT_TRUE(m.EstimateNetPosition(g.view, {150, 4, 300, 20, 1, 2560, 2560, 0}, out));
  ASSERT_TRUE(m.HasEstimate());
  // the net height jumps by more than 30 m: dead reckoning; the boat has turned east, so the
  // old net lies outside the new sector
  ASSERT_TRUE(m.EstimateNetPosition(g.view, {150, 40, 300, 20, 1, 2561, 2560, 90}, out));
  EXPECT_EQ(out.Code, 1);
  EXPECT_EQ(out.Score, 1000);
  EXPECT_FALSE(m.HasEstimate());
  EXPECT_GT(2561 - out.X, 100) << "the expected point lies west, astern";
}

TEST(TerrainMatchingEstimate, FailuresGiveCodeTwoAndLeaveThePosition) {
  const double cell = 10;
  Grid g(128, cell, 0, 0, [](double x, double y) { return Bed(x, y); });
  TTerrainMatching m;
  TTerrainMatching::TOutput out;
  out.X = 7, out.Y = 8;
  // the box astern of a boat at the grid's south edge lies off the grid
  EXPECT_FALSE(m.EstimateNetPosition(g.view, {150, 4, 300, 20, 1, 640, 50, 0}, out));
  EXPECT_EQ(out.Code, 2);
  EXPECT_EQ(out.X, 7);
  TGridView notReady = g.view;
  notReady.Ready = false;
  out.Code = 0;
  EXPECT_FALSE(m.EstimateNetPosition(notReady, {150, 4, 300, 20, 1, 640, 640, 0}, out));
  EXPECT_EQ(out.Code, 2);
  EXPECT_EQ(out.Y, 8);
}

// The fast row-by-row search against the plain cell-by-cell one on random beds and tows: the same
// candidates (scores, cells, distances, order), estimates, codes and coverage, frame by frame.
// Flat and terraced beds make many exact ties (order matters); a turn widens the sector; a
// restart that moves a tow with a full history near the grid's edge makes walks leave the grid.
TEST(TerrainMatchingSearch, RowPassGivesExactlyTheCellByCellResults) {
  struct Row {
    unsigned seed;
    double cell;
    double relief;   // metres of the bed's waves (0: flat)
    double step;     // metres of the bed's terraces (0: none)
    int turning;     // 0, or 1/2: the heading ring says turning one way or the other
    double heading;  // of the tow, degrees
    double wire;     // wire out in net depths
    bool nearEdge;   // half way, the search area's far edge moved close to the grid's edge
  };
  const Row rows[] = {
      {1, 10, 25, 0, 0, 0, 3, false},    {2, 5, 25, 0, 0, 37, 2.5, false}, {3, 10, 0, 0, 0, 90, 4, true},
      {4, 4, 6, 1, 0, 200, 2, false},    {5, 10, 20, 0, 1, 0, 3, false},   {6, 6, 3, 0.5, 2, 315, 3.5, false},
      {7, 10, 25, 0, 0, 0, 3, true},     {8, 5, 0, 0, 0, 180, 4, true},    {9, 8, 15, 2, 1, 123, 2.5, true},
      {10, 3, 10, 0, 0, 270, 1.6, true}, {11, 10, 12, 0, 0, 10, 6, false},
  };
  constexpr int kSize = 320;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.seed);
    std::mt19937 rng(r.seed);
    std::uniform_real_distribution<double> u(0, 1);
    double amp[3], len[3], ph[3];
    for (int k = 0; k < 3; ++k) amp[k] = r.relief * u(rng) / 2, len[k] = 40 + 300 * u(rng), ph[k] = 7 * u(rng);
    const double base = 80 + 80 * u(rng);
    auto bed = [&](double x, double y) {
      double z = base + amp[0] * std::sin(x / len[0] + ph[0]) + amp[1] * std::cos(y / len[1] + ph[1]) +
                 amp[2] * std::sin((x + y) / len[2] + ph[2]);
      if (r.step > 0) z = r.step * std::round(z / r.step);
      return -z;
    };
    Grid g(kSize, r.cell, 0, 0, bed);
    const double a = (90 - r.heading) * kPi / 180, ca = std::cos(a), sa = std::sin(a);
    const double H = 3, D = base - H;
    const int W = int(D * r.wire);
    // The boat placed so that the search area lies about the grid's middle; on a tow near the
    // edge, once the history is full, a restart (it keeps the history) with the boat moved so
    // that the area's far edge lies a few cells inside the grid: the walks of the cells near
    // that edge leave it.
    TTerrainMatching probe;
    TTerrainMatching::TOutput o;
    const double mid = kSize * r.cell / 2;
    probe.EstimateNetPosition(g.view, {D, H, W, 20, 1, mid, mid, r.heading}, o);
    float nearD, farD;
    int t;
    probe.GetNetSearchArea(nearD, farD, t);
    double bx = mid + ca * farD / 2, by = mid + sa * farD / 2;
    TTerrainMatching fast, plain;
    plain.SetCellByCellSearch(true);
    int searched = 0;
    for (int frame = 0; frame < 40; ++frame) {
      SCOPED_TRACE(frame);
      bool restart = frame % 9 == 8;  // keeps the history
      if (r.nearEdge && frame == 20) {
        const double ahead = farD - mid / std::max(std::fabs(ca), std::fabs(sa)) + 3 * r.cell;
        bx = mid + ca * ahead, by = mid + sa * ahead;
        restart = true;
      }
      bx += ca * r.cell * (0.6 + u(rng)), by += sa * r.cell * (0.6 + u(rng));
      const TTerrainMatching::TInput in{D + 2 * (u(rng) - 0.5), H, W, 20, 1, bx, by, r.heading};
      for (TTerrainMatching* m : {&fast, &plain}) {
        if (restart) m->ResetNetMatch();
        if (r.turning) {
          m->ResetHeadingSamples(100);
          m->AddHeadingSample(r.turning == 1 ? 89 : 111);
        }
      }
      TTerrainMatching::TOutput of, op;
      ASSERT_EQ(fast.EstimateNetPosition(g.view, in, of), plain.EstimateNetPosition(g.view, in, op));
      ASSERT_EQ(of.Code, op.Code);
      ASSERT_EQ(of.X, op.X);
      ASSERT_EQ(of.Y, op.Y);
      ASSERT_EQ(of.Score, op.Score);
      ASSERT_EQ(of.Coverage, op.Coverage);
      ASSERT_EQ(fast.HistoryCount(), plain.HistoryCount());
      const TCandidateList &cf = fast.Candidates(), &cp = plain.Candidates();
      ASSERT_EQ(cf.Count(), cp.Count());
      for (int k = 0; k < cf.Count(); ++k) {
        ASSERT_EQ(cf.Entry(k).Score, cp.Entry(k).Score) << k;
        ASSERT_EQ(cf.Entry(k).X, cp.Entry(k).X) << k;
        ASSERT_EQ(cf.Entry(k).Y, cp.Entry(k).Y) << k;
        ASSERT_EQ(cf.Entry(k).Distance, cp.Entry(k).Distance) << k;
      }
      searched += cf.Count() > 0;
    }
    EXPECT_GT(searched, 10) << "the tow must search and score, not only step along";
  }
}
