#pragma once
// A colour table of 32-bit ARGB colours built from a ".cpt" depth palette (bands of z0 colour0
// z1 colour1), looked up with one multiplication and one division a value.
#include <cstdint>
#include <string>
#include <vector>

class TDepthPalette32 {
 public:
  struct Band {
    std::int32_t z0 = 0, z1 = 0;
    std::uint32_t c0 = 0, c1 = 0;  // 0xAARRGGBB
  };

  TDepthPalette32() = default;
  // Loads the palette; throws std::runtime_error when the file cannot be opened.
  explicit TDepthPalette32(const std::string& path);

  // Eight numbers a line: z0 red green blue z1 red green blue; other lines are skipped.
  void LoadFromFile(const std::string& path);
  void AddBand(const Band& b);
  void ClearBands();
  void SetSmooth(bool on);
  void SetContourMarks(bool on);

  std::uint32_t ColourOfDepth(int value);

  const std::vector<Band>& Bands() const { return bands_; }
  const std::vector<std::uint32_t>& Table();
  int Minimum() const { return minimum_; }
  int Maximum();
  int MarkInterval() const { return interval_; }

 private:
  void BuildTable();
  std::vector<Band> bands_;
  std::vector<std::uint32_t> table_{0xFF000000u};
  std::uint32_t mask_ = 0;
  int minimum_ = 0;
  int maximum_ = 1;
  bool rebuild_ = true;
  bool marks_ = true;
  bool smooth_ = false;
  int interval_ = 100;
};
