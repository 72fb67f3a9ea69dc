#include "plotter/terrain/BenthoraTexturing.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Common/geo/Mercator.h"
#include "Common/terrain/DepthPalette.h"

namespace BenthoraTexturing {

const std::array<const char*, 4> kLandTextureFiles = {"textures/grass1A.jpg", "textures/grass1B.jpg",
                                                       "textures/rock1C.jpg", "textures/snow1D.jpg"};
const char* const kDetailMapFile = "textures/detailmap.jpg";

namespace {
constexpr QRgb kWhite = 0xFFFFFFFFu;
// What a texture that could not be read shows instead.
constexpr std::array<QRgb, 4> kPlain = {0xFF5A8C3Cu, 0xFF46732Du, 0xFF7D7469u, 0xFFF5F5F5u};
}  // namespace

TLandTextureSet::TLandTextureSet(TRandom random) : plain_(kPlain), random_(std::move(random)) {
  if (!random_) random_ = [this](int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); };
}

std::vector<std::string> TLandTextureSet::Load(const std::string& installFolder) {
  Free();
  std::vector<std::string> missing;
  for (size_t i = 0; i < kLandTextureFiles.size(); ++i) {
    std::string path = installFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kLandTextureFiles[i];
    QImage img;
    if (img.load(QString::fromStdString(path)) && !img.isNull())
      images_[i] = img.convertToFormat(QImage::Format_RGB32);
    else
      missing.push_back(path);
  }
  loaded_ = true;
  return missing;
}

void TLandTextureSet::Free() {
  for (QImage& i : images_) i = QImage();
  loaded_ = false;
  RowStarts = {};
}

void TLandTextureSet::SetTexture(TLandTexture t, const QImage& img) {
  images_[size_t(t)] = img.convertToFormat(QImage::Format_RGB32);
  loaded_ = true;
  RowStarts = {};
}

QRgb TLandTextureSet::LandTexel(TLandTexture t, int c, int r) {
  if (t == ltHighGrass) GrassLast = true;
  if (t == ltRock) GrassLast = SnowLast = false;
  if (t == ltSnow) SnowLast = true;
  return Texel(t, c, r);
}

QRgb TLandTextureSet::Texel(TLandTexture t, int c, int r) const {
  const QImage& img = images_[size_t(t)];
  if (img.isNull()) return plain_[size_t(t)];
  const int x = ((c % img.width()) + img.width()) % img.width();
  const int y = ((r % img.height()) + img.height()) % img.height();
  return reinterpret_cast<const QRgb*>(img.constScanLine(y))[x] | 0xFF000000u;
}

TLandTextureSet::TTexelRow TLandTextureSet::TexelRow(TLandTexture t, int r) const {
  const QImage& img = images_[size_t(t)];
  TTexelRow row;
  row.Plain = plain_[size_t(t)];
  if (img.isNull()) return row;
  row.Line = reinterpret_cast<const QRgb*>(img.constScanLine(r % img.height()));
  row.Width = img.width();
  if ((row.Width & (row.Width - 1)) == 0) row.Mask = row.Width - 1;
  return row;
}

QRgb TLandTextureSet::LandColour(int h, int w, int c, int r) {
  if (h <= w) return kWhite;
  const int d = h - w;
  if (d < 50) return LandTexel(ltLowGrass, c, r);
  if (d < 1000) return LandTexel(ltHighGrass, c, r);
  if (d < 1500) {
    const bool grass = GrassLast ? random_(20) < 18 : !(random_(20) < 18);
    return LandTexel(grass ? ltHighGrass : ltRock, c, r);
  }
  if (d < 2000) return LandTexel(random_(20) < 15 ? ltRock : ltHighGrass, c, r);
  if (d < 10000) return LandTexel(ltRock, c, r);
  if (d < 12000) {
    const bool rock = SnowLast ? random_(60) < 50 : !(random_(60) > 50);
    return LandTexel(rock ? ltRock : ltSnow, c, r);
  }
  return LandTexel(ltSnow, c, r);
}

