#pragma once
// Depth colour scheme of the terrain: bands of heights with start and end colours, read from
// ".cpt" files, spread over a depth range and rendered into a 512 x 1 strip.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TPaletteBand {
  int32_t From = 0;  // height units (metres x depth scale), negative below sea level
  int32_t To = 0;
  uint8_t StartB = 0, StartG = 0, StartR = 0;
  uint8_t EndB = 0, EndG = 0, EndR = 0;
};

struct TStripPixel {
  uint8_t R = 0, G = 0, B = 0, A = 255;
  bool operator==(const TStripPixel&) const = default;
};

class TDepthPalette {
public:
  static constexpr int kStripWidth = 512;
  using TStrip = std::array<TStripPixel, kStripWidth>;

  // Loads built-in palette 0 from dataFolder; its open failure is raised.
  explicit TDepthPalette(std::string dataFolder);

  int32_t LandTop = 0;
  bool FewTextureUnits = false;
  int32_t StripLow = 0;
  int32_t StripHigh = 0;
  bool Smooth = false;
  bool DepthsNegated = false;

  // Built-in palette n: dataFolder/BenthoraPalettes/pal<n>.cpt.
  void LoadPalette(int n);
  // Any palette file. Raises when it cannot be opened, holds no band or more bands than the
  // strip has pixels; the bands stay as they were then.
  void LoadPaletteFile(const std::string& path);

  void AddBand(int32_t from, int32_t to, uint8_t startR, uint8_t startG, uint8_t startB,
               uint8_t endR, uint8_t endG, uint8_t endB);
  void Clear() { Bands_.clear(); }
  int BandCount() const { return static_cast<int>(Bands_.size()); }
  const TPaletteBand& GetBand(int index) const { return Bands_.at(static_cast<std::size_t>(index)); }

  // Stores the land top and spreads the bands evenly over a..b.
  void SetRange(int32_t a, int32_t b, int32_t landTop);
  // Renders the strip; raises std::runtime_error with no band or more than 512.
  void BuildStrip();
  void SetFewTextureUnits(bool flag) { FewTextureUnits = flag; }

  const TStrip& Strip() const { return Strip_; }
  bool HasStrip() const { return HasStrip_; }

  // t = position / width, clamped to 0..1; each channel the nearest of t x end + (1 - t) x start.
  static uint8_t Blend(uint8_t start, uint8_t end, double position, double width);

private:
  std::string DataFolder_;
  std::vector<TPaletteBand> Bands_;
  TStrip Strip_{};
  bool HasStrip_ = false;
};

// Bands of a ".cpt" text (one a line: from, start red, green, blue, to, end red, green, blue);
// lines that are not eight numbers add nothing.
std::vector<TPaletteBand> ParsePaletteText(const std::string& text);

// The file of a palette name: "Benthora #d" -> BenthoraPalettes/pal<d-1>.cpt, "C-Plot Pro" ->
// BenthoraPalettes/pal7.cpt, any other name -> UserPalettes/<name>.cpt. Raises
// std::invalid_argument for a user name that is not one plain file-name component, and for a
// built-in name whose last character is not a digit from 1 to 9.
std::string PaletteFileForName(const std::string& dataFolder, const std::string& name);
