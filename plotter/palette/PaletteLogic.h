#pragma once
// The palette toolbar's arithmetic and file rules, apart from the window: range steps, the
// automatic depth range, the limits a saved palette set-up is held to, the shading levels and the
// palette lists and deletions.
#include <optional>
#include <string>
#include <vector>

namespace palette {

// Step of the automatic range over the span |a - b|: the power of ten one below the span's.
float LegendStep(float a, float b);

// Range-box values (display unit, whole numbers) that enclose the heights low..high (height
// units) on whole steps. water: the water level in height units; lakeOffset: the lake altitude
// times the depth scale in lake mode, else 0.
struct TBoxRange {
  int Min = 0;
  int Max = 0;
};
TBoxRange AutoRange(float low, float high, float water, bool inshore, int depthScale, float lakeOffset);

// The range boxes as applied: s and d in height units (positive down), nearest with halves to
// even, or nothing when a box does not convert.
struct TAppliedRange {
  int Shallow = 0;
  int Deep = 0;
};
std::optional<TAppliedRange> AppliedRange(int minBox, int maxBox, int depthScale);

// The palette keys of a profile, as read, and held to their limits.
struct TPaletteSettings {
  int Low = 0, High = 100;
  std::string DName = "Benthora #1", RHName = "Benthora.rhd";
  double ContourInterval = 10;
  bool ContourOn = true, Smooth = true, DayTime = true;
  int Shading = 4;
  double VScale = 1;
  bool AutoRangeRequest = false;
};
void ClampPaletteSettings(TPaletteSettings& s, bool inshore);

// The height source's shading level for an item of the shading list.
int ShadingLevelFor(int index, int base);

// The depth palette list: the built-in names, then the user palettes of dataFolder/UserPalettes.
std::vector<std::string> DepthPaletteNames(const std::string& dataFolder, int plotterFamily);

// The seafloor palette list of dataFolder/RHPalettes and the entry to select.
struct TSeafloorList {
  std::vector<std::string> Names;
  int Selected = 0;
};
TSeafloorList SeafloorPaletteList(const std::string& dataFolder, const std::string& current);

// What deleting a palette would do: a refusal text, or the file to delete (empty: nothing).
struct TDeletion {
  std::string Refusal;
  std::string File;
};
TDeletion DepthPaletteDeletion(const std::string& dataFolder, const std::string& name);
TDeletion SeafloorPaletteDeletion(const std::string& dataFolder, const std::string& name);

}  // namespace palette