QRgb DepthColour(const TDepthPalette& palette, int h, int w) {
  const int n = palette.BandCount();
  if (h >= w || n == 0) return kWhite;
  int i = 0;
  while (i < n - 1 && palette.GetBand(i).To < h) ++i;
  const TPaletteBand& b = palette.GetBand(i);
  if (!palette.Smooth) return qRgb(b.StartR, b.StartG, b.StartB);
  // A band of no width takes its start colour.
  const double width = double(b.To) - b.From;
  const double t = width != 0 ? std::clamp((double(h) - b.From) / width, 0.0, 1.0) : 0.0;
  auto mix = [t](uint8_t s, uint8_t e) { return int(std::nearbyint(t * e + (1 - t) * s)); };
  return qRgb(mix(b.StartR, b.EndR), mix(b.StartG, b.EndG), mix(b.StartB, b.EndB));
}

void TDepthColourTable::Build(const TDepthPalette& palette, int w) {
  table_.assign(65536, kWhite);
  const int n = palette.BandCount();
  const int top = std::min(w, 32768);
  if (n == 0) return;
  // DepthColour for every height, walking the bands once: the first band reaching up to h can
  // only move on as h grows.
  int i = 0;
  for (int h = -32768; h < top; ++h) {
    while (i < n - 1 && palette.GetBand(i).To < h) ++i;
    const TPaletteBand& b = palette.GetBand(i);
    QRgb colour;
    if (!palette.Smooth) {
      colour = qRgb(b.StartR, b.StartG, b.StartB);
    } else {
      const double width = double(b.To) - b.From;
      const double t = width != 0 ? std::clamp((double(h) - b.From) / width, 0.0, 1.0) : 0.0;
      // nearbyint of a value in 0..255, ties to even, without the library call per channel.
      auto mix = [t](uint8_t s, uint8_t e) {
        const double v = t * e + (1 - t) * s;
        const int i = int(v);
        const double rest = v - i;
        return rest > 0.5 || (rest == 0.5 && (i & 1)) ? i + 1 : i;
      };
      colour = qRgb(mix(b.StartR, b.EndR), mix(b.StartG, b.EndG), mix(b.StartB, b.EndB));
    }
    table_[size_t(h + 32768)] = colour;
  }
}

namespace {

void ensureBitmap(QImage& bitmap, int size) {
  if (bitmap.width() != size || bitmap.height() != size || bitmap.format() != QImage::Format_RGB32)
    bitmap = QImage(size, size, QImage::Format_RGB32);
}

QRgb* row(QImage& img, int r) { return reinterpret_cast<QRgb*>(img.scanLine(r)); }

// The rows of a bitmap, its pixels taken once (scanLine checks for sharing on every call).
struct TRows {
  explicit TRows(QImage& img) : bits(img.bits()), stride(img.bytesPerLine()) {}
  QRgb* operator()(int r) const { return reinterpret_cast<QRgb*>(bits + stride * r); }
  uchar* bits;
  qsizetype stride;
};

}  // namespace

TRowBand RowsOfCells(int size, int bottom, int top) {
  // Pixel row r shows y = size - 1 - r.
  TRowBand b{size - std::min(top, size), size - std::max(bottom, 0)};
  if (b.Empty()) b = {};
  return b;
}

std::array<TRowBand, 2> PlaceShadingRows(QImage& image, const uint32_t* pixels, int size, int left, int bottom,
                                         int first, int last) {
  std::array<TRowBand, 2> written{};
  first = std::clamp(first, 0, size), last = std::clamp(last, first, size);
  if (first == last || image.width() != size || image.height() != size) return written;
  auto wrap = [size](int v) { return ((v % size) + size) % size; };
  const int shift = wrap(left);
  for (int y = first; y < last; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(wrap(y + bottom)));
    const uint32_t* from = pixels + static_cast<size_t>(y) * size;
    // Cell x goes to column x + shift, the last `shift` cells round to the front.
    for (int x = 0; x < size - shift; ++x) line[x + shift] = from[x] | 0xFF000000u;
    for (int x = size - shift; x < size; ++x) line[x + shift - size] = from[x] | 0xFF000000u;
  }
  const int a = wrap(first + bottom), n = last - first;
  if (a + n <= size) {
    written[0] = {a, a + n};
  } else {
    written[0] = {a, size};
    written[1] = {0, a + n - size};
  }
  return written;
}

