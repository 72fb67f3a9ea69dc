#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "Common/terrain/DepthPalette.h"
#include "Common/geo/Mercator.h"
#include "plotter/terrain/BenthoraTexturing.h"
#include "support/TempDir.h"

using namespace BenthoraTexturing;

namespace {

// A land set whose textures are plain colours, and a generator that replays given draws.
struct Land {
  std::deque<int> draws;
  TLandTextureSet set{[this](int n) {
    if (draws.empty()) return n - 1;
    const int v = draws.front();
    draws.pop_front();
    return v;
  }};
  Land() {
    for (int t = 0; t < 4; ++t) {
      QImage img(4, 4, QImage::Format_RGB32);
      img.fill(kColour[t]);
      img.setPixel(1, 2, qRgb(1, 2, 3 + t));  // one texel apart, to see (c mod w, r mod h)
      set.SetTexture(TLandTexture(t), img);
    }
  }
  static constexpr QRgb kColour[4] = {0xFF00FF00u, 0xFF008000u, 0xFF808080u, 0xFFFFFFFFu};
};

// A palette folder with a one-band built-in palette, for the palette's constructor.
std::string paletteFolder() {
  static testsupport::TempDir dir;
  std::filesystem::create_directories(dir.path() / "BenthoraPalettes");
  std::ofstream(dir.path() / "BenthoraPalettes" / "pal0.cpt") << "-100 0 0 0 0 0 0 0\n";
  return dir.path().string();
}

TDepthPalette twoBands(bool smooth) {
  TDepthPalette p(paletteFolder());
  p.Clear();
  p.AddBand(-100, -50, 0, 0, 100, 0, 0, 200);   // deep: blue 100 -> 200
  p.AddBand(-50, 0, 200, 0, 0, 100, 0, 0);      // shallow: red 200 -> 100
  p.Smooth = smooth;
  return p;
}

}  // namespace

TEST(Texturing, LandColourBandsOverTheWaterLevel) {
  Land l;
  const int w = 20;  // sea height 2 m inshore
  struct Case {
    int h;
    QRgb colour;
  } cases[] = {{w, 0xFFFFFFFFu}, {15, 0xFFFFFFFFu}, {w + 49, Land::kColour[0]}, {w + 50, Land::kColour[1]},
               {w + 999, Land::kColour[1]}, {w + 2500, Land::kColour[2]}, {w + 12000, Land::kColour[3]}};
  for (const Case& c : cases) EXPECT_EQ(l.set.LandColour(c.h, w, 0, 0), c.colour) << c.h;
  EXPECT_EQ(l.set.LandColour(w + 10, w, 5, 6), qRgb(1, 2, 3));  // texel (5 mod 4, 6 mod 4)
}

TEST(Texturing, MixedBandsFollowTheLastPick) {
  Land l;
  // 1000..1500: after high grass, 17 keeps grass and 18 turns to rock; after rock the reverse.
  l.set.GrassLast = true;
  l.draws = {17, 18, 17, 18};
  EXPECT_EQ(l.set.LandColour(1200, 0, 0, 0), Land::kColour[1]);
  EXPECT_EQ(l.set.LandColour(1200, 0, 0, 0), Land::kColour[2]);
  EXPECT_FALSE(l.set.GrassLast);
  EXPECT_EQ(l.set.LandColour(1200, 0, 0, 0), Land::kColour[2]);
  EXPECT_EQ(l.set.LandColour(1200, 0, 0, 0), Land::kColour[1]);
  // 1500..2000: rock below 15.
  l.draws = {14, 15};
  EXPECT_EQ(l.set.LandColour(1700, 0, 0, 0), Land::kColour[2]);
  EXPECT_EQ(l.set.LandColour(1700, 0, 0, 0), Land::kColour[1]);
  // 10000..12000: after snow, rock below 50; after rock, snow only above 50.
  l.set.SnowLast = true;
  l.draws = {49, 50, 50, 51};
  EXPECT_EQ(l.set.LandColour(11000, 0, 0, 0), Land::kColour[2]);
  EXPECT_FALSE(l.set.SnowLast);
  EXPECT_EQ(l.set.LandColour(11000, 0, 0, 0), Land::kColour[2]);
  EXPECT_EQ(l.set.LandColour(11000, 0, 0, 0), Land::kColour[2]);
  EXPECT_EQ(l.set.LandColour(11000, 0, 0, 0), Land::kColour[3]);
  EXPECT_TRUE(l.set.SnowLast);
}

