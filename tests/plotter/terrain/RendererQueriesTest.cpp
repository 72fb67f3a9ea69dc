// The terrain renderer's properties and queries that need no display.

#include <gtest/gtest.h>

#include "bench/roam/SyntheticSeaBed.h"
#include "plotter/terrain/GLTerrainRenderer.h"

namespace {

TEST(RendererProperties, TileSizeIsAPowerOfTwoOfAtLeastEight) {
  TGLTerrainRenderer r;
  EXPECT_EQ(r.TileSize(), 16);
  const struct { int in, out; } cases[] = {{5, 8}, {33, 64}, {32, 32}, {-3, 8}, {9, 16}};
  for (const auto& c : cases) {
    r.SetTileSize(c.in);
    EXPECT_EQ(r.TileSize(), c.out) << c.in;
  }
}

TEST(RendererProperties, PrecisionAndSkipAreClamped) {
  TGLTerrainRenderer r;
  EXPECT_EQ(r.CLODPrecision(), 100);
  r.SetCLODPrecision(0);
  EXPECT_EQ(r.CLODPrecision(), 1);
  r.SetCLODPrecision(-5);
  EXPECT_EQ(r.CLODPrecision(), 1);
  r.SetOcclusionFrameSkip(-2);
  EXPECT_EQ(r.OcclusionFrameSkip(), 0);
}

TEST(RendererProperties, TileBucketMixesInUnsignedArithmetic) {
  EXPECT_EQ(TGLTerrainRenderer::TileBucket(0, 0), 0u);
  // x = 11 x 32 = 352: 352 + 2 = 354; y = 0.
  EXPECT_EQ(TGLTerrainRenderer::TileBucket(32, 0), 354u);
  // y = 7 x 32 = 224: -(896 + 7168) wraps; & 511 of 2^32 - 8064 = 128.
  EXPECT_EQ(TGLTerrainRenderer::TileBucket(0, 32), 128u);
  for (int l = -1024; l <= 1024; l += 32) EXPECT_LT(TGLTerrainRenderer::TileBucket(l, -l), 512u);
}

// The renderer at the origin with a scale; scene = local when Scale is 1.
struct Fixture {
  TSyntheticSeaBed bed{65, [](int x, int y) { return -1280 + 10 * x + 5 * y; }};
  TGLTerrainRenderer r;
  Fixture() { r.SetHeightDataSource(&bed); }
};

TEST(RendererQueries, TerrainHeightIsTheInterpolatedHeightScaled) {
  Fixture f;
  EXPECT_NEAR(f.r.TerrainHeightAt({10, 20, 0}), (-1280 + 100 + 100) / 128.f, 1e-4);
  f.r.SetScale(2, 2, 3);
  // Local (5, 10): height -1180, times 3 / 128.
  EXPECT_NEAR(f.r.TerrainHeightAt({10, 20, 0}), -1180 * 3 / 128.f, 1e-3);
  TGLTerrainRenderer none;
  EXPECT_EQ(none.TerrainHeightAt({1, 2, 3}), 0.f);
}

TEST(RendererQueries, RayFromAboveMeetsTheSurface) {
  Fixture f;
  TVector3f hit, normal;
  ASSERT_TRUE(f.r.RayCastIntersect({20, 20, 5}, {0.3f, 0.1f, -1}, &hit, &normal));
  EXPECT_NEAR(hit.z, f.r.TerrainHeightAt(hit), 1e-3);
  // The plane rises by 10 / 128 along x and 5 / 128 along y. The normal is (p - p2) x (p3 - p)
  // with p2 and p3 along local x and y, so it points to the side below the surface.
  const TVector3f up = Normalized({-10 / 128.f, -5 / 128.f, 1});
  EXPECT_NEAR(Dot(normal, up), -1.f, 1e-3);
}

TEST(RendererQueries, RayThatNeverMeetsTheTerrainMisses) {
  Fixture f;
  EXPECT_FALSE(f.r.RayCastIntersect({20, 20, 5}, {0, 0, 1}));
  TGLTerrainRenderer none;
  EXPECT_FALSE(none.RayCastIntersect({0, 0, 5}, {0, 0, -1}));
}

TEST(RendererQueries, SourceGoingAwayIsForgotten) {
  TGLTerrainRenderer r;
  {
    TSyntheticSeaBed bed{33, [](int, int) { return -100; }};
    r.SetHeightDataSource(&bed);
  }
  EXPECT_EQ(r.HeightDataSource(), nullptr);
}

}  // namespace