// The grids run column by column and the bitmap row by row. Walking a row across the columns
// reads one value every 2 KB, which the caches cannot hold (the addresses fall into the same few
// sets); so each square block of the grid is first copied, column by column, into a small tile
// in row order, and the bitmap's rows are coloured from it.
constexpr int kBlock = 64;

// f(r, c0, c1, h) for the rows first..last-1: h[c - c0] is the height of pixel (c, r),
// c0 <= c < c1.
template <class F>
void forEachCell(const TGrids& g, int first, int last, F&& f) {
  const int size = g.Size;
  alignas(64) int16_t tile[kBlock][kBlock];
  for (int r0 = first; r0 < last; r0 += kBlock)
    for (int c0 = 0; c0 < size; c0 += kBlock) {
      const int r1 = std::min(last, r0 + kBlock), c1 = std::min(size, c0 + kBlock), n = r1 - r0;
      for (int c = c0; c < c1; ++c) {
        // Pixel row r shows y = size - 1 - r: the block's rows are y = size - r1 .. size - 1 - r0.
        const int16_t* column = g.Height + size_t(c) * size + (size - r1);
        for (int k = 0; k < n; ++k) tile[n - 1 - k][c - c0] = column[k];
      }
      for (int r = r0; r < r1; ++r) f(r, c0, c1, tile[r - r0]);
    }
}

namespace {

enum : uint8_t { kGrassBit = 1, kSnowBit = 2 };

uint8_t flagsOf(const TLandTextureSet& land) {
  return uint8_t((land.GrassLast ? kGrassBit : 0) | (land.SnowLast ? kSnowBit : 0));
}

void setFlags(TLandTextureSet& land, uint8_t f) {
  land.GrassLast = f & kGrassBit;
  land.SnowLast = f & kSnowBit;
}

// Kind 0 (and kind 1 when table is set: the depth colours, indexed by height) on rows
// first..last-1, the picks starting from the flags `in`. Notes the flags each row starts with in
// starts[r]; returns the flags after the last row.
//
// The picks go row by row (top to bottom, each left to right): the random mixes depend on the
// two last-pick flags. Cells of fixed texture are coloured in blocks, noting per row the last
// cell that sets or clears each flag; rows holding a mixed cell are then walked in order.
uint8_t colourRows(QImage& bitmap, const TGrids& g, int w, TLandTextureSet& land, const QRgb* table, int first,
                   int last, uint8_t in, uint8_t* starts) {
  enum : uint8_t { kNone, kSet, kClear };
  const size_t n = size_t(std::max(0, last - first));
  static thread_local std::vector<uint8_t> grass, snow, mixed;
  grass.assign(n, kNone);
  snow.assign(n, kNone);
  mixed.assign(n, 0);
  // The texels of each row, taken once rather than in every block.
  static thread_local std::vector<std::array<TLandTextureSet::TTexelRow, 4>> texels;
  texels.resize(n);
  for (int r = first; r < last; ++r)
    for (int t = 0; t < 4; ++t) texels[size_t(r - first)][size_t(t)] = land.TexelRow(TLandTexture(t), r);
  const TRows rows(bitmap);
  const int level = w;
  uint8_t* const grassOf = grass.data();
  uint8_t* const snowOf = snow.data();
  uint8_t* const mixedOf = mixed.data();
  forEachCell(g, first, last, [=, &rows](int r, int c0, int c1, const int16_t* heights) {
    QRgb* line = rows(r);
    const size_t k = size_t(r - first);
    const auto& [low, high, rock, snowRow] = texels[k];
    // Kept in locals: a byte store may alias anything, so the compiler would reload after each.
    uint8_t grassEvent = kNone, snowEvent = kNone, mixedRow = 0;
    for (int c = c0; c < c1; ++c) {
      const int h = heights[c - c0];
      if (h <= level) {
        line[c] = table ? table[h] : kWhite;
        continue;
      }
      const int d = h - level;
      if ((d >= 1000 && d < 2000) || (d >= 10000 && d < 12000)) {
        mixedRow = 1;
        continue;
      }
      // The fixed bands' texels; the flags they leave are noted per row, not set here.
      if (d < 50) {
        line[c] = low.At(c);
      } else if (d < 1000) {
        line[c] = high.At(c);
        grassEvent = kSet;
      } else if (d < 10000) {
        line[c] = rock.At(c);
        grassEvent = snowEvent = kClear;
      } else {
        line[c] = snowRow.At(c);
        snowEvent = kSet;
      }
    }
    // Blocks come left to right along a row: a later event overrides.
    if (grassEvent != kNone) grassOf[k] = grassEvent;
    if (snowEvent != kNone) snowOf[k] = snowEvent;
    mixedOf[k] |= mixedRow;
  });
  uint8_t flags = in;
  for (int r = first; r < last; ++r) {
    const size_t k = size_t(r - first);
    starts[r] = flags;
    if (!mixed[k]) {
      if (grass[k] != kNone) flags = uint8_t(grass[k] == kSet ? flags | kGrassBit : flags & ~kGrassBit);
      if (snow[k] != kNone) flags = uint8_t(snow[k] == kSet ? flags | kSnowBit : flags & ~kSnowBit);
      continue;
    }
    setFlags(land, flags);
    QRgb* line = rows(r);
    const int y = g.Size - 1 - r;
    for (int c = 0; c < g.Size; ++c) {
      const int h = g.Height[size_t(c) * g.Size + y];
      if (h > w) line[c] = land.LandColour(h, w, c, r);
    }
    flags = flagsOf(land);
  }
  return flags;
}

// A whole land bitmap (with table, land and depth), noting where its rows' picks started.
void buildWhole(QImage& bitmap, const TGrids& g, int w, TLandTextureSet& land, const QRgb* table) {
  ensureBitmap(bitmap, g.Size);
  TLandTextureSet::TRowStarts& s = land.RowStarts;
  s.Size = g.Size;
  s.Level = w;
  s.Flags.assign(size_t(g.Size) + 1, 0);
  s.Flags[size_t(g.Size)] = colourRows(bitmap, g, w, land, table, 0, g.Size, flagsOf(land), s.Flags.data());
  setFlags(land, s.Flags[size_t(g.Size)]);
}

const QRgb* tableOf(const TDepthColourTable& colours) {
  return colours.Data() ? colours.Data() + 32768 : nullptr;
}

}  // namespace

