#pragma once
// The trawl's plain arithmetic: the net files, the dialog's apply checks, the computed net
// geometry, the model sizing, the doors, a sensor position turned into the net's position, the
// net colour and the trawl window's texts. Lengths in metres unless a name says otherwise.
#include <optional>
#include <string>

namespace net {

inline constexpr const char* kNetSystems[7] = {"Virtual Net", "TerraTrawl", "ITI",   "Pacha",
                                               "Scanmar",     "Netview 3D", "Notus"};
inline constexpr const char* kNetTypes[3] = {"Midwater Trawl", "Bottom Trawl", "Twinrig"};
inline constexpr int kMidwater = 0, kBottom = 1, kTwinrig = 2;
// NetSensor bits.
inline constexpr int kHeadline = 1, kPortDoor = 2, kStarboardDoor = 4, kBothDoors = 6, kCodend = 8;

// ---- net files: eight numbers, one a line
struct TNetFileValues {
  double Wire = 100, Sweep = 0, Length = 0, Opening = 0, Spread = 0, Port = 0, Starboard = 0,
         Width = 110;
};
// " 1.00000000000000E+0002": sign or blank, one digit, 14 decimals, exponent sign, 4 digits.
std::string FormatSci23(double v);
// Any decimal or scientific form, blanks around allowed; nothing else on the line.
bool ParseNumber(const std::string& text, double& v);
// The type's file in the data folder, and the old name directly after the folder's path.
std::string NetFileName(const std::string& dataFolder, int netType);
std::string LegacyNetFileName(const std::string& dataFolder, int netType);
// Reads the text of a file: lines 1..7 must be numbers; line 8 is optional (line 7's value
// when missing, 110 when that is 0).
bool ParseNetFile(const std::string& text, TNetFileValues& out, std::string& error);
// Reads the type's file (the old place when the new one is missing). False, with a reason,
// when no file was read; values are changed only by a good file.
bool ReadNetFile(const std::string& dataFolder, int netType, TNetFileValues& out, std::string& error);
// Writes the type's file through a temporary file; the old file stays whole on failure.
bool WriteNetFile(const std::string& dataFolder, int netType, const TNetFileValues& v, std::string& error);

// The dialog's values for a type without a file (opening, spread).
void TypeDefaults(int netType, double& opening, double& spread);

// ---- apply checks, in their order
enum class ApplyCheck { Ok, WireTooLarge, SpreadZero, SweepZero, SweepHalf, SweepQuarter };
ApplyCheck CheckApply(double wireMetres, double spreadMetres, double sweepMetres, int netType);
std::string ApplyMessage(ApplyCheck c);

// ---- computed nets ("Virtual Net", "Notus")
struct TNetGeometry {
  double P = 0;  // horizontal distance boat to net
  double Q = 0;  // side offset, + starboard
  std::optional<double> NewWire;  // the wire the virtual net had to take (metres, whole)
};
// offset: + starboard, - port.
TNetGeometry VirtualGeometry(double wire, double sweep, double offset, double netDepth);
TNetGeometry NotusGeometry(double wire, double sweep, double offset, double netDepth);
// + starboard offset when above 0, else - port offset when above 0, else 0.
double SideOffset(double port, double starboard);
// The net's place in the boat's frame: metres behind along the axis and sideways (+ starboard).
void ComputedNetPlace(const TNetGeometry& g, double& behind, double& sideways);

// ---- the net model
struct TNetModelSize {
  double Length = 90;                 // after the 0 -> 90, < 20 -> 20 rule
  double ScaleX = 1, ScaleY = 1, ScaleZ = 1;
  double NetZ = 0;                    // position of the model along its axis
  double CableX = 0, CableUpperY = 0, CableLowerY = 0, CableSide = 0;  // cable ends
  bool LowerCables = false;
  double DoorLength = 0, DoorHeight = 0;  // along the tow and upright, scene units
};
// type, length, opening, twin-rig width, zoom z, cell size c.
TNetModelSize NetModelSize(int netType, double length, double opening, double width, double zoom, double cell);
double TwinWidth(double width);  // 11..499 as given, else 114

// ---- doors: half the spread (a quarter for a twin rig) to each side, ahead of the net
struct TDoors {
  double Half = 0, Ahead = 0, Sweep = 0;
  bool SweepRaised = false;  // the sweep was too short and became 2 x half
};
TDoors PlaceDoors(double spread, double sweep, bool twin);

// ---- sensor systems
struct TXY { double X = 0, Y = 0; };
// The net's reference position from a reported sensor position in a local metric frame
// (x east, y north); heading in degrees (0 north, clockwise). With both doors the reported
// position is the doors' midpoint and the spread the distance between them. No value when the
// sweep (or the net length for a codend) is 0.
std::optional<TXY> NetPositionFromSensor(int sensor, TXY reported, double heading, double spread,
                                         double sweep, double netLength, bool twin);
// A reported spread below 25 m gives way to the configured one.
double EffectiveSpread(double reported, double configured);
// The heading the estimate takes: exactly 0 that differs from the course by more than 20
// degrees is a missing heading.
double EstimateHeading(double heading, double course);
// Whether the hub's net reading can place the net. The hub flags each net value in its status
// word F2; a TerraTrawl net has no position sensor, so only its depth counts (the estimate does
// without a height), while the sensor systems need the position they report. A height the hub
// flags is not used by any of them.
inline constexpr unsigned kF2BadNetDepth = 0x01, kF2BadNetHeight = 0x02, kF2BadNetPosition = 0x10,
                          kF2NoNetDepth = 0x20;
struct TNetReadingUse {
  bool Usable = false;
  bool HeightGood = false;
};
// haveDepth: a depth passed the spike filter; a position of exactly 0 N 0 E was never reported.
TNetReadingUse NetReadingUse(int netSystem, unsigned f2, bool haveDepth, double netLat, double netLon);
// The Notus wire: a twin rig's channel 21, else the first non-zero of 19, 23, 20, 22.
double NotusWire(const float sensors[6], bool twin);
std::string NotusSensorText(bool twin, bool first, bool second);

// ---- net colour from the estimate's result codes
enum NetColour { kDefault = 0, kRed = 1, kBlue = 2, kMagenta = 3, kGreen = 4, kOrange = 5 };
class TNetColourState {
public:
  NetColour Step(int code);
  void Reset() { code2Run_ = 0, blink_ = 0; }
private:
  int code2Run_ = 0, blink_ = 0;
};

// The dialog's own scale: a smaller screen takes only half the form's reduction.
int DialogScalePercent(int formScale);

// ---- the fishing camera framed on boat and net (scene units, y up)
struct TXYZ { double X = 0, Y = 0, Z = 0; };
struct TFishingFrame {
  TXYZ Pivot;               // midway between boat and net
  bool Widened = false;     // the camera moved out to the new distance
  double Distance = 0;      // the fishing distance after the call
  double CameraZ = 0;       // the camera's z relative to the pivot after the call
};
// Height midway only while the net is shown; the camera only moves out (past distance + 2, below
// 1024), keeping the side of the pivot it stands on.
TFishingFrame FrameFishing(TXYZ boat, TXYZ net, bool netShown, double distance, double cameraZ);
// How far a camera at this height must rise to stand above the terrain (0 when it does).
double CameraLiftAboveTerrain(double cameraHeight, double terrainHeight);

// ---- the trawl window's texts
std::string RangeText(double metres, bool metric);
std::string PositionText(double degrees, bool latitude);
struct TNetOffset {
  double Angle = 0;     // -180..180, + when the net lies clockwise of the line astern
  double Metres = 0;    // sideways distance from the line astern
  int PictureLeft = 0;  // the picture's left edge
};
// bearing and course in degrees; home = the picture's left edge at rest; maxLeft keeps the
// picture inside the window.
TNetOffset NetOffset(double bearing, double course, double range, int home, int maxLeft);

}  // namespace net
