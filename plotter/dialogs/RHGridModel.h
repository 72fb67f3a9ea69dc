#pragma once
// The roughness/hardness classifier without its window: 30 class rectangles in the hardness (x)
// by roughness (y) plane, painted into a 380 x 380 raster whose pixels are the colours of the
// readings, the class descriptions, the live-sample marker, the editing commands and the
// palette files of the folder "RHPalettes". Colours are Windows colours (0x00BBGGRR) as the
// files hold them; the raster and LookupColour give QRgb (0xFFRRGGBB) for the textures.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/exchange/RHPalette2D.h"

namespace rhgrid {

inline constexpr int S = 380;
inline constexpr int kRows = 30;

// One class row as stored at the last repaint.
struct TsGridPos {
  std::string RoughMin, RoughMax, HardMin, HardMax, Description;
  std::int32_t Colour = 0;
};

enum TLimit { E1Min, E1Max, E2Min, E2Max };

inline constexpr const char* kBadBoxes =
    "Please ensure all boxes have a valid value or first box in line is empty to ignore.";

std::uint32_t RgbOf(std::int32_t windowsColour);  // 0xFFRRGGBB
std::int32_t WindowsColour(int r, int g, int b);
// "0.000" formatting of a bound.
std::string FormatBound(double v);
// Only the characters a bound box accepts (digits and "."); pasted text is filtered so.
std::string BoundText(const std::string& typed);

class TRHGridModel {
public:
  TRHGridModel();

  // ---- the working copy, as the window's controls show it (row n at index n - 1)
  std::array<std::array<std::string, 4>, kRows> Boxes;  // RoughMin, RoughMax, HardMin, HardMax
  std::array<std::int32_t, kRows> Colours{};
  std::array<std::string, kRows> Keys, Descriptions;  // the description list
  std::array<TsGridPos, kRows> ClassRows;
  std::int32_t NoValueColour = 0;
  int Scale = 0;  // 1 Roxann (square-root) scale; 0 or -1 the default scale
  void SetScale(int scale) {
    Scale = scale;
    UpdateRanges();
  }
  bool AutoScale = true;
  bool RowInUse(int n) const;  // n = 1..30, on the working copy

  // ---- axis limits (0..10000, two decimals) and ranges
  double Limit(TLimit which) const { return limits_[which]; }
  // Sets a limit, then ranges, rescale and repaint as a limit box's change does.
  void SetLimit(TLimit which, double value);
  // Sets the four without rescaling (loading).
  void SetLimits(double e1Min, double e1Max, double e2Min, double e2Max);
  // The limit dialog's check of a typed value: empty when it may be taken, else the message.
  std::string CheckLimitText(TLimit which, const std::string& text, double& value) const;
  void UpdateRanges();
  double Rmin = 0, Rmax = 10000, Rspan = 10000, Hmin = 0, Hmax = 10000, Hspan = 10000;

  // ---- the raster
  const std::vector<std::uint32_t>& Raster() const { return raster_; }
  std::uint32_t Pixel(int x, int y) const { return raster_[std::size_t(y) * S + std::size_t(x)]; }
  // Paints the rows in use (row 1 last) and stores the rows; false with kBadBoxes when a box of a
  // row in use is not a number (rows painted before it stay, the rows are not stored).
  bool DrawPalette();
  void StoreRows();
  void ShowRows();

  // ---- what the main window asks
  // Once per texel of the seafloor texture: readings of kTableLow..kTableLow + kTableSize - 1 (all
  // a sounder gives) go through tables made when the ranges or the scale change; others are
  // computed.
  static constexpr int kTableLow = -2048, kTableSize = 32768;
  std::uint32_t LookupColour(int rough, int hard) const {
    const auto ri = static_cast<unsigned>(rough - kTableLow), hi = static_cast<unsigned>(hard - kTableLow);
    if (ri < unsigned(kTableSize) && hi < unsigned(kTableSize)) return raster_[rowStart_[ri] + column_[hi]];
    return LookupSlow(rough, hard);
  }
  std::string GetClassDescription(int rough, int hard) const;
  // The marker's top-left corner in the editor's map page; nothing on an error.
  std::optional<std::pair<int, int>> ShowCursorPoint(int rough, int hard) const;
  // The rows in use: the key and the description of their line.
  std::vector<std::pair<std::string, std::string>> FillLegend() const;
  // The pixel of a reading on the current scale, clamped (truncated); the "Show points" dots.
  std::pair<int, int> ReadingPixel(int rough, int hard) const;

  // ---- mouse
  float PixelToHardness(int x) const;
  float PixelToRoughness(int y) const;
  // The line of the highest row whose box holds the value (strict); 0 when none; -1 when a box
  // of a row in use is not a number.
  int SelectRowAt(float h, float r) const;
  // A dragged rectangle (pixels, normalised) becomes row n's bounds with the current colour.
  void SetRowFromRect(int n, int left, int top, int right, int bottom, std::int32_t colour);

  // ---- row commands (lines 1..30); each answers the line now selected, 0 when nothing changed
  int Up(int line);
  int Down(int line);
  int Top(int line);
  void ClearLine(int line);
  void RescaleRows();
  enum TPreload { RoughAndHard, RoughOnly, HardOnly };
  void Preload(TPreload kind);
  void SetDefaultColours();
  void SetDefaultDescriptions();
  // "Create New Palette" after the scale question: 1 Roxann, 0 default.
  void StartNewPalette(int scale);

  // ---- palette files
  void SetPaletteFolder(const std::string& folder);  // created with its parents
  const std::string& PaletteFolder() const { return folder_; }
  // Loads a file of the folder whole; on a failure nothing changes. message may be set on success
  // too (limits replaced by the defaults).
  bool LoadRHPalette(const std::string& fileName, std::string& message);
  // OpenPalette: a successful load makes the name the current file and sets the palette name; a
  // refused one leaves both as they were.
  bool OpenPalette(const std::string& fileName, std::string& message);
  // Saves as name + ".rh" (one file-name component); the saved file becomes the current one.
  bool SaveRHPalette(const std::string& name, const std::string& dateText, std::string& message);
  std::string CurrentFile, PaletteName, SavedFileName;
  rhpalette::Slot ToSlot() const;
  // Applies a read palette; message tells limits replaced by the defaults.
  void ApplySlot(const rhpalette::Slot& slot, std::string& message);

  // ---- plotted points ("Show points"), drawn over the raster by the window
  std::vector<std::pair<int, int>> Points;

private:
  bool Roxann() const { return Scale == 1; }
  std::uint32_t LookupSlow(int rough, int hard) const;
  void MakeTables();
  std::vector<std::uint32_t> rowStart_;  // reading - kTableLow -> first pixel of its raster row
  std::vector<std::uint16_t> column_;    // reading - kTableLow -> raster column
  struct TableKey {
    int scale = -99;
    double rmin = 0, rspan = 0, hmin = 0, hspan = 0;
    bool operator==(const TableKey&) const = default;
  } tableKey_;
  std::array<double, 4> limits_{0, 10000, 0, 10000};
  std::array<double, 4> prev_{0, 10000, 0, 10000};
  std::vector<std::uint32_t> raster_;
  struct Bounds {
    bool valid = false;
    double r0, r1, h0, h1;
  };
  std::array<Bounds, kRows> stored_{};
  std::string folder_;
};

}  // namespace rhgrid
