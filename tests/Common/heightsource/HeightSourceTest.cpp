// The height source on a real database: loads, recentring, live soundings, the lock under
// concurrent readers, failed loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>

#include "Common/database/DbSvcDM.h"
#include "Common/heightsource/BQXHeightData.h"
#include "CellFill.h"
#include "platform/firebird/FirebirdServices.h"
#include "support/FirebirdTestSupport.h"

namespace {

constexpr int kGrid = 512;
constexpr int kKey = 1234;
constexpr double kLon = 5.0, kLat = 55.0;

class Recorder : public IHeightLoadProgress {
public:
  void Status(int code, int count) override {
    std::lock_guard l(m);
    status.emplace_back(code, count);
  }
  void Bar(int w, int l) override {
    std::lock_guard g(m);
    bars.emplace_back(w, l);
  }
  std::mutex m;
  std::vector<std::pair<int, int>> status, bars;
};

class HeightSourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    path = tmp.File("bathymetry.fdb");
    TB3DDataModule::CreateDatabase(path);
    benthora::fb::Services(path).SetForcedWrites(false);
    dm.SetDatabaseName(path);
    dm.Connect();
    NewSource();
  }
  void TearDown() override { hds.reset(); }

  // A height source that has loaded nothing yet.
  void NewSource() {
    hds.reset();
    hds = std::make_unique<TBQXBitmapHDS>(kGrid);
    hds->SetCellSize(40);
    hds->SetOrigin(kLon, kLat);
    hds->DataModule = &dm;
    hds->SetScrambleKey(kKey);
    hds->ProgressWindow = &progress;
    THeightSourceSettings s;
    s.DataPath = tmp.Path();
    hds->SetSettings(s);
  }

  // Cells at grid positions (x, y) with the depth f(x, y) in tenths of a metre.
  template <class F>
  void Fill(int x0, int x1, int y0, int y1, int step, F f) {
    std::vector<heightsource_testing::TCellValue> cells;
    for (int x = x0; x <= x1; x += step)
      for (int y = y0; y <= y1; y += step) {
        heightsource_testing::TCellValue c;
        hds->GridCellToMercator(x, y, c.mercX, c.mercY);
        c.depth = f(x, y);
        cells.push_back(c);
      }
    heightsource_testing::FillDepthCells(dm, cells, kKey);
  }

  void LoadAt(float x, float y) {
    hds->StartLoading(x, y);
    hds->WaitForLoader();
    hds->WaitReady();
    ASSERT_EQ(hds->State(), TBQXBitmapHDS::kStateReady);
  }

  int16_t At(int gx, int gy) {
    TBQXBitmapHDS::TReadLock lock(*hds);
    return hds->HeightAt(gx - hds->WindowLeft(), gy - hds->WindowBottom());
  }

  std::vector<int16_t> Snapshot() {
    TBQXBitmapHDS::TReadLock lock(*hds);
    const int16_t* g = hds->HeightGridData();
    return std::vector<int16_t>(g, g + kGrid * kGrid);
  }

  benthora::testing::TempFolder tmp;
  std::string path;
  TB3DDataModule dm;
  Recorder progress;
  std::unique_ptr<TBQXBitmapHDS> hds;
};

