#pragma once
// The 3D window's display and working settings: which keys it loads at start and after a profile
// change, with their store, default, bounds and the value used when the profile file cannot be
// read; what it saves at close; and the profile list, creation and deletion behind the profile
// box. Plain C++ over the typed settings access, so tests drive it without a display.
//
// Stores: "P" the current profile (section DATA; typed reads write a missing key back), "P d" the
// same file read directly (never written back), "A" the all-users profile (section ALLUSERS).

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace viewsettings {

inline constexpr double kDefaultLat = -41.2156667;
inline constexpr double kDefaultLon = 174.3221667;

struct TViewSettings {
  // Store A, read before the profile file.
  bool RoughSeas = false;
  bool EnableRH = false;
  int BackupReminder = 7;
  int RHInterpolate = 1;
  bool DepthView = true;
  // Store P d.
  bool DisplayArpa = false;
  int NetLength = 40;
  int Sweepsize = 20;
  double ViewLat = kDefaultLat;
  double ViewLon = kDefaultLon;
  bool ShowAllML = false;
  bool SharePlotter = true;
  bool RenderLand = true;
  bool UseNetSpread = false;
  bool UseNetOpening = false;
  bool DisplayDepth = true;
  bool Portsensor = false;
  bool Starsensor = false;
  bool Headlinesensor = false;
  bool Codendsensor = false;
  int Itemindex = 0;
  int NetType = 0;
  int Units = 0;
  int LineScale = 1;
  int MarkScale = 1;
  int SmoothLevel = 1;
  int Interface = 2;
  int VEMode = 2;
  int PlotterMarkSize = 1;
  int PlotterLineHeight = 50;
  int PlotterMarkHeight = 50;  // metres
  int LineHeight = 50;
  int MarkHeight = 50;
  std::array<int, 7> FKey{255, 0xFF0000, 0x8000, 255, 0xFF0000, 0x8000, 0xFFFFFF};  // F2..F8
  std::array<int, 7> FKeyIdx{0, 0, 1, 1, 2, 3, 4};
  int BoatTrackColour = 255;
  int NetTrackColour = 0xFF0000;
  int BearingMeas = 0;
  int SeaAlpha = 5;
  int TrackWidth = 1;
  int HVTime = 0;
  int TrackMetres = 50;
  int RegridSize = 1;
  bool LoadMarks = true;
  int BoatHeight = 0;
  int MapResolution = 1;
  int ShowBoat = 1;
  bool GhostCursor = true;
  bool GhostMapView = true;
  bool UseEtopoData = true;
  int LightAngle = 180;
  bool LightAuto = false;
  bool DisplayCompass = true;
  bool AutoColour = false;
  bool DynamicDepth = true;
  bool DynamicRH = true;
  int BadLLMax = 6;
  bool LastCamera = false;
  // Store P (typed).
  int ContourColour = 0;
  int ContourSize = 1;
  // Store P d.
  int SeaHeight = 0;
  // Store A, read at start only.
  std::string Lake;
  int LakeAltitude = 0;
  int UseTide = 1;
  int StationRange = 40000;
  // The lake menu item (mnuSetupLake): on at start when Lake names a lake; kept across profiles.
  bool LakeMenu = false;
};

// What a load found besides the values.
struct TLoadReport {
  bool FileOpened = true;        // false: the fallback values were used
  bool WriteTestFailed = false;  // the profile cannot be written: warn the user
  bool LakeMode = false;
  std::string LakeNote;          // the note shown when the program starts in lake mode
};

inline constexpr const char* kNotWritableText =
    "Unable to write to inifile. Please log on with Administrator or Power-User rights.";

// Loads the keys in their order into v. onProfileChange skips the start-only keys. Inshore picks
// the inshore defaults and position keys; classic forces EnableRH and DynamicRH off and makes
// AutoColour default on.
TLoadReport LoadSettings(TViewSettings& v, bool onProfileChange, bool inshore, bool classic);
// Copies the values into the program-wide records (TBenthoraRecord, the drop keys, the lake).
void ApplyToGlobals(const TViewSettings& v);
// Writes the keys the window owns into the current profile.
void SaveSettings(const TViewSettings& v, bool inshore);

// Depth unit text and the legend hint for Units.
std::string UnitText(int units);
std::string UnitHint(int units);

// The all-users key DualMode with the given default; the default when it cannot be read.
int ReadDualMode(int def);

// ---- profiles ("<data folder>/profiles/<name>.profile")
bool IsSystemProfile(const std::string& name);  // "Inshore", "DeepSea", without regard to case
// Makes the two system profiles' files, empty, when they are missing.
void EnsureSystemProfiles();
// Names of the profile files, without extension; {"Untitled"} when there are none.
std::vector<std::string> ListProfiles();
std::string ProfileFile(const std::string& name);

enum class TProfileResult { Done, Unchanged, Refused, Cancelled, Failed };
struct TProfileOutcome {
  TProfileResult Result = TProfileResult::Done;
  std::string Name;     // the trimmed name
  std::string Message;  // for the user when refused or failed
};

// Copies the current profile's file to the new name (trimmed). A name equal to the current one
// copies nothing. Empty, system and non-file names are refused; an existing file is replaced
// only when confirmOverwrite says so. The copy goes to a temporary file renamed into place.
TProfileOutcome CreateProfile(const std::string& typedName, const std::string& currentName,
                              const std::function<bool(const std::string& name)>& confirmOverwrite);
// Deletes a listed, non-system profile's file.
TProfileOutcome DeleteProfile(const std::string& typedName, const std::vector<std::string>& listed);

}  // namespace viewsettings
