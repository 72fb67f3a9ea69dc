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
}

void TLandTextureSet::SetTexture(TLandTexture t, const QImage& img) {
  images_[size_t(t)] = img.convertToFormat(QImage::Format_RGB32);
  loaded_ = true;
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
      auto mix = [t](uint8_t s, uint8_t e) { return int(std::nearbyint(t * e + (1 - t) * s)); };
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

// The grids run column by column and the bitmap row by row. Walking a row across the columns
// reads one value every 2 KB, which the caches cannot hold (the addresses fall into the same few
// sets); so each square block of the grid is first copied, column by column, into a small tile
// in row order, and the bitmap's rows are coloured from it.
constexpr int kBlock = 64;

// f(r, c0, c1, h): h[c - c0] is the height of pixel (c, r), c0 <= c < c1.
template <class F>
void forEachCell(const TGrids& g, F&& f) {
  const int size = g.Size;
  alignas(64) int16_t tile[kBlock][kBlock];
  for (int r0 = 0; r0 < size; r0 += kBlock)
    for (int c0 = 0; c0 < size; c0 += kBlock) {
      const int r1 = std::min(size, r0 + kBlock), c1 = std::min(size, c0 + kBlock), n = r1 - r0;
      for (int c = c0; c < c1; ++c) {
        // Pixel row r shows y = size - 1 - r: the block's rows are y = size - r1 .. size - 1 - r0.
        const int16_t* column = g.Height + size_t(c) * size + (size - r1);
        for (int k = 0; k < n; ++k) tile[n - 1 - k][c - c0] = column[k];
      }
      for (int r = r0; r < r1; ++r) f(r, c0, c1, tile[r - r0]);
    }
}

void BuildLandColours(QImage& bitmap, const TGrids& g, int w, TLandTextureSet& land) {
  ensureBitmap(bitmap, g.Size);
  // The picks go row by row (top to bottom, each left to right): the random mixes depend on the
  // two last-pick flags. Cells of fixed texture are coloured in blocks, noting per row the last
  // cell that sets or clears each flag; rows holding a mixed cell are then walked in order.
  enum : uint8_t { kNone, kSet, kClear };
  static thread_local std::vector<uint8_t> grass, snow, mixed;
  grass.assign(size_t(g.Size), kNone);
  snow.assign(size_t(g.Size), kNone);
  mixed.assign(size_t(g.Size), 0);
  const bool grassFlag = land.GrassLast, snowFlag = land.SnowLast;
  const TRows rows(bitmap);
  const int level = w;
  forEachCell(g, [&, level](int r, int c0, int c1, const int16_t* heights) {
    QRgb* line = rows(r);
    for (int c = c0; c < c1; ++c) {
      const int h = heights[c - c0];
      if (h <= level) {
        line[c] = kWhite;
        continue;
      }
      const int d = h - level;
      if ((d >= 1000 && d < 2000) || (d >= 10000 && d < 12000)) {
        mixed[size_t(r)] = 1;
        continue;
      }
      // The fixed bands' texels; the flags they leave are noted per row, not set here.
      if (d < 50) {
        line[c] = land.Texel(ltLowGrass, c, r);
      } else if (d < 1000) {
        line[c] = land.Texel(ltHighGrass, c, r);
        grass[size_t(r)] = kSet;
      } else if (d < 10000) {
        line[c] = land.Texel(ltRock, c, r);
        grass[size_t(r)] = snow[size_t(r)] = kClear;
      } else {
        line[c] = land.Texel(ltSnow, c, r);
        snow[size_t(r)] = kSet;
      }
    }
  });
  land.GrassLast = grassFlag;
  land.SnowLast = snowFlag;
  for (int r = 0; r < g.Size; ++r) {
    if (!mixed[size_t(r)]) {
      if (grass[size_t(r)] != kNone) land.GrassLast = grass[size_t(r)] == kSet;
      if (snow[size_t(r)] != kNone) land.SnowLast = snow[size_t(r)] == kSet;
      continue;
    }
    QRgb* line = row(bitmap, r);
    const int y = g.Size - 1 - r;
    for (int c = 0; c < g.Size; ++c) {
      const int h = g.Height[size_t(c) * g.Size + y];
      if (h > w) line[c] = land.LandColour(h, w, c, r);
    }
  }
}

void BuildDepthColours(QImage& bitmap, const TGrids& g, const TDepthColourTable& colours, int w) {
  ensureBitmap(bitmap, g.Size);
  const TRows rows(bitmap);
  // Held in locals: the compiler cannot tell that the pixel writes leave them alone.
  const QRgb* table = colours.Data() + 32768;
  const int level = w;
  forEachCell(g, [table, level, &rows](int r, int c0, int c1, const int16_t* heights) {
    QRgb* line = rows(r);
    for (int c = c0; c < c1; ++c) {
      const int h = heights[c - c0];
      if (h <= level) line[c] = table[h];
    }
  });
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