TEST_F(HeightSourceTest, LoadGivesTheCellsDepthsAtTheirPositions) {
  // A sloping bottom in the middle and a deep pit to the east; nothing elsewhere.
  Fill(-100, 100, -100, 100, 2, [](int x, int) { return 500 + x; });
  Fill(150, 170, -10, 10, 1, [](int, int) { return 3000; });
  LoadAt(0, 0);

  EXPECT_EQ(hds->WindowLeft(), -kGrid / 2);
  EXPECT_EQ(hds->WindowRight(), kGrid / 2 - 1);
  EXPECT_EQ(hds->WindowTop(), kGrid / 2);
  EXPECT_EQ(hds->WindowBottom(), -kGrid / 2 + 1);
  EXPECT_TRUE(hds->Refetched());
  EXPECT_EQ(hds->DepthCount(), 101 * 101 + 21 * 21);
  EXPECT_TRUE(hds->LastError().empty()) << hds->LastError();
  for (int x : {-90, -40, 0, 30, 90})
    for (int y : {-80, 0, 70}) EXPECT_NEAR(At(x, y), -(500 + x), 3) << x << "," << y;
  EXPECT_NEAR(At(160, 0), -3000, 5);
  EXPECT_NEAR(hds->InterpolatedHeight(10.5f, 0.f), -510.5f, 3);
  EXPECT_LE(hds->MinHeight(), -2990);
  EXPECT_LT(hds->MaxHeight(), 0);  // extremes from the grid itself, not from fixed limits

  // Progress codes in the order the progress window expects them.
  std::vector<int> codes;
  for (auto& [c, n] : progress.status) codes.push_back(c);
  auto pos = [&](int c) { return std::find(codes.begin(), codes.end(), c) - codes.begin(); };
  EXPECT_LT(pos(-16), pos(-2));
  EXPECT_LT(pos(-2), pos(-3));
  EXPECT_LT(pos(-3), pos(-1));
  EXPECT_LT(pos(-1), pos(-6));
  EXPECT_LT(pos(-6), pos(-4));
  EXPECT_LT(pos(-4), pos(-19));
  EXPECT_EQ(progress.bars.back(), std::make_pair(-1, 100));

  // The contours come as a new object the main thread swaps in.
  EXPECT_TRUE(hds->ContoursDone());
  auto before = hds->ContourLines();
  EXPECT_TRUE(hds->SwapInContours());
  EXPECT_NE(hds->ContourLines(), before);
  EXPECT_FALSE(hds->ContourLines()->Lines.empty());
  EXPECT_FALSE(hds->SwapInContours());
}

TEST_F(HeightSourceTest, TilesInsideTheWindowGetHeightsOthersNone) {
  Fill(-60, 60, -60, 60, 2, [](int, int) { return 800; });
  LoadAt(0, 0);
  THeightData* in = hds->GetData(-16, -16, 33, THeightDataType::hdtSmallInt);
  ASSERT_EQ(in->DataState, THeightDataState::hdsReady);
  EXPECT_EQ(in->SmallIntRaster()[16][16], At(0, 0));
  // One cell over the window's east edge.
  THeightData* out = hds->GetData(kGrid / 2 - 32, 0, 33, THeightDataType::hdtSmallInt);
  EXPECT_EQ(out->DataState, THeightDataState::hdsNone);
}

TEST_F(HeightSourceTest, RecentringLoadsTheNewArea) {
  Fill(-100, 200, -100, 100, 4, [](int, int) { return 1000; });
  Fill(420, 520, -50, 50, 4, [](int, int) { return 2500; });  // outside the first window
  LoadAt(0, 0);
  const int third = kGrid / 3;

  bool before = false;
  hds->OnBeforeChange = [&](TBQXBitmapHDS*) { before = true; };
  hds->CheckRecentre(static_cast<float>(third), 0);  // exactly a third: no reload
  EXPECT_FALSE(hds->AreaChanged());
  EXPECT_EQ(hds->CurrentX(), third);

  hds->CheckRecentre(static_cast<float>(third + 200), 0);
  EXPECT_TRUE(hds->AreaChanged());
  EXPECT_TRUE(before);
  hds->WaitForLoader();
  hds->WaitReady();
  EXPECT_EQ(hds->LoadedCentreX(), third + 200);
  EXPECT_EQ(hds->WindowLeft(), third + 200 - kGrid / 2);
  EXPECT_TRUE(hds->Refetched());
  EXPECT_NEAR(At(470, 0), -2500, 5);
  EXPECT_NEAR(At(150, 0), -1000, 5);  // cells of the old area still in the new window

  // A window inside the fetched extent grids the kept points without reading them again.
  hds->Reload();
  EXPECT_FALSE(hds->Refetched());
  EXPECT_NEAR(At(470, 0), -2500, 5);
}