TEST(Texturing, TheLandBitmapPicksInRowOrder) {
  // Heights over every band, mixed bands included; the bitmap must hold what a plain walk of the
  // rows (top to bottom, each left to right) with the same draws gives.
  const int n = 150;
  std::vector<int16_t> height(size_t(n) * n);
  uint32_t s = 7;
  const int fixed[] = {-100, 40, 500, 5000, 13000};
  for (size_t i = 0; i < height.size(); ++i) {
    s = s * 1103515245u + 12345u;
    // The upper rows hold no mixed band: their flags come from the blocks.
    height[i] = int16_t(int(i % n) >= n / 2 ? fixed[(s >> 8) % 5] : int((s >> 8) % 14000) - 500);
  }
  auto draws = [](uint32_t seed) {
    return [seed](int k) mutable {
      seed = seed * 22695477u + 1u;
      return int((seed >> 10) % uint32_t(k));
    };
  };
  TLandTextureSet blocks(draws(3)), plain(draws(3));
  for (int t = 0; t < 4; ++t) {
    QImage img(5, 3, QImage::Format_RGB32);
    img.fill(Land::kColour[t]);
    img.setPixel(t, 1, qRgb(9, 9, 9 * t));
    blocks.SetTexture(TLandTexture(t), img);
    plain.SetTexture(TLandTexture(t), img);
  }
  const TGrids g{n, height.data(), nullptr, nullptr};
  QImage bmp;
  BuildLandColours(bmp, g, 20, blocks);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const int h = height[size_t(c) * n + (n - 1 - r)];
      const QRgb want = h > 20 ? plain.LandColour(h, 20, c, r) : qRgb(255, 255, 255);
      ASSERT_EQ(bmp.pixel(c, r), want) << c << "," << r;
    }
  EXPECT_EQ(blocks.GrassLast, plain.GrassLast);
  EXPECT_EQ(blocks.SnowLast, plain.SnowLast);
}

