#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "Common/terrain/HeightTileFile.h"
#include "HtfEncoder.h"

using htftest::TTileSpec;

namespace {
constexpr int16_t kDefaultZ = -32000;

// A 100 x 70 raster in tiles of 32: full and partial tiles, every encoding, default runs at row
// ends, jumps that need delta escapes, long runs, and one uniform tile.
std::vector<TTileSpec> SampleTiles() {
  std::vector<TTileSpec> tiles;
  std::mt19937 rng(11);
  int k = 0;
  for (int top = 0; top < 70; top += 32)
    for (int left = 0; left < 100; left += 32, ++k) {
      TTileSpec t;
      t.left = left;
      t.top = top;
      t.width = std::min(32, 100 - left);
      t.height = std::min(32, 70 - top);
      t.encoding = k % 3;
      for (int r = 0; r < t.height; ++r)
        for (int c = 0; c < t.width; ++c) {
          int16_t v;
          if (k == 5) v = -1234;                                  // uniform
          else if (c < r % 4 || c >= t.width - (r % 3)) v = kDefaultZ;  // default runs
          else if ((c / 5) % 2) v = static_cast<int16_t>(-100 * r);     // runs
          else v = static_cast<int16_t>(static_cast<int>(rng() % 4000) - 3000);  // jumps
          t.data.push_back(v);
        }
      tiles.push_back(t);
    }
  return tiles;
}

std::string TempPath(const char* name) {
  return ::testing::TempDir() + "/" + name + std::to_string(::getpid());
}
}  // namespace

TEST(HeightTileFile, EncodedFileReadsBackExactly) {
  const auto tiles = SampleTiles();
  const auto bytes = htftest::Encode(100, 70, 32, kDefaultZ, tiles);
  const std::string path = TempPath("tiles.htf");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  THeightTileFile f(path);
  EXPECT_EQ(f.SizeX(), 100);
  EXPECT_EQ(f.SizeY(), 70);
  EXPECT_EQ(f.TileSize(), 32);
  EXPECT_EQ(f.DefaultZ(), kDefaultZ);
  ASSERT_EQ(f.Index().size(), tiles.size());
  for (const TTileSpec& t : tiles) {
    const int idx = f.FindTile(t.left, t.top);
    ASSERT_GE(idx, 0);
    const THeightTile* tile = f.GetTile(t.left, t.top);
    ASSERT_NE(tile, nullptr) << t.left << "," << t.top;
    EXPECT_EQ(tile->info.width, t.width);
    EXPECT_EQ(tile->data, t.data) << "tile " << t.left << "," << t.top << " encoding " << t.encoding;
    EXPECT_EQ(f.GetTile(t.left, t.top), tile);  // current tile kept
  }
  EXPECT_EQ(f.FindTile(1, 0), -1);
  EXPECT_EQ(f.GetTile(1, 0), nullptr);
  EXPECT_TRUE(f.Errors().empty());
  std::remove(path.c_str());
}

TEST(HeightTileFile, TilesInRectClampsAndListsEachTileOnce) {
  auto f = THeightTileFile::FromMemory(htftest::Encode(100, 70, 32, kDefaultZ, SampleTiles()));
  std::vector<THeightTileInfo> list;
  f->TilesInRect(-10, -10, 5, 5, list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].left, 0);
  f->TilesInRect(0, 0, 1000, 1000, list);  // every tile once, though each spans many regions
  EXPECT_EQ(list.size(), 12u);
  f->TilesInRect(31, 31, 32, 32, list);  // the corner of four tiles
  EXPECT_EQ(list.size(), 4u);
  f->TilesInRect(101, 0, 200, 10, list);
  EXPECT_TRUE(list.empty());
  f->TilesInRect(0, -20, 50, -1, list);
  EXPECT_TRUE(list.empty());
}