TEST_F(HeightSourceTest, LiveSoundingsChangeOnlyTheRegridSquare) {
  Fill(-120, 120, -120, 120, 2, [](int, int) { return 1000; });
  LoadAt(0, 0);
  const std::vector<int16_t> old = Snapshot();
  const size_t points = hds->DepthPointCount();
  const int depthCount = hds->DepthCount();

  // A shoal of live soundings around grid cell (20, 10).
  std::vector<TDepthPoint> live;
  for (int dx = -2; dx <= 2; ++dx)
    for (int dy = -2; dy <= 2; ++dy) {
      double mx, my;
      hds->GridCellToMercator(20 + dx, 10 + dy, mx, my);
      live.push_back(TDepthPoint{static_cast<float>(mx), static_cast<float>(my), -400});
    }
  hds->AddLiveSoundings(live);
  EXPECT_EQ(hds->DepthCount(), depthCount + 25);
  EXPECT_FLOAT_EQ(hds->DepthPointsCopy().front().z, -400);

  // A box of 10 x 10 cells around the shoal: an 8 x 8 square centred on it.
  double w, s, e, n;
  hds->GridCellToLatLong(15, 5, w, s);
  hds->GridCellToLatLong(25, 15, e, n);
  int xa, ya, xb, yb, x0, y0, side;
  hds->LatLongToGridCell(w, s, xa, ya);
  hds->LatLongToGridCell(e, n, xb, yb);
  TBQXBitmapHDS::RegridSquare(xa, ya, xb, yb, x0, y0, side);
  EXPECT_EQ(side, 8);
  EXPECT_EQ(x0, 16);
  EXPECT_EQ(y0, 6);

  const uint64_t loaded = hds->GridGeneration();
  EXPECT_FALSE(hds->ReGridRaster(w, e, s, n));  // first after a load: no shading yet
  EXPECT_EQ(hds->State(), TBQXBitmapHDS::kStateReady);
  // The source tells which cells the regrid changed: the square, in window cells.
  TBQXBitmapHDS::TCellBox box;
  ASSERT_TRUE(hds->ChangedSince(loaded, box));
  EXPECT_EQ(box.Left, x0 - hds->WindowLeft());
  EXPECT_EQ(box.Bottom, y0 - hds->WindowBottom());
  EXPECT_EQ(box.Right - box.Left, side);
  EXPECT_EQ(box.Top - box.Bottom, side);
  ASSERT_TRUE(hds->ChangedSince(hds->GridGeneration(), box));
  EXPECT_LE(box.Right, box.Left);  // nothing since the latest
  EXPECT_EQ(hds->DepthPointCount(), points + 25);  // the anchors are gone again
  const std::vector<int16_t> now = Snapshot();
  int changed = 0;
  for (int x = 0; x < kGrid; ++x)
    for (int y = 0; y < kGrid; ++y) {
      const int gx = x + hds->WindowLeft(), gy = y + hds->WindowBottom();
      const size_t i = static_cast<size_t>(x) * kGrid + y;
      const bool inside = gx >= x0 && gx < x0 + side && gy >= y0 && gy < y0 + side;
      if (!inside) {
        ASSERT_EQ(now[i], old[i]) << gx << "," << gy;
      } else if (now[i] != old[i]) {
        ++changed;
      }
    }
  EXPECT_GT(changed, 20);
  EXPECT_GT(At(20, 10), -990);  // the shoal shows at the square's centre

  auto shading = hds->ShadingBitmap();
  EXPECT_TRUE(hds->ReGridRaster(w, e, s, n));  // second: shading rebuilt
  EXPECT_NE(hds->ShadingBitmap(), shading);
  EXPECT_FALSE(hds->ReGridRaster(w, e, s, n));
  ASSERT_TRUE(hds->ChangedSince(loaded, box));  // three regrids of one square: still that square
  EXPECT_EQ(box.Right - box.Left, side);

  // A square starting left of the window changes nothing.
  double fw, fs, fe, fn;
  hds->GridCellToLatLong(-kGrid / 2 - 20, 0, fw, fs);
  hds->GridCellToLatLong(-kGrid / 2 - 10, 10, fe, fn);
  const std::vector<int16_t> before = Snapshot();
  EXPECT_FALSE(hds->ReGridRaster(fw, fe, fs, fn));
  EXPECT_EQ(hds->State(), TBQXBitmapHDS::kStateReady);
  EXPECT_EQ(Snapshot(), before);

  // A new window replaces the whole grid: every earlier generation sees it all changed.
  const uint64_t regridded = hds->GridGeneration();
  LoadAt(0, 0);
  EXPECT_FALSE(hds->ChangedSince(regridded, box));
  EXPECT_TRUE(hds->ChangedSince(hds->GridGeneration(), box));
}

