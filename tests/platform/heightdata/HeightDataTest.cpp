// Tiles and the tile source, without a display.

#include <gtest/gtest.h>

#include "platform/heightdata/HeightData.h"

namespace {

// A source whose heights are x + 10 y, with no data left of x = 0.
class TRampSource : public THeightDataSource {
public:
  // Counts preparations, tiles without data included, so that a test can tell a reused tile from
  // one built again.
  int Prepared = 0;
  void StartPreparingData(THeightData* t) override {
    ++Prepared;
    // Only the left edge decides: a tile of 9 at -8 covers x from -8 to 0 and has no data at all,
    // its column at x = 0 included.
    if (t->XLeft() < 0) {
      t->DataState = THeightDataState::hdsNone;
      return;
    }
    // SmallIntRaster is null while a tile holds singles, so the type is settled before the heights
    // are written.
    t->SetDataType(THeightDataType::hdtSmallInt);
    // Rows come first in the raster, and the tile's origin is added: in the tile at (8, 0), row 2,
    // column 3 gets 8 + 3 + 20 = 31.
    for (int y = 0; y < t->Size(); ++y)
      for (int x = 0; x < t->Size(); ++x) t->SmallIntRaster()[y][x] = int16_t(t->XLeft() + x + 10 * (t->YTop() + y));
    // The base class is called last, once the heights are in place; the branch without data
    // returns before it.
    THeightDataSource::StartPreparingData(t);
  }
};

TEST(HeightData, TilesAreReusedUntilDirty) {
  TRampSource src;
  THeightData* a = src.GetData(0, 0, 9, THeightDataType::hdtSmallInt);
  a->RegisterUse();
  EXPECT_EQ(a->DataState, THeightDataState::hdsReady);
  EXPECT_EQ(a->SmallIntRaster()[2][3], 3 + 20);
  EXPECT_EQ(src.GetData(0, 0, 9, THeightDataType::hdtSmallInt), a);
  EXPECT_EQ(src.Prepared, 1);
  // Another square or size is another tile.
  EXPECT_NE(src.GetData(8, 0, 9, THeightDataType::hdtSmallInt), a);
  EXPECT_NE(src.GetData(0, 0, 17, THeightDataType::hdtSmallInt), a);

  bool destroyed = false;
  // The callback writes to locals of this test, so the tile has to go while they live; the CleanUp
  // below sees to that.
  a->OnDestroy = [&](THeightData* t) {
    EXPECT_EQ(t, a);
    destroyed = true;
  };
  // Marking only sets the flag. The tile goes at CleanUp, even though its registered use was not
  // released.
  src.MarkDirty(5, 5, 6, 6);
  EXPECT_TRUE(a->Dirty);
  EXPECT_FALSE(destroyed);
  src.CleanUp();
  EXPECT_TRUE(destroyed);
  THeightData* b = src.GetData(0, 0, 9, THeightDataType::hdtSmallInt);
  EXPECT_FALSE(b->Dirty);
  EXPECT_EQ(b->DataState, THeightDataState::hdsReady);
}

TEST(HeightData, MarkDirtyTouchesOnlyOverlappingTiles) {
  TRampSource src;
  THeightData* a = src.GetData(0, 0, 9, THeightDataType::hdtSmallInt);
  THeightData* b = src.GetData(16, 0, 9, THeightDataType::hdtSmallInt);
  // A tile of 9 samples from 0 ends at 8 and the next here starts at 16, so columns 9 to 15 belong
  // to neither.
  src.MarkDirty(9, 0, 15, 100);  // between the two
  EXPECT_FALSE(a->Dirty);
  EXPECT_FALSE(b->Dirty);
  // Both bounds of the dirty rectangle count as inside, so one sample is enough.
  src.MarkDirty(8, 8, 8, 8);  // the shared corner sample of a
  EXPECT_TRUE(a->Dirty);
  src.MarkDirtyAll();
  EXPECT_TRUE(b->Dirty);
}

TEST(HeightData, ReleasedTilesArePooledUpToTheLimit) {
  TRampSource src;
  THeightData* a = src.GetData(0, 0, 9, THeightDataType::hdtSmallInt);
  a->RegisterUse();
  src.Release(a);
  // From here the pointer a is dead and must not be read.
  src.CleanUp();  // pool limit 0: unused tiles go
  EXPECT_EQ(src.TileCount(), 0u);
  src.MaxPoolSize = 1 << 20;
  THeightData* b = src.GetData(0, 0, 9, THeightDataType::hdtSmallInt);
  b->RegisterUse();
  src.Release(b);
  src.CleanUp();
  EXPECT_EQ(src.TileCount(), 1u);
  EXPECT_EQ(src.GetData(0, 0, 9, THeightDataType::hdtSmallInt), b);  // back from the pool
  // A tile in use stays whatever the limit.
  b->RegisterUse();
  src.MaxPoolSize = 0;
  src.CleanUp();
  EXPECT_EQ(src.TileCount(), 1u);
}

TEST(HeightData, NoDataOutsideAndInterpolationInside) {
  TRampSource src;
  EXPECT_EQ(src.GetData(-8, 0, 9, THeightDataType::hdtSmallInt)->DataState, THeightDataState::hdsNone);
  // x + 10 y is linear: both triangles of a cell give it exactly.
  EXPECT_FLOAT_EQ(src.InterpolatedHeight(3.25f, 4.5f, 9), 3.25f + 45.f);
  // The fractions add up to 1.5, the upper triangle; above they add up to 0.75, the lower one.
  EXPECT_FLOAT_EQ(src.InterpolatedHeight(12.75f, 2.75f, 9), 12.75f + 27.5f);
  // Without data the height is 0, not the ramp's 7.
  EXPECT_FLOAT_EQ(src.InterpolatedHeight(-3, 1, 9), 0.f);
}

TEST(HeightData, TriangleRuleOfACell) {
  THeightData t(nullptr, 0, 0, 2, THeightDataType::hdtSmallInt);
  int16_t** r = t.SmallIntRaster();
  r[0][0] = 0, r[0][1] = 10, r[1][0] = 20, r[1][1] = 100;
  // 0 + 0.5 * 10 + 0.5 * 20 = 15: the corner of 100 has no part in it, where a bilinear mean would
  // give 32.5.
  EXPECT_FLOAT_EQ(t.InterpolatedHeight(0.5f, 0.5f), 15.f);  // x + y = 1: the lower triangle
  // Beyond the diagonal the height is taken from the far corner: 100 - 20 - 22.5 = 57.5.
  EXPECT_FLOAT_EQ(t.InterpolatedHeight(0.75f, 0.75f), 100 - 0.25f * 80 - 0.25f * 90);
  EXPECT_FLOAT_EQ(t.InterpolatedHeight(5.f, -1.f), 10.f);  // clamped to the tile
}

TEST(HeightData, TypeConversionKeepsHeights) {
  THeightData t(nullptr, 0, 0, 3, THeightDataType::hdtSmallInt);
  t.SmallIntRaster()[1][1] = -1234;
  t.SetDataType(THeightDataType::hdtSingle);
  EXPECT_EQ(t.SmallIntRaster(), nullptr);
  EXPECT_FLOAT_EQ(t.SingleRaster()[1][1], -1234.f);
  t.SingleRaster()[0][0] = 40000.f;
  t.SingleRaster()[0][1] = 2.5f;
  t.SetDataType(THeightDataType::hdtSmallInt);
  EXPECT_EQ(t.SmallIntRaster()[1][1], -1234);
  // 40000 is held at the type's limit; a plain 16-bit wrap would give -25536.
  EXPECT_EQ(t.SmallIntRaster()[0][0], 32767);
  EXPECT_EQ(t.SmallIntRaster()[0][1], 2);  // halves to even
}

TEST(HeightData, FreeNotificationOnDestruction) {
  int told = 0;
  {
    // The inner block destroys the source before the check; 10 then means that only the
    // notification still registered ran, and once.
    TRampSource src;
    const int id = src.AddFreeNotification([&](THeightDataSource*) { ++told; });
    src.AddFreeNotification([&](THeightDataSource*) { told += 10; });
    src.RemoveFreeNotification(id);
  }
  EXPECT_EQ(told, 10);
}

}  // namespace