void BuildLandColours(QImage& bitmap, const TGrids& g, int w, TLandTextureSet& land) {
  buildWhole(bitmap, g, w, land, nullptr);
}

void BuildTerrainColours(QImage& bitmap, const TGrids& g, int w, TLandTextureSet& land, const TDepthColourTable& colours) {
  const QRgb* table = tableOf(colours);
  if (!table) {  // no palette yet: kind 1 leaves the bitmap as it is
    BuildLandColours(bitmap, g, w, land);
    return;
  }
  buildWhole(bitmap, g, w, land, table);
}

TRowBand RebuildTerrainRows(QImage& bitmap, const TGrids& g, int w, TLandTextureSet& land,
                            const TDepthColourTable* colours, TRowBand band) {
  const int n = g.Size;
  const QRgb* table = colours ? tableOf(*colours) : nullptr;
  TLandTextureSet::TRowStarts& s = land.RowStarts;
  if (bitmap.width() != n || bitmap.height() != n || bitmap.format() != QImage::Format_RGB32 || s.Size != n ||
      s.Level != w || s.Flags.size() != size_t(n) + 1) {
    // From the flags the last bitmap started with, as the rows would have been.
    if (s.Size == n && s.Flags.size() == size_t(n) + 1) setFlags(land, s.Flags[0]);
    buildWhole(bitmap, g, w, land, table);
    return {0, n};
  }
  band.First = std::clamp(band.First, 0, n);
  band.Last = std::clamp(band.Last, band.First, n);
  if (band.Empty()) return {};
  // A change of the flags a row ends with runs on into the rows below until they meet the
  // flags of the last build again; a few rows at a time.
  constexpr int kRun = 8;
  int first = band.First, last = band.Last;
  uint8_t flags = s.Flags[size_t(first)];
  for (;;) {
    flags = colourRows(bitmap, g, w, land, table, first, last, flags, s.Flags.data());
    if (last == n) {
      s.Flags[size_t(n)] = flags;
      break;
    }
    if (s.Flags[size_t(last)] == flags) break;
    first = last;
    last = std::min(n, last + kRun);
  }
  setFlags(land, s.Flags[size_t(n)]);
  return {band.First, last};
}

