#pragma once
// The world relief grid "Etopo1.bi2": signed 16-bit big-endian heights in metres, 21600 columns
// of one arc-minute a row from 180° W eastwards, rows of one arc-minute from 90° N southwards.
// Renders a window of it into a plain ARGB picture through a depth palette.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TDepthPalette32;

struct TArgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // rows from the top, 0xAARRGGBB
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class TEtopo1 {
 public:
  static constexpr int kColumns = 21600;
  static constexpr int kMaxWidth = 1024;

  explicit TEtopo1(std::string path);
  bool Exists() const;

  // The window drawn at two arc-minutes a column (at most 1024 columns: `reduced` tells a coarser
  // step) on a Mercator grid. Empty without the relief file, or for a window without width or
  // height. Values are read a row span at a time; nothing outside the file is read.
  std::optional<TArgbImage> RenderArea(TDepthPalette32& palette, double north, double south, double east,
                                       double west, bool& reduced) const;

 private:
  std::string path_;
};
