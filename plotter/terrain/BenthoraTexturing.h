#pragma once
// The colours of the terrain: land textures above the water level, depth palette colours below,
// seafloor class colours, the coverage mask of seafloor samples, and the planes that put a
// grid-sized bitmap onto the loaded window.
#include <QImage>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Common/terrain/TerrainPoints.h"

class TDepthPalette;

namespace BenthoraTexturing {

enum TLandTexture { ltLowGrass = 0, ltHighGrass = 1, ltRock = 2, ltSnow = 3 };

// The files of the land texture set below the install folder, in TLandTexture order, and the
// detail map.
extern const std::array<const char*, 4> kLandTextureFiles;
extern const char* const kDetailMapFile;

// Draws integers 0..n-1; the program's uniform generator unless a test injects another.
using TRandom = std::function<int(int n)>;

class TLandTextureSet {
public:
  explicit TLandTextureSet(TRandom random = {});

  // Frees the set and loads the four textures. A file that cannot be read leaves a plain
  // colour in its place; its path is returned (each once per set) so the caller can tell.
  std::vector<std::string> Load(const std::string& installFolder);
  void Free();
  bool Loaded() const { return loaded_; }
  // Puts an image in place of one texture (tests, generated sets).
  void SetTexture(TLandTexture t, const QImage& img);

  // Texel of one texture for cell (c, r): its pixel (c mod width, r mod height). A high-grass
  // texel sets the grass-last flag and a rock texel clears it; a snow texel sets the snow-last
  // flag and a rock texel clears it.
  QRgb LandTexel(TLandTexture t, int c, int r);
  // The same texel without touching the flags; safe to call from several threads at once.
  QRgb Texel(TLandTexture t, int c, int r) const;
  // The texels of one texture on row r (r >= 0), taken once for a walk along the row:
  // At(c) == Texel(t, c, r) for c >= 0.
  struct TTexelRow {
    const QRgb* Line = nullptr;  // null: the plain colour
    int Width = 1;
    int Mask = -1;  // Width - 1 when it is a power of two
    QRgb Plain = 0;
    QRgb At(int c) const {
      if (!Line) return Plain;
      return Line[Mask >= 0 ? (c & Mask) : c % Width] | 0xFF000000u;
    }
  };
  TTexelRow TexelRow(TLandTexture t, int r) const;
  // Land colour of height h over water level w; white at or below the water.
  QRgb LandColour(int h, int w, int c, int r);

  bool GrassLast = false;
  bool SnowLast = false;

  // What the last land bitmap of this set was built on (grid size, water level) and the flags
  // each of its rows started with (bit 0 grass-last, bit 1 snow-last), the flags after its last
  // row at the end: what a rebuild of some of its rows goes on from.
  struct TRowStarts {
    int Size = 0;
    int Level = 0;
    std::vector<uint8_t> Flags;
  } RowStarts;

private:
  std::array<QImage, 4> images_;
  std::array<QRgb, 4> plain_;
  TRandom random_;
  std::mt19937 engine_;
  bool loaded_ = false;
};

// Depth colour of height h below water level w (white at or above it): the first band whose
// upper bound reaches h, or the last band; smooth palettes blend the band's colours.
QRgb DepthColour(const TDepthPalette& palette, int h, int w);

// Depth colours of every height below w, computed once per palette change (index h + 32768).
class TDepthColourTable {
public:
  void Build(const TDepthPalette& palette, int w);
  QRgb operator()(int h) const { return table_[size_t(h + 32768)]; }
  // The colours of heights -32768..32767 in order (65536 entries); null until built.
  const QRgb* Data() const { return table_.empty() ? nullptr : table_.data(); }

private:
  std::vector<QRgb> table_;
};

// The grids of the loaded window as the height source keeps them: index x * size + y.
struct TGrids {
  int Size = 0;
  const int16_t* Height = nullptr;
  const int16_t* Rough = nullptr;
  const int16_t* Hard = nullptr;
};

// Rows First..Last-1 of a bitmap.
struct TRowBand {
  int First = 0;
  int Last = 0;
  bool Empty() const { return Last <= First; }
};
// The rows of a size-square bitmap that show window cells y = bottom..top-1, clipped to it.
TRowBand RowsOfCells(int size, int bottom, int top);

// Puts rows first..last-1 of a slope shading (`pixels`: size x size, row by row, 0xAARRGGBB)
// into `image` (size x size, RGB32), turned so that the window's first cell (left, bottom)
// falls on texture coordinate 0. The image rows written, as two bands (the second is empty
// unless they wrap round the image's last row).
std::array<TRowBand, 2> PlaceShadingRows(QImage& image, const uint32_t* pixels, int size, int left, int bottom,
                                         int first, int last);

// Colour of a seafloor reading (roughness, hardness).
using TSeafloorLookup = std::function<QRgb(int rough, int hard)>;

// Kind 0: white, land colours above w. Kind 1: depth colours at or below w, land pixels kept.
// Pixel (c, r) shows cell (c, size - 1 - r). The bitmap is made (RGB888) when its size differs.
void BuildLandColours(QImage& bitmap, const TGrids& g, int w, TLandTextureSet& land);
void BuildDepthColours(QImage& bitmap, const TGrids& g, const TDepthColourTable& colours, int w);
void BuildDepthColours(QImage& bitmap, const TGrids& g, const TDepthColourTable& colours, int w, TRowBand band);
// Kind 0 and then kind 1 in one walk of the grid.
void BuildTerrainColours(QImage& bitmap, const TGrids& g, int w, TLandTextureSet& land, const TDepthColourTable& colours);
// Kind 0 (with colours, kinds 0 and 1) again on the rows of band only, after the grid changed in
// no other cells than those they show. The bitmap is the last land bitmap of this set, built on
// the same grid size and water level; the picks go on from the flags its first row started with,
// and the rows below are coloured again until one starts with the flags it had. The picture is
// the one a whole build from the same flags gives. Returns the rows coloured: all of them when
// there was no such bitmap.
TRowBand RebuildTerrainRows(QImage& bitmap, const TGrids& g, int w, TLandTextureSet& land,
                            const TDepthColourTable* colours, TRowBand band);
// Kind 7: land colours above w; below, the seafloor colour, or white where the coverage mask is
// white (track-line display, fullArea false). Seafloor mapping off: black.
void BuildSeafloorColours(QImage& bitmap, const TGrids& g, int w, TLandTextureSet& land, bool enabled,
                          bool fullArea, const QImage& mask, const TSeafloorLookup& lookup);

// The coverage mask of seafloor samples: white, with a black filled circle of radius 15 pixels
// round each sample, drawn over a Mercator frame of size pixels on the window's bounds.
class TSeafloorCoverage {
public:
  // Drops the mask: the next update draws every point.
  void RequestFullRebuild() { full_ = true; }
  bool FullRebuildPending() const { return full_; }
  // Points are newest first; only those added since the last update are drawn, unless a full
  // rebuild is pending.
  void Update(int size, double west, double east, double south, double north, const std::vector<TRHPoint>& points);
  const QImage& Mask() const { return mask_; }
  size_t Done() const { return done_; }

private:
  QImage mask_;
  size_t done_ = 0;
  bool full_ = true;
};

// Object-linear planes that put a size-square bitmap of the loaded window on the terrain:
// S = x / d - left / d - (size div 2) / d * tileSize / d, T likewise with bottom.
struct TTexGenPlanes {
  std::array<float, 4> S{}, T{};
};
TTexGenPlanes WindowPlanes(int left, int right, int bottom, int size, int tileSize);

}  // namespace BenthoraTexturing