TEST_F(HeightSourceTest, ShadingFollowsTheSlopeFormulaToTheBit) {
  // A sloping, rippled bed with a hole in its data.
  Fill(-200, 200, -200, 200, 2, [](int x, int y) { return x > 50 && x < 80 ? 0 : 800 + 3 * x + 2 * y + (x * y) % 37; });
  LoadAt(0, 0);
  hds->UpdateShading();
  // Every pixel as the slope formula gives it, row by row, the last row and column wrapping.
  const std::vector<int16_t> H = Snapshot();
  const int maxH = hds->MaxHeight(), minH = hds->MinHeight();
  ASSERT_NE(maxH, minH);
  const double k = (maxH >= 1 && minH < 0) ? double(hds->ShadingLevel()) / -minH
                                           : double(hds->ShadingLevel()) / (maxH - minH);
  auto h = [&](int x, int y) { return double(H[size_t(x % kGrid) * kGrid + size_t(y % kGrid)]); };
  auto c = [](double v) { return uint32_t(std::nearbyint(v)); };
  const auto b = hds->ShadingBitmap();
  int shaded = 0;
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      const double dx = (h(x + 1, y) - h(x, y)) * k, dy = (h(x, y) - h(x, y + 1)) * k;
      const double nz = 1.0 / std::sqrt(dx * dx + dy * dy + 1);
      const uint32_t want = 0xFF000000u | c(std::clamp(dx * nz, -1.0, 1.0) * 127 + 128) << 16 |
                            c(std::clamp(dy * nz, -1.0, 1.0) * 127 + 128) << 8 | c(nz * 127 + 128);
      ASSERT_EQ(b->Pixel(x, (y + 1) % kGrid), want) << x << "," << y;
      shaded += want != 0xFF8080FFu;
    }
  EXPECT_GT(shaded, 1000);
}

TEST_F(HeightSourceTest, ShadingAfterRegridsIsTheWholeShadingOfTheNewGrid) {
  // A rippled slope; live shoals regridded at several places (and twice at one), one square
  // clipped at the window's north edge, where the shading's rows wrap round.
  Fill(-250, 250, -250, 250, 2, [](int x, int y) { return 800 + 3 * x + 2 * y + (x * y) % 37; });
  LoadAt(0, 0);
  auto regrid = [&](int cx, int cy) {
    std::vector<TDepthPoint> live;
    for (int d = -2; d <= 2; ++d) {
      double mx, my;
      hds->GridCellToMercator(cx + d, cy - d, mx, my);
      live.push_back(TDepthPoint{static_cast<float>(mx), static_cast<float>(my), -300});
    }
    hds->AddLiveSoundings(live);
    double w, s, e, n;
    hds->GridCellToLatLong(cx - 5, cy - 5, w, s);
    hds->GridCellToLatLong(cx + 5, cy + 5, e, n);
    return hds->ReGridRaster(w, e, s, n);
  };
  // The shading as a whole new one of the grid as it is now: a new slope factor and back.
  auto wholeShading = [&] {
    const int level = hds->ShadingLevel();
    hds->SetShadingLevel(level + 1);
    hds->UpdateShading();
    hds->SetShadingLevel(level);
    hds->UpdateShading();
    return hds->ShadingBitmap();
  };
  hds->UpdateShading();
  struct Step {
    int x, y;
    bool partial;  // made from the previous shading, not whole
  } steps[] = {{20, 10, true}, {20, 10, true}, {-100, 60, true}, {30, 30, true}, {0, kGrid / 2 - 2, false}};
  for (const Step& st : steps) {
    const auto before = hds->ShadingBitmap();
    regrid(st.x, st.y);
    const bool shaded = regrid(st.x + 3, st.y + 1);  // every second regrid shades
    ASSERT_TRUE(shaded) << st.x << "," << st.y;
    const auto b = hds->ShadingBitmap();
    ASSERT_NE(b, before);
    EXPECT_EQ(b->Base != 0, st.partial) << st.x << "," << st.y;
    if (st.partial) {
      EXPECT_EQ(b->Base, before->Generation);
      EXPECT_LT(b->LastRow - b->FirstRow, 30);
      // Rows outside the band are those of the shading it was made from.
      for (int r : {0, b->FirstRow - 1, b->LastRow, kGrid - 1})
        if (r >= 0 && r < kGrid && (r < b->FirstRow || r >= b->LastRow))
          for (int x = 0; x < kGrid; ++x) ASSERT_EQ(b->Pixel(x, r), before->Pixel(x, r)) << x << "," << r;
    }
    const auto whole = wholeShading();
    ASSERT_EQ(whole->Base, 0u);
    ASSERT_EQ(b->Pixels.size(), whole->Pixels.size());
    int differing = 0;
    for (size_t i = 0; i < whole->Pixels.size(); ++i) differing += b->Pixels[i] != whole->Pixels[i];
    EXPECT_EQ(differing, 0) << st.x << "," << st.y;
  }
  // A new slope factor is never taken over from an older shading.
  hds->SetShadingLevel(hds->ShadingLevel() * 2);
  hds->UpdateShading();
  EXPECT_EQ(hds->ShadingBitmap()->Base, 0u);
}