TEST(Texturing, RebuildingTheChangedRowsGivesTheWholeBuildsPicture) {
  // A grid over every band, mixed ones included; a square of it changes (as a live regrid does)
  // and only its rows are coloured again. The picture and the flags left must be those of a whole
  // build of the changed grid from the same starting flags. The generators give the same draw
  // every time, so both builds pick alike wherever they start with the same flags.
  const int n = 150;  // not a multiple of the block size
  std::vector<int16_t> grid(size_t(n) * n);
  uint32_t seed = 11;
  for (int16_t& h : grid) {
    seed = seed * 1103515245u + 12345u;
    h = int16_t(int((seed >> 8) % 14000) - 500);
  }
  // Every row starts in the grass mix: its first pick shows the flags the row starts with.
  for (int y = 0; y < n; ++y) grid[size_t(y)] = 1200;
  struct Case {
    const char* name;
    int draw;          // -1: n - 1 for a draw of 0..n-1
    int x0, y0, side;  // the changed square, in cells
    int16_t height;    // what it becomes
    bool withDepth;    // kinds 0 and 1 at once, else kind 0 and then kind 1 on the rows coloured
    int level;         // water level of the rebuild (the first build uses 20)
    bool runsOn;       // the rows end with other flags: the rows below follow
  } cases[] = {
      {"middle, to high grass", 0, 40, 60, 32, 500, true, 20, false},
      {"right edge, to high grass", 0, n - 16, 50, 16, 500, false, 20, true},
      {"right edge to the bottom, to rock", -1, n - 16, 0, 16, 5000, false, 20, false},
      {"top right, to the snow mix", 0, n - 40, n - 20, 20, 11000, true, 20, false},
      {"into the water", -1, 0, 70, 64, -300, false, 20, false},
      {"another water level: all of it", 0, 10, 10, 8, 700, true, 30, false},
  };
  const TDepthPalette pal = twoBands(true);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto draw = [d = k.draw](int m) { return d < 0 ? m - 1 : d; };
    TLandTextureSet patched(draw), whole(draw);
    for (int t = 0; t < 4; ++t) {
      // Widths 5, 4, 8, 3: masked and divided texel lookups alike.
      QImage img(t == 1 ? 4 : t == 2 ? 8 : 5 - 2 * (t == 3), 3 + t, QImage::Format_RGB32);
      img.fill(Land::kColour[t]);
      img.setPixel(t % img.width(), 1, qRgb(9, 9, 9 * t));
      patched.SetTexture(TLandTexture(t), img);
      whole.SetTexture(TLandTexture(t), img);
    }
    patched.GrassLast = whole.GrassLast = true;
    TDepthColourTable first, colours;
    first.Build(pal, 20);
    colours.Build(pal, k.level);
    std::vector<int16_t> height = grid;
    QImage bmp;
    BuildTerrainColours(bmp, TGrids{n, height.data(), nullptr, nullptr}, 20, patched, first);
    for (int x = k.x0; x < k.x0 + k.side; ++x)
      for (int y = k.y0; y < k.y0 + k.side; ++y) height[size_t(x) * n + y] = k.height;
    const TGrids g{n, height.data(), nullptr, nullptr};
    const TRowBand rows = RowsOfCells(n, k.y0, k.y0 + k.side);
    ASSERT_EQ(rows.Last - rows.First, std::min(k.side, n - k.y0));
    const TRowBand done = RebuildTerrainRows(bmp, g, k.level, patched, k.withDepth ? &colours : nullptr, rows);
    if (!k.withDepth) BuildDepthColours(bmp, g, colours, k.level, done);
    EXPECT_LE(done.First, rows.First);
    EXPECT_GE(done.Last, rows.Last);
    EXPECT_EQ(done.Last > rows.Last && k.level == 20, k.runsOn);
    if (k.level != 20) {
      EXPECT_EQ(done.Last - done.First, n);
    }

    QImage want;
    BuildLandColours(want, g, k.level, whole);
    BuildDepthColours(want, g, colours, k.level);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) ASSERT_EQ(bmp.pixel(c, r), want.pixel(c, r)) << c << "," << r;
    EXPECT_EQ(patched.GrassLast, whole.GrassLast);
    EXPECT_EQ(patched.SnowLast, whole.SnowLast);
  }
}

TEST(Texturing, DepthColoursPickTheBandAndBlend) {
  const TDepthPalette flat = twoBands(false), smooth = twoBands(true);
  EXPECT_EQ(DepthColour(flat, -75, 20), qRgb(0, 0, 100));
  EXPECT_EQ(DepthColour(flat, -20, 20), qRgb(200, 0, 0));
  EXPECT_EQ(DepthColour(flat, 20, 20), qRgb(255, 255, 255));  // at the water level
  EXPECT_EQ(DepthColour(smooth, -75, 20), qRgb(0, 0, 150));
  EXPECT_EQ(DepthColour(smooth, -50, 20), qRgb(0, 0, 200));   // the first band reaching h
  EXPECT_EQ(DepthColour(smooth, 10, 20), qRgb(100, 0, 0));    // beyond every band: the last, t clamped
  EXPECT_EQ(DepthColour(smooth, -500, 20), qRgb(0, 0, 100));  // below the first band: t clamped to 0
  // A band of no width takes its start colour.
  TDepthPalette thin(paletteFolder());
  thin.Clear();
  thin.AddBand(-30, -30, 10, 20, 30, 200, 200, 200);
  thin.Smooth = true;
  EXPECT_EQ(DepthColour(thin, -30, 0), qRgb(10, 20, 30));
  EXPECT_EQ(DepthColour(thin, -10, 0), qRgb(10, 20, 30));
  TDepthColourTable table;
  table.Build(smooth, 20);
  EXPECT_EQ(table(-75), DepthColour(smooth, -75, 20));
  EXPECT_EQ(table(25), qRgb(255, 255, 255));
  // The table is DepthColour at every height, also for bands out of order and of no width.
  TDepthPalette odd(paletteFolder());
  odd.Clear();
  odd.AddBand(-40, -10, 1, 2, 3, 90, 80, 70);
  odd.AddBand(-300, -60, 0, 50, 100, 200, 150, 100);
  odd.AddBand(-60, -60, 9, 9, 9, 9, 9, 9);
  odd.AddBand(-10, 5, 250, 0, 0, 0, 250, 0);
  for (const TDepthPalette* p : std::initializer_list<const TDepthPalette*>{&flat, &smooth, &thin, &odd})
    for (int w : {-20, 0, 20}) {
      table.Build(*p, w);
      for (int h = -32768; h <= 32767; ++h) ASSERT_EQ(table(h), DepthColour(*p, h, w)) << h << " w " << w;
    }
  odd.Smooth = true;
  table.Build(odd, 0);
  for (int h = -32768; h <= 32767; ++h) ASSERT_EQ(table(h), DepthColour(odd, h, 0)) << h;
}