TEST(HeightTileFile, RowFormatDecodesAsDocumented) {
  // Hand-written rows of one 6 x 3 tile and one 300 x 1 tile.
  htftest::TWriter w;
  w.b.insert(w.b.end(), {'H', 'T', 'F', '1', '0', '0'});
  w.I64(0);
  w.I32(306);
  w.I32(3);
  w.I32(300);
  w.I16(-7);
  const int64_t first = w.b.size();
  // Row 0: two leading defaults, delta 100, +1, escape -5, +3.
  for (uint8_t b : {0x81, 2}) w.U8(b);
  w.I16(100);
  w.U8(1);
  w.U8(0x80);
  w.I16(-5);
  w.U8(3);
  // Row 1: one trailing default; run 7 x 3, run 9 x 1, last single sample 11 without count.
  w.U8(0x42);
  w.U8(1);
  w.I16(7);
  w.U8(2);
  w.I16(9);
  w.U8(0);
  w.I16(11);
  // Row 2: raw.
  w.U8(0x00);
  for (int16_t v : {1, -2, 3, -4, 5, -6}) w.I16(v);
  const int64_t second = w.b.size();
  // 300 samples of 4: a count of 255 (256 copies) continues with 43 (44 copies).
  w.U8(0x02);
  w.I16(4);
  w.U8(255);
  w.U8(43);
  const int64_t index = w.b.size();
  w.PutI64At(6, index);
  w.I32(2);
  for (auto [left, width, height, off] : {std::tuple{0, 6, 3, first}, std::tuple{6, 300, 1, second}}) {
    w.I32(left);
    w.I32(0);
    w.I32(width);
    w.I32(height);
    w.I16(-10);
    w.I16(100);
    w.I16(0);
    w.I64(off);
  }
  auto f = THeightTileFile::FromMemory(w.b);
  const THeightTile* a = f->GetTile(0, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->data, (std::vector<int16_t>{-7, -7, 100, 101, -5, -2, 7, 7, 7, 9, 11, -7, 1, -2, 3,
                                           -4, 5, -6}));
  const THeightTile* b = f->GetTile(6, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->data, std::vector<int16_t>(300, 4));
}

TEST(HeightTileFile, UniformTileNeedsNoData) {
  auto tiles = SampleTiles();
  auto f = THeightTileFile::FromMemory(htftest::Encode(100, 70, 32, kDefaultZ, tiles));
  const THeightTile* t = f->GetTile(tiles[5].left, tiles[5].top);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->info.min, t->info.max);
  EXPECT_EQ(t->data, std::vector<int16_t>(static_cast<std::size_t>(t->info.width) * t->info.height, -1234));
}

TEST(HeightTileFile, DamagedFilesFailCleanly) {
  const auto good = htftest::Encode(100, 70, 32, kDefaultZ, SampleTiles());
  try {
    auto bad = good;
    bad[3] = '2';
    THeightTileFile::FromMemory(bad);
    FAIL() << "a wrong version must be refused";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid file type");
  }
  EXPECT_THROW(THeightTileFile("/nonexistent/file.htf"), std::runtime_error);
  // Every truncation either is refused or answers each tile as data or none.
  for (std::size_t len = 0; len < good.size(); len += (len < 64 ? 1 : 97)) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(len));
    try {
      auto f = THeightTileFile::FromMemory(cut);
      for (const auto& t : f->Index()) f->GetTile(t.left, t.top);
    } catch (const std::runtime_error&) {
    }
  }
  auto patch32 = [](std::vector<uint8_t> b, std::size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return b;
  };
  EXPECT_THROW(THeightTileFile::FromMemory(patch32(good, 22, 0)), std::runtime_error);   // tile size 0
  EXPECT_THROW(THeightTileFile::FromMemory(patch32(good, 14, -1)), std::runtime_error);  // raster size
  EXPECT_THROW(THeightTileFile::FromMemory(patch32(good, 6, 1 << 30)), std::runtime_error);  // index offset
  const std::size_t index = good.size() - 4 - 12 * 30;
  EXPECT_THROW(THeightTileFile::FromMemory(patch32(good, index, 13)), std::runtime_error);   // count
  EXPECT_THROW(THeightTileFile::FromMemory(patch32(good, index, -1)), std::runtime_error);
  // A record too wide is skipped with a recorded error; the others stay readable.
  auto f = THeightTileFile::FromMemory(patch32(good, index + 4 + 8, 33));
  EXPECT_EQ(f->Index().size(), 11u);
  ASSERT_EQ(f->Errors().size(), 1u);
  EXPECT_EQ(f->GetTile(0, 0), nullptr);
  EXPECT_NE(f->GetTile(32, 0), nullptr);
  // A second record at a tile's corner is skipped: each listed tile decodes to its own size.
  constexpr std::size_t kRecord = 30;
  auto twice = patch32(patch32(good, index + 4 + kRecord, 0), index + 4 + kRecord + 8, 31);
  auto d = THeightTileFile::FromMemory(twice);
  EXPECT_EQ(d->Index().size(), 11u);
  ASSERT_EQ(d->Errors().size(), 1u);
  EXPECT_EQ(d->Errors()[0], "Height-tile file: tile record 1 skipped, a second tile at the same corner");
  for (const auto& t : d->Index()) {
    const THeightTile* tile = d->GetTile(t.left, t.top);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->data.size(), std::size_t(t.width) * t.height);
  }
  // A row whose default counts exceed the width makes the tile none, with an error.
  auto rows = good;
  rows[28] = 0xC0;  // first row of the first tile: leading and trailing counts
  rows[29] = 30;
  rows[30] = 30;
  auto g = THeightTileFile::FromMemory(rows);
  EXPECT_EQ(g->GetTile(0, 0), nullptr);
  EXPECT_EQ(g->Errors().size(), 1u);
  EXPECT_NE(g->GetTile(32, 0), nullptr);
}
