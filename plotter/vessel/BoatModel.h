#pragma once
// The own vessel's model files and readouts: the model path with its fall-back, the colour file
// (".col") and the configuration file (".bcfg") beside the model, the defaults by model name,
// the user scale, the rings' lift and the tide line. Plain values; the window applies them to
// the scene.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vessel {

struct TVec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const TVec3&) const = default;
};

struct TBoatConfig {
  TVec3 Up{0, 1, 0};
  TVec3 Direction{0, 0, 1};
  TVec3 Position{0, 0, 0};  // of the model inside the boat cube
  TVec3 Scale{0.3f, 0.3f, 0.3f};
  TVec3 FromBoat{0, 1, -5};      // the from-boat camera cube
  TVec3 UnderBoat{0, -0.5f, 2};  // the under-boat camera cube
};

// Defaults by the model's file name, compared in lower case.
TBoatConfig DefaultBoatConfig(const std::string& modelPath);

// Applies lines 1 to 6 of a configuration file over `cfg` (line 0 is not read); a line that
// cannot be read ends the reading, the lines before it stay applied. The from-boat cube's z is
// taken one less than written. False when there is no such file.
bool ApplyBoatConfigFile(const std::string& path, TBoatConfig& cfg);

// The colours of "mat1" .. "mat5" in Windows colour values (red in the low byte); entries a
// file does not give stay empty. False when there is no such file.
bool ReadBoatColourFile(const std::string& path, std::array<std::optional<int32_t>, 5>& colours);
constexpr std::array<int32_t, 5> kDefaultBoatColours{255, 0xFF0000, 0, 0xC0C0C0, 0x808080};

// A colour as the colour text of the suite's files: a name ("clRed"), a number in decimal, or
// hexadecimal with "$" or "0x".
bool ColourFromText(const std::string& text, int32_t& colour);
// Each channel reduced by `percent` per cent.
int32_t DarkenColour(int32_t colour, int percent);

// The file beside the model with another extension (".col", ".bcfg"); the path is kept whole.
std::string SiblingFile(const std::string& modelPath, const std::string& extension);

// The model to load: the path itself when it exists; otherwise, when the program folder holds
// the fishing-boat default, the default of the mode (Classic: the recreational model).
std::string ResolveBoatModelPath(const std::string& path, const std::string& programFolder, bool classic);
constexpr const char* kFishingDefault = "/boats/fishingboats/trawler.obj";
constexpr const char* kClassicDefault = "/boats/recreationalboats/cruiser.obj";

// The user's scale: kind 0 larger (x 1.5), 1 smaller (/ 1.5), anything else back to the
// configured scale.
struct TBoatScale {
  TVec3 Configured{0.3f, 0.3f, 0.3f};
  TVec3 Current{0.3f, 0.3f, 0.3f};
  void Apply(int kind);
};

// Lift of the rings above the bed: 2 m in 10 m of water or more, else 0.1 m.
double RingLift(double depthMetres);

// The readout's tide line: "%.1f" height in the display unit, the unit, then the stream speed
// ("0.0kt") when not 0 and the direction ("0" and º) when not 0.
std::string TideLine(double heightInUnit, const std::string& unit, double streamSpeed, double streamDirection);

}  // namespace vessel