TEST(Texturing, BitmapsShowCellsBottomUpAndKeepLandOverDepth) {
  Land l;
  const int n = 4;
  std::vector<int16_t> height(n * n, -75), rough(n * n, 3), hard(n * n, 7);
  height[size_t(0) * n + 3] = 500;  // cell (0, 3): land, top-left pixel
  height[size_t(2) * n + 0] = 15;   // cell (2, 0): water below W = 20, bottom row
  const TGrids g{n, height.data(), rough.data(), hard.data()};
  QImage bmp;
  BuildLandColours(bmp, g, 20, l.set);
  EXPECT_EQ(bmp.pixel(0, 0), Land::kColour[1]);
  EXPECT_EQ(bmp.pixel(1, 1), qRgb(255, 255, 255));
  const TDepthPalette pal = twoBands(false);
  TDepthColourTable colours;
  colours.Build(pal, 20);
  BuildDepthColours(bmp, g, colours, 20);
  EXPECT_EQ(bmp.pixel(0, 0), Land::kColour[1]);
  EXPECT_EQ(bmp.pixel(1, 1), qRgb(0, 0, 100));
  EXPECT_EQ(bmp.pixel(2, 3), qRgb(200, 0, 0));

  // Seafloor: the lookup's colour under water; white where the track-line mask is white.
  const TSeafloorLookup lookup = [](int r, int h) { return qRgb(r * 10, h * 10, 0); };
  QImage mask(n, n, QImage::Format_Grayscale8);
  mask.fill(0);
  mask.scanLine(3)[3] = 255;
  QImage sea;
  BuildSeafloorColours(sea, g, 20, l.set, true, false, mask, lookup);
  EXPECT_EQ(sea.pixel(0, 0), Land::kColour[1]);
  EXPECT_EQ(sea.pixel(1, 1), qRgb(30, 70, 0));
  EXPECT_EQ(sea.pixel(3, 3), qRgb(255, 255, 255));
  BuildSeafloorColours(sea, g, 20, l.set, true, true, mask, lookup);
  EXPECT_EQ(sea.pixel(3, 3), qRgb(30, 70, 0));
  BuildSeafloorColours(sea, g, 20, l.set, false, true, mask, lookup);
  EXPECT_EQ(sea.pixel(0, 0), qRgb(0, 0, 0));
}

