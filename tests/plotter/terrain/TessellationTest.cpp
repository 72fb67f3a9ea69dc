// The ROAM patch without a display: error trees, thresholds, tessellation, strips, contours.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "bench/roam/SyntheticSeaBed.h"
#include "plotter/terrain/GLROAMPatch.h"

namespace {

// A tile of (s + 1)^2 samples from a height function, with its patch.
struct Patch {
  std::unique_ptr<THeightData> tile;
  std::unique_ptr<TGLROAMPatch> patch;
  Patch(int s, const std::function<int(int, int)>& h, int precision = 100, int ox = 0, int oy = 0) {
    tile = std::make_unique<THeightData>(nullptr, ox, oy, s + 1, THeightDataType::hdtSmallInt);
    for (int y = 0; y <= s; ++y)
      for (int x = 0; x <= s; ++x) tile->SmallIntRaster()[y][x] = int16_t(h(ox + x, oy + y));
    patch = std::make_unique<TGLROAMPatch>();
    patch->AttachTile(tile.get());
    patch->ComputeErrorTrees(precision);
  }
  TGLROAMPatch* operator->() { return patch.get(); }
};

int flat(int, int) { return 0; }

class TessellationTest : public ::testing::Test {
protected:
  void SetUp() override {
    TGLROAMPatch::SetTrianglePoolCapacity(65536);
    TGLROAMPatch::SetWaterLevel(0);
  }
};

TEST_F(TessellationTest, MaxDepthAndRootWeightingFollowThePatchSize) {
  const struct { int s, m, k; } cases[] = {{8, 64, -6}, {16, 256, -5}, {32, 1024, -4}, {64, 4096, -3}};
  for (const auto& c : cases) {
    Patch p(c.s, flat);
    EXPECT_EQ(p->MaxDepth(), c.m) << c.s;
    EXPECT_EQ(p->RootWeightingCounter(), c.k) << c.s;
  }
}

TEST_F(TessellationTest, ErrorTreesOfASingleBumpAsComputedByHand) {
  // One sample at the centre of an 8 patch raised by 1: the roots' hypotenuse midpoint misses it
  // by 256 (z x 256); every triangle with the bump as a corner misses its midpoint by 128.
  Patch p(8, [](int x, int y) { return x == 4 && y == 4 ? 1 : 0; }, 1);
  // Root: 256 >> 3 (k = -6); level 1: 128 >> 3 (k = -7); level 2: 128 >> 4 (k = -8).
  for (const auto* e : {&p->TLErrors(), &p->BRErrors()}) {
    ASSERT_GT(e->size(), 8u);
    EXPECT_EQ((*e)[1], 32u);
    EXPECT_EQ((*e)[2], 16u);
    EXPECT_EQ((*e)[3], 16u);
    for (int n = 4; n < 8; ++n) EXPECT_EQ((*e)[n], 8u) << n;
  }
  // Precision 2 halves the raw errors.
  Patch q(8, [](int x, int y) { return x == 4 && y == 4 ? 1 : 0; }, 2);
  EXPECT_EQ(q->TLErrors()[1], 16u);
  // A flat patch keeps only the root entry.
  Patch f(8, flat);
  EXPECT_EQ(f->TLErrors().size(), 2u);
  EXPECT_EQ(f->TLErrors()[1], 0u);
}

TEST_F(TessellationTest, CornerThresholds) {
  Patch p(32, flat);
  p->Near = true;
  EXPECT_EQ(p->CornerThreshold(0, 0), 16);  // v = 204.8
  EXPECT_EQ(p->CornerThreshold(32, 32), 16);
  p->Near = false;
  p->ObserverPosition = {3.4f, 4.2f, 0};
  // v = 3^2 + 4^2 = 25: 5 + 0.25
  EXPECT_EQ(p->CornerThreshold(0, 0), 5);
  p->ObserverPosition = {0, 0, 160};  // height adds (160 / 16)^2 = 100: 10 + 1
  EXPECT_EQ(p->CornerThreshold(0, 0), 11);
}

TEST_F(TessellationTest, GridStripsOfAnEightPatch) {
  Patch p(8, [](int x, int y) { return -(x * 3 + y); });
  TROAMBuffers b;
  p->EmitGridStrips(b);
  EXPECT_EQ(b.Vertices.size(), 81u);
  EXPECT_EQ(b.Indices.size(), 158u);
  EXPECT_EQ(int(b.Indices.size()) - 2 * 8, 142);
  for (uint32_t i : b.Indices) EXPECT_LT(i, 81u);
  EXPECT_EQ(b.Vertices[10].z, float(-(1 * 3 + 1)));
}

int triangles(TGLROAMPatch* p) {
  TROAMBuffers b;
  p->EmitRoamMesh(b);
  return int(b.Indices.size() / 3);
}

TEST_F(TessellationTest, FlatFarPatchStaysTwoTriangles) {
  Patch p(16, flat);
  p->ResetTriangleRoots();
  p->ObserverPosition = {0, 0, 10};
  p->BuildTessellation();
  EXPECT_EQ(triangles(p.patch.get()), 2);
}

TEST_F(TessellationTest, NearPatchIsSplitFullyAlongEveryEdgeAndBudgetHolds) {
  TSyntheticSeaBed bed(64);
  for (int s : {8, 16, 32}) {
    Patch p(s, [&](int x, int y) { return bed.At(x, y); });
    p->Near = true;
    p->ResetTriangleRoots();
    p->BuildTessellation();
    TROAMBuffers b;
    p->EmitRoamMesh(b);
    const std::size_t tris = b.Indices.size() / 3;
    EXPECT_LE(tris, std::size_t(2 * s * s)) << s;
    EXPECT_LE(b.Indices.size(), b.Indices.capacity());
    EXPECT_GE(b.Indices.capacity(), std::size_t(6 * s * s + 15000));
    std::set<std::pair<int, int>> edge;
    for (const auto& v : b.Vertices)
      if (v.x == 0 || v.y == 0 || v.x == s || v.y == s) edge.insert({int(v.x), int(v.y)});
    EXPECT_EQ(edge.size(), std::size_t(4 * s)) << s;  // every sample of the rim
  }
}

TEST_F(TessellationTest, FullRefinementGivesTwoTrianglesPerCellEvenFromATinyPool) {
  TGLROAMPatch::SetTrianglePoolCapacity(2);
  // A rough patch and an observer on top of it: every error exceeds every threshold.
  Patch p(16, [](int x, int y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return int((h ^ (h >> 16)) % 3000) - 4000;
  }, 1);
  p->ResetTriangleRoots();
  p->ObserverPosition = {8, 8, 0};
  p->BuildTessellation();
  EXPECT_EQ(triangles(p.patch.get()), 2 * 16 * 16);
  EXPECT_GT(TGLROAMPatch::TrianglePoolCapacity(), 2);
}

TEST_F(TessellationTest, DetailFallsWithDistance) {
  TSyntheticSeaBed bed(64);
  Patch p(32, [&](int x, int y) { return bed.At(x, y); });
  p->ResetTriangleRoots();
  p->ObserverPosition = {16, 16, 0};
  p->BuildTessellation();
  const int close = triangles(p.patch.get());
  p->ResetTriangleRoots();
  p->ObserverPosition = {16, 16, 4000};
  p->BuildTessellation();
  const int far = triangles(p.patch.get());
  EXPECT_GT(close, far);
  EXPECT_GE(far, 2);
}

// Vertices of a patch's mesh on each of its rims, in absolute sample coordinates.
std::map<char, std::set<std::pair<int, int>>> rims(TGLROAMPatch* p, int s, int ox, int oy) {
  TROAMBuffers b;
  p->EmitRoamMesh(b);
  std::map<char, std::set<std::pair<int, int>>> r;
  for (const auto& v : b.Vertices) {
    const std::pair<int, int> a{int(v.x) + ox, int(v.y) + oy};
    if (v.x == 0) r['W'].insert(a);
    if (v.x == s) r['E'].insert(a);
    if (v.y == 0) r['N'].insert(a);
    if (v.y == s) r['S'].insert(a);
  }
  return r;
}

// A 3 x 3 grid of patches over the synthetic sea bed, linked as the renderer links them; the
// centre one near or far. Shared rims must carry the same vertices from both sides.
void checkNoCracks(bool centreNear, TVector3f observer) {
  const int s = 16, n = 3;
  TSyntheticSeaBed bed(n * s + 1);
  std::vector<std::unique_ptr<Patch>> ps;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      ps.push_back(std::make_unique<Patch>(s, [&](int x, int y) { return bed.At(x, y); }, 20, i * s, j * s));
  auto at = [&](int i, int j) { return ps[std::size_t(j * n + i)]->patch.get(); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      TGLROAMPatch* p = at(i, j);
      p->Near = centreNear && i == 1 && j == 1;
      if (!p->Near) p->ResetTriangleRoots();
      p->ObserverPosition = observer - TVector3f(float(i * s), float(j * s), 0);
      if (i > 0) TGLROAMPatch::LinkWestNeighbour(p, at(i - 1, j));
      if (j > 0) TGLROAMPatch::LinkNorthNeighbour(p, at(i, j - 1));
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (!at(i, j)->Near) at(i, j)->BuildTessellation();
  if (centreNear) {
    at(1, 1)->ResetTriangleRoots();
    at(1, 1)->BuildTessellation();
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      auto r = rims(at(i, j), s, i * s, j * s);
      if (i + 1 < n) {
        EXPECT_EQ(r['E'], rims(at(i + 1, j), s, (i + 1) * s, j * s)['W']) << i << "," << j << " east";
      }
      if (j + 1 < n) {
        EXPECT_EQ(r['S'], rims(at(i, j + 1), s, i * s, (j + 1) * s)['N']) << i << "," << j << " south";
      }
    }
}

TEST_F(TessellationTest, NoCracksAlongSharedEdgesOfFarPatches) {
  checkNoCracks(false, {5, 7, 3});
  checkNoCracks(false, {40, 24, 60});
}

TEST_F(TessellationTest, FarPatchesTakeTheNearPatchsVerticesOnTheSharedEdge) {
  checkNoCracks(true, {24, 24, 5});
}

// ---- contours ----

struct ContourCase {
  const char* what;
  TVector3f p, q, r;
  float interval;
  std::size_t points;
};

TEST_F(TessellationTest, ContourSegmentsWhereTheLevelsCross) {
  const ContourCase cases[] = {
      {"inside one band", {0, 0, -12}, {1, 0, -14}, {0, 1, -18}, 10, 0},
      {"a corner above the water", {0, 0, 5}, {1, 0, -40}, {0, 1, -40}, 10, 0},
      {"one level crossed", {0, 0, -5}, {1, 0, -15}, {0, 1, -15}, 10, 2},
      {"three levels crossed", {0, 0, -1}, {1, 0, -35}, {0, 1, -20}, 10, 6},
      {"flat on a level", {0, 0, -10}, {1, 0, -10}, {0, 1, -10}, 10, 0},
      // -1 x 1.1 + 0.1 = -1: the level meets the top sample, which counts as above it
      {"level through a sample", {0, 0, -1}, {1, 0, -3}, {0, 1, -2}, 1.1f, 4},
      {"degenerate strip triangle", {0, 0, -3}, {0, 0, -3}, {1, 0, -17}, 10, 2},
  };
  for (const auto& c : cases) {
    std::vector<TVector3f> pts;
    TGLROAMPatch::AddTriangleContours(c.p, c.q, c.r, pts, c.interval);
    EXPECT_EQ(pts.size(), c.points) << c.what;
    EXPECT_EQ(pts.size() % 2, 0u) << c.what;
  }
}

TEST_F(TessellationTest, ContourPointsLieOnTheLevel) {
  std::vector<TVector3f> pts;
  TGLROAMPatch::AddTriangleContours({0, 0, -1}, {10, 0, -31}, {0, 10, -21}, pts, 10);
  ASSERT_EQ(pts.size(), 6u);
  for (const auto& p : pts) {
    const float level = std::round((p.z - 0.1f) / 10) * 10 + 0.1f;
    EXPECT_NEAR(p.z, level, 1e-3) << p.x << "," << p.y;
  }
  // Levels run upwards: the last pair is -9.9, first on edge p-q, 8.9 / 30 of the way from p.
  EXPECT_NEAR(pts[4].x, 10 * (8.9f / 30), 1e-3);
}

TEST_F(TessellationTest, WaterLevelRaisesTheCutOff) {
  TGLROAMPatch::SetWaterLevel(100);
  std::vector<TVector3f> pts;
  TGLROAMPatch::AddTriangleContours({0, 0, 55}, {1, 0, 45}, {0, 1, 45}, pts, 10);
  EXPECT_EQ(pts.size(), 2u);
  TGLROAMPatch::SetWaterLevel(0);
}

TEST_F(TessellationTest, EveryLevelOfARandomMeshGivesEvenCrossings) {
  // Integer heights with fractional intervals that hit samples: never an odd count.
  uint32_t seed = 7;
  auto rnd = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < 2000; ++i) {
    const float iv = 0.3f + float(rnd() % 50) / 10.f;
    std::vector<TVector3f> pts;
    TGLROAMPatch::AddTriangleContours({0, 0, -float(rnd() % 40)}, {1, 0, -float(rnd() % 40)},
                                      {0, 1, -float(rnd() % 40)}, pts, iv);
    ASSERT_EQ(pts.size() % 2, 0u);
  }
}

}  // namespace