namespace {
void depthRows(QImage& bitmap, const TGrids& g, const TDepthColourTable& colours, int w, int first, int last) {
  ensureBitmap(bitmap, g.Size);
  const QRgb* table = tableOf(colours);
  if (!table) return;
  const TRows rows(bitmap);
  const int level = w;
  forEachCell(g, first, last, [table, level, &rows](int r, int c0, int c1, const int16_t* heights) {
    QRgb* line = rows(r);
    for (int c = c0; c < c1; ++c) {
      const int h = heights[c - c0];
      if (h <= level) line[c] = table[h];
    }
  });
}
}  // namespace

void BuildDepthColours(QImage& bitmap, const TGrids& g, const TDepthColourTable& colours, int w) {
  depthRows(bitmap, g, colours, w, 0, g.Size);
}

void BuildDepthColours(QImage& bitmap, const TGrids& g, const TDepthColourTable& colours, int w, TRowBand band) {
  depthRows(bitmap, g, colours, w, std::clamp(band.First, 0, g.Size), std::clamp(band.Last, 0, g.Size));
}

void BuildSeafloorColours(QImage& bitmap, const TGrids& g, int w, TLandTextureSet& land, bool enabled,
                          bool fullArea, const QImage& mask, const TSeafloorLookup& lookup) {
  ensureBitmap(bitmap, g.Size);
  if (!enabled || !lookup) {
    bitmap.fill(Qt::black);
    return;
  }
  const bool useMask = !fullArea && mask.width() == g.Size && mask.height() == g.Size;
  for (int r = 0; r < g.Size; ++r) {
    QRgb* line = row(bitmap, r);
    const uchar* m = useMask ? mask.constScanLine(r) : nullptr;
    const int y = g.Size - 1 - r;
    for (int c = 0; c < g.Size; ++c) {
      const size_t i = size_t(c) * g.Size + y;
      const int h = g.Height[i];
      if (h > w) line[c] = land.LandColour(h, w, c, r);
      else if (m && m[c] == 255) line[c] = kWhite;
      else line[c] = lookup(g.Rough ? g.Rough[i] : 0, g.Hard ? g.Hard[i] : 0) | 0xFF000000u;
    }
  }
}

void TSeafloorCoverage::Update(int size, double west, double east, double south, double north,
                               const std::vector<TRHPoint>& points) {
  if (full_ || mask_.width() != size) {
    mask_ = QImage(size, size, QImage::Format_Grayscale8);
    mask_.fill(255);
  }
  const TMerc frame(west, east, south, north, size, size);
  double e0, n0, e1, n1;
  frame.PixelToMetres(0, 0, e0, n0);
  frame.PixelToMetres(1024, 1024, e1, n1);
  const double mx = (e1 - e0) / 1024, my = (n0 - n1) / 1024;
  const size_t count = full_ ? points.size() : std::min(points.size(), points.size() - std::min(done_, points.size()));
  if (mx > 0 && my > 0 && count > 0) {
    QPainter p(&mask_);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (size_t k = 0; k < count; ++k) {
      const int c = int(std::nearbyint((points[k].x - e0) / mx));
      const int r = int(std::nearbyint((n0 - points[k].y) / my));
      if (c >= 0 && c <= size && r >= 0 && r <= size) p.drawEllipse(QPoint(c, r), 15, 15);
    }
  }
  done_ = points.size();
  full_ = false;
}

TTexGenPlanes WindowPlanes(int left, int right, int bottom, int size, int tileSize) {
  const double d = double(right) - left;
  TTexGenPlanes p;
  if (d <= 0) return p;
  const double shift = double(size / 2) / d * tileSize / d;
  p.S = {float(1 / d), 0, 0, float(-left / d - shift)};
  p.T = {0, float(1 / d), 0, float(-bottom / d - shift)};
  return p;
}

}  // namespace BenthoraTexturing
