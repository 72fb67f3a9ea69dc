#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Common/terrain/Contour.h"

namespace {
std::vector<int16_t> Grid(int size, const std::function<double(int, int)>& h) {
  std::vector<int16_t> g(static_cast<std::size_t>(size) * size);
  for (int x = 0; x < size; ++x)
    for (int y = 0; y < size; ++y) g[x * size + y] = static_cast<int16_t>(std::nearbyint(h(x, y)));
  return g;
}
bool Same(const TContourPoint& a, const TContourPoint& b) { return a.X == b.X && a.Y == b.Y; }
}  // namespace

TEST(Contour, ConeGivesClosedCirclesOfTheRightRadius) {
  // Depth -600 at grid (32, 32), rising 20 units a cell: level -600 + 100k is a circle of
  // radius 5k around lattice position (33, 33).
  const int size = 66;
  auto g = Grid(size, [](int x, int y) { return -600 + 20 * std::hypot(x - 32, y - 32); });
  TContourLines lines;
  lines.Interval = 100;
  lines.Trace(g.data(), size, true, 1, 40, 0, -600);
  EXPECT_EQ(lines.TraceState, 2);
  EXPECT_EQ(lines.Size, size);
  ASSERT_EQ(lines.Lines.size(), 6u);  // -500 .. 0; -600 touches only the tip, which counts above
  for (std::size_t i = 0; i < lines.Lines.size(); ++i) {
    const TContour& c = lines.Lines[i];
    EXPECT_EQ(c.Level, -500 + 100 * static_cast<int>(i));
    EXPECT_EQ(c.Count, static_cast<int>(c.Points.size()));
    ASSERT_GT(c.Count, 8);
    EXPECT_TRUE(Same(c.Points.front(), c.Points.back())) << "closed line ends where it began";
    const double radius = 5.0 * (i + 1);
    for (const TContourPoint& p : c.Points)
      EXPECT_NEAR(std::hypot(p.X - 33, p.Y - 33), radius, 0.1);
  }
}

TEST(Contour, SaddleJoinsTheCornersAboveTheLevel) {
  // Four quadrants, + - / - +, meeting in one saddle cell: lattice cell (2, 2) with
  // A = +, B = -, C = +, D = -. The lines cut off the corners below the level, B and D.
  auto g = Grid(4, [](int x, int y) { return ((x <= 1) == (y <= 1)) ? 10.0 : -10.0; });
  TContourLines lines;
  lines.Trace(g.data(), 4, true, 1, 40, 0, 0);
  ASSERT_EQ(lines.Lines.size(), 2u);
  auto has = [](const TContour& c, float x, float y) {
    for (const auto& p : c.Points)
      if (std::fabs(p.X - x) < 1e-4 && std::fabs(p.Y - y) < 1e-4) return true;
    return false;
  };
  const TContour& first = lines.Lines[0];
  const TContour& second = lines.Lines[1];
  // First line: saddle edges 4 (A-B) and 1 (B-C), around corner B.
  EXPECT_TRUE(has(first, 2.0f, 2.5f));
  EXPECT_TRUE(has(first, 2.5f, 3.0f));
  // Second line: saddle edges 2 (D-C) and 3 (A-D), around corner D.
  EXPECT_TRUE(has(second, 3.0f, 2.5f));
  EXPECT_TRUE(has(second, 2.5f, 2.0f));
  // Both are open, from border to border, and each crossing is walked once: four arms.
  for (const TContour& c : lines.Lines) {
    EXPECT_FALSE(Same(c.Points.front(), c.Points.back()));
    EXPECT_EQ(c.Count, 4);
  }
}

TEST(Contour, OpenLineIsStoredBorderToBorderInOnePiece) {
  // A sloping plane: level 0 crosses every row once.
  const int size = 40;
  auto g = Grid(size, [](int x, int y) { return 10.0 * (x - 19.5) + 3.0 * (y - 20); });
  TContourLines lines;
  lines.Trace(g.data(), size, false, 1, 40, 0, -200);
  std::size_t atZero = 0;
  for (const TContour& c : lines.Lines) {
    if (c.Level != 0) continue;
    ++atZero;
    // Ends on the outermost crossed edges of the lattice.
    const auto& a = c.Points.front();
    const auto& b = c.Points.back();
    EXPECT_TRUE(std::min(a.Y, b.Y) == 1.0f && std::max(a.Y, b.Y) == float(size));
    EXPECT_GE(c.Count, size);
  }
  EXPECT_EQ(atZero, 1u);
}

TEST(Contour, LongLineIsNotCut) {
  // A meandering level-0 line far longer than size x size / 256 points.
  const int size = 64;
  auto g = Grid(size, [](int x, int y) { return 100.0 * (x - 32 - 12 * std::sin(y * 0.7)); });
  TContourLines lines;
  lines.Trace(g.data(), size, true, 1, 40, 0, 0);
  ASSERT_EQ(lines.Lines.size(), 1u);
  EXPECT_GT(lines.Lines[0].Count, size * size / 256 * 4);
}

TEST(Contour, HeightOnTheLevelCountsAsAbove) {
  // Along x the heights are -10, 0, 10: the level-0 crossing lies on the edge from -10 to 0,
  // right at the 0 node (lattice X = 2), never between 0 and 10.
  auto g = Grid(3, [](int x, int) { return 10.0 * (x - 1); });
  TContourLines lines;
  lines.Trace(g.data(), 3, true, 1, 40, 0, 0);
  ASSERT_EQ(lines.Lines.size(), 1u);
  for (const TContourPoint& p : lines.Lines[0].Points) EXPECT_NEAR(p.X, 2.0f, 1e-6);
}

TEST(Contour, LevelsAndSteps) {
  const int size = 20;
  auto slope = Grid(size, [](int x, int) { return -3000 + 3500.0 * x / (size - 1); });
  // Interval 0 means 100 m: with depth scale 10 the levels are 1000 units apart.
  TContourLines lines;
  lines.Interval = 0;
  lines.Trace(slope.data(), size, true, 10, 40, 0, -3000);
  std::vector<int> levels;
  for (const auto& c : lines.Lines) levels.push_back(c.Level);
  EXPECT_EQ(levels, (std::vector<int>{-2000, -1000, 0}));
  // Without fixed steps: from -10 x scale in steps of 10 x scale, never above 0.
  lines.Trace(slope.data(), size, false, 10, 40, 500, -3000);
  EXPECT_EQ(lines.Lines.back().Level, 0);
  // A level above 0 is traced only as the first one.
  auto hill = Grid(size, [](int x, int) { return 50.0 + 20 * x; });
  lines.Trace(hill.data(), size, true, 1, 40, 500, 100);
  ASSERT_FALSE(lines.Lines.empty());
  for (const auto& c : lines.Lines) EXPECT_EQ(c.Level, 100);
  // A closing program stops after the first level.
  std::atomic<bool> closing{true};
  lines.Trace(slope.data(), size, true, 10, 40, 0, -3000, &closing);
  for (const auto& c : lines.Lines) EXPECT_EQ(c.Level, -3000);
  EXPECT_THROW(lines.Trace(slope.data(), size, true, 0, 40, 0, -3000), std::invalid_argument);
}