TEST_F(HeightSourceTest, RegridAtTheEastEdgeIsClipped) {
  Fill(-250, 255, -60, 60, 3, [](int, int) { return 1000; });
  LoadAt(0, 0);
  double mx, my;
  hds->GridCellToMercator(254, 0, mx, my);
  hds->AddLiveSounding(TDepthPoint{static_cast<float>(mx), static_cast<float>(my), -200});
  double w, s, e, n;
  hds->GridCellToLatLong(246, -6, w, s);
  hds->GridCellToLatLong(262, 10, e, n);
  hds->ReGridRaster(w, e, s, n);
  EXPECT_EQ(hds->State(), TBQXBitmapHDS::kStateReady);
  EXPECT_GT(At(254, 0), -1000);
}

TEST_F(HeightSourceTest, FlatGridGivesWhiteShading) {
  LoadAt(0, 0);  // no data at all: a flat grid
  auto b = hds->ShadingBitmap();
  ASSERT_EQ(b->Width, kGrid);
  EXPECT_TRUE(std::all_of(b->Pixels.begin(), b->Pixels.end(), [](uint32_t p) { return p == 0xFFFFFFFFu; }));
  float mn, mx;
  hds->GetDepthRange(mn, mx);  // nothing below the sea height
  EXPECT_EQ(mn, -10);
  EXPECT_EQ(mx, 0);
}

TEST(ShadingRound, RoundsLikeNearbyintAlsoOnTies) {
  // Every tenth from 0 to 255 (the halves are the ties), and the shading's own values.
  for (int k = 0; k <= 2550; ++k) {
    const double v = k / 10.0;
    ASSERT_EQ(ShadingRound(v), static_cast<uint32_t>(std::nearbyint(v))) << v;
  }
  for (double d = -1; d <= 1; d += 1.0 / 4096) {
    const double v = std::clamp(d, -1.0, 1.0) * 127 + 128;
    ASSERT_EQ(ShadingRound(v), static_cast<uint32_t>(std::nearbyint(v))) << v;
  }
}

TEST_F(HeightSourceTest, FailedLoadKeepsThePreviousWindow) {
  Fill(-100, 100, -100, 100, 4, [](int, int) { return 1200; });
  LoadAt(0, 0);
  const std::vector<int16_t> old = Snapshot();
  const int left = hds->WindowLeft();

  // The database goes away: the loader cannot attach.
  TB3DDataModule gone;
  gone.SetDatabaseName(tmp.File("missing.fdb"));
  hds->DataModule = &gone;
  hds->SetForceRefetch(true);
  LoadAt(40, 0);
  EXPECT_NE(hds->LastError().find("Untrapped Exception accessing FDB"), std::string::npos);
  EXPECT_EQ(hds->WindowLeft(), left);
  EXPECT_EQ(Snapshot(), old);
  EXPECT_EQ(hds->LoadedCentreX(), 0);
  EXPECT_TRUE(hds->ForceRefetch());

  // Back again: the next load reads everything.
  hds->DataModule = &dm;
  LoadAt(40, 0);
  EXPECT_TRUE(hds->LastError().empty()) << hds->LastError();
  EXPECT_EQ(hds->LoadedCentreX(), 40);
  EXPECT_NEAR(At(0, 0), -1200, 5);
}