TEST(Texturing, CoverageMaskDrawsOnlyTheNewestPoints) {
  TSeafloorCoverage cov;
  const int n = 256;
  // A frame over 0.1 degree; the samples in Mercator metres of its centre and of a corner.
  const double west = 5, east = 5.1, south = 55, north = 55.1;
  std::vector<TRHPoint> pts;
  const TMerc frame(west, east, south, north, n, n);
  auto at = [&](double c, double r) {
    double x, y;
    frame.PixelToMetres(c, r, x, y);
    return TRHPoint{float(x), float(y), 1, 1};
  };
  pts.push_back(at(n / 2, n / 2));
  cov.Update(n, west, east, south, north, pts);
  EXPECT_EQ(qGray(cov.Mask().pixel(n / 2, n / 2)), 0);
  EXPECT_EQ(qGray(cov.Mask().pixel(n / 2 + 20, n / 2)), 255);
  EXPECT_EQ(qGray(cov.Mask().pixel(10, 10)), 255);
  // A new point goes to the front; only it is drawn now.
  pts.insert(pts.begin(), at(10, 10));
  cov.Update(n, west, east, south, north, pts);
  EXPECT_EQ(qGray(cov.Mask().pixel(10, 10)), 0);
  EXPECT_EQ(cov.Done(), 2u);
  // A full rebuild starts white again.
  cov.RequestFullRebuild();
  cov.Update(n, west, east, south, north, {});
  EXPECT_EQ(qGray(cov.Mask().pixel(n / 2, n / 2)), 255);
}

TEST(Texturing, WindowPlanesPutTheBitmapOnTheLoadedWindow) {
  const TTexGenPlanes p = WindowPlanes(-512, 511, -512, 1024, 32);
  const double shift = 512.0 / 1023 * 32 / 1023;
  auto s = [&](double x) { return p.S[0] * x + p.S[3]; };
  auto t = [&](double y) { return p.T[1] * y + p.T[3]; };
  EXPECT_NEAR(s(-512), -shift, 1e-6);
  EXPECT_NEAR(s(511), 1 - shift, 1e-6);
  EXPECT_NEAR(t(511), 1 - shift, 1e-6);
  EXPECT_EQ(p.S[1], 0);
  EXPECT_EQ(p.T[0], 0);
}

TEST(Texturing, PlacingTheChangedShadingRowsGivesTheWholePlacement) {
  // A 16 x 16 shading turned for several window corners (negative, wrapping the rows round the
  // texture's end); a later shading differs in rows 5..8 only.
  constexpr int n = 16;
  std::vector<uint32_t> before(n * n), after(n * n);
  for (int i = 0; i < n * n; ++i) before[size_t(i)] = after[size_t(i)] = 0x00010203u * uint32_t(i % 251);
  for (int r = 5; r < 9; ++r)
    for (int x = 0; x < n; ++x) after[size_t(r * n + x)] = 0x00FF0000u | uint32_t(r * 16 + x);
  struct Corner {
    int left, bottom;
    TRowBand first, second;  // the image rows the changed rows land on
  } corners[] = {{0, 0, {5, 9}, {}}, {-512, -512, {5, 9}, {}}, {3, 9, {14, 16}, {0, 2}}, {-7, -13, {8, 12}, {}}};
  for (const Corner& c : corners) {
    QImage whole(n, n, QImage::Format_RGB32), rows(n, n, QImage::Format_RGB32);
    PlaceShadingRows(rows, before.data(), n, c.left, c.bottom, 0, n);
    const auto written = PlaceShadingRows(rows, after.data(), n, c.left, c.bottom, 5, 9);
    const auto all = PlaceShadingRows(whole, after.data(), n, c.left, c.bottom, 0, n);
    EXPECT_EQ(rows, whole) << c.left << "," << c.bottom;
    EXPECT_EQ(written[0].First, c.first.First);
    EXPECT_EQ(written[0].Last, c.first.Last);
    EXPECT_EQ(written[1].First, c.second.First);
    EXPECT_EQ(written[1].Last, c.second.Last);
    EXPECT_EQ(all[0].Last - all[0].First + all[1].Last - all[1].First, n);
    // Texture coordinate 0 falls on the window's first cell, fully opaque.
    const int w = ((c.left % n) + n) % n, b = ((c.bottom % n) + n) % n;
    EXPECT_EQ(whole.pixel(w, b), 0xFF000000u | after[0]);
  }
}