TEST_F(HeightSourceTest, MarksOfTheWindowArePublishedWhole) {
  // The longest text a mark holds, in letters of two bytes each: it comes back whole, not cut at
  // a byte count.
  std::string wreck = "Wreck ";
  for (int i = 0; i < 74; ++i) wreck += "\u0416";
  double lon, lat;
  hds->GridCellToLatLong(10, 10, lon, lat);
  benthora::fb::Transaction tr(dm.Bathydatabase);
  benthora::fb::Query q(tr);
  tr.Start();
  q.SetSQL("INSERT INTO MARKLINE (MLKEY, MLTYPE, LAT, LNG, MLDESC) VALUES (?, ?, ?, ?, ?)");
  q.SetParams({int64_t{7}, int64_t{1}, int64_t(std::llround(lat * 1e6)), int64_t(std::llround(lon * 1e6)),
               wreck});
  q.Execute();
  q.SetParams({int64_t{8}, int64_t{1}, int64_t(std::llround((lat + 5) * 1e6)), int64_t(std::llround(lon * 1e6)),
               std::string("Far away")});
  q.Execute();
  tr.Commit();
  // The wide-area view reads no soundings, yet its first load must read the marks all the same.
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide-area view" : "normal view");
    NewSource();
    THeightSourceSettings st = hds->Settings();
    st.LoadMarks = true;
    st.WideArea = wide;
    hds->SetSettings(st);
    LoadAt(0, 0);
    EXPECT_TRUE(hds->LastError().empty()) << hds->LastError();
    EXPECT_EQ(hds->MarkCount(), 1);
    ASSERT_TRUE(hds->ApplyPendingMarks());
    EXPECT_EQ(uORV_Classes::MarkTable[0].Key, 2);
    EXPECT_EQ(uORV_Classes::MarkTable[0].MLType, -4);
    EXPECT_GT(uORV_Classes::MarkTable[1].Key, 0);
    EXPECT_EQ(uORV_Classes::MarkTable[1].Desc, wreck);
    EXPECT_EQ(uORV_Classes::MarkTable[2].MLType, -1);
    EXPECT_FALSE(hds->ApplyPendingMarks());
  }
}

// Readers under the read lock while the loader swaps windows: bounds and grid always belong to
// the same load.
TEST_F(HeightSourceTest, ReadersNeverSeeAHalfWrittenLoad) {
  Fill(-200, 200, -200, 200, 4, [](int, int) { return 1000; });
  Fill(1800, 2200, -200, 200, 4, [](int, int) { return 2000; });
  LoadAt(0, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop.load()) {
        TBQXBitmapHDS::TReadLock lock(*hds);
        const int centre = hds->WindowLeft() + kGrid / 2;
        const int16_t v = hds->HeightAt(kGrid / 2, kGrid / 2);
        if (hds->WindowRight() - hds->WindowLeft() != kGrid - 1) ++bad;
        if (centre == 0 && std::abs(v + 1000) > 5) ++bad;
        if (centre == 2000 && std::abs(v + 2000) > 5) ++bad;
        ++reads;
      }
    });
  for (int i = 0; i < 4; ++i) {
    hds->SetForceRefetch(true);
    LoadAt(i % 2 ? 0.f : 2000.f, 0);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

// Readers while the main thread regrids: every state a reader sees is one a whole regrid left.
TEST_F(HeightSourceTest, ReadersNeverSeeAHalfWrittenRegrid) {
  Fill(-120, 120, -120, 120, 2, [](int, int) { return 1000; });
  LoadAt(0, 0);
  auto squareSum = [&] {
    uint64_t sum = 0;
    for (int x = -10; x < 40; ++x)
      for (int y = -10; y < 40; ++y) sum = sum * 31 + static_cast<uint16_t>(hds->HeightAt(x - hds->WindowLeft(), y - hds->WindowBottom()));
    return sum;
  };
  std::mutex m;
  std::set<uint64_t> committed, seen;
  {
    TBQXBitmapHDS::TReadLock lock(*hds);
    committed.insert(squareSum());
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      std::set<uint64_t> mine;
      while (!stop.load()) {
        TBQXBitmapHDS::TReadLock lock(*hds);
        mine.insert(squareSum());
      }
      std::lock_guard l(m);
      seen.insert(mine.begin(), mine.end());
    });
  for (int i = 0; i < 40; ++i) {
    double mx, my;
    hds->GridCellToMercator(i % 30, (i * 7) % 30, mx, my);
    hds->AddLiveSounding(TDepthPoint{static_cast<float>(mx), static_cast<float>(my), -300.f - i});
    double w, s, e, n;
    hds->GridCellToLatLong(i % 30 - 8, (i * 7) % 30 - 8, w, s);
    hds->GridCellToLatLong(i % 30 + 8, (i * 7) % 30 + 8, e, n);
    hds->ReGridRaster(w, e, s, n);
    TBQXBitmapHDS::TReadLock lock(*hds);
    committed.insert(squareSum());
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(committed.size(), 10u);
  for (uint64_t v : seen) EXPECT_TRUE(committed.count(v)) << "a reader saw a half-written square";
}

}  // namespace
