#pragma once
// The plotter's program body up to its first window: single instance, folders and boot log,
// mode and profile, the start-up configuration dialog, the database server and the logging
// service, the disclaimer and the programs it must not run beside. The windows it shows come
// through IStartUi, so that tests answer them; services, files and settings are the real ones.

#include <string>

#include "Common/settings/LicenceSetting.h"

namespace startup {

// Keys held down at start (read from the keyboard before any window shows).
struct THeldKeys {
  bool F9 = false;
  bool F11 = false;
  bool F12 = false;
};

// 3 with "RunAsTech.txt" in the data folder; else 1 while F12 and F11 are held; else 1 with
// "OpenConfigWindow.txt"; else 6 while F12 and F9 are held; else 0.
int ConfigurationLevel(const std::string& dataPath, const THeldKeys& keys);

// The start-up configuration dialog's choices, read after it closes.
struct TConfigChoices {
  bool EndRequest = false;  // "Cancel Startup": nothing else is taken
  bool ClearSharedMemory = false;
  bool Normal = true;       // run mode "Normal"
  int GridSize = 1024;
  bool UseDefaultDb = true;
  std::string DbPath;
  std::string DataPath;
  int QualityDistance = 0;  // 0 the setting CameraMode, 1..3 forced
  int ScreenSize = 0;       // 0 last position, 1 full screen, 2 800x600, 3 1024x768
  bool Borders = true;
  bool Wireframe = false;
  int ModeRequest = -1;     // -1 none, 0 deep sea, 1 inshore, 2 Classic
};

class IStartUi {
public:
  virtual ~IStartUi() = default;
  virtual THeldKeys HeldKeys() = 0;
  virtual TConfigChoices RunConfigDialog(int level, const std::string& dbPath, const std::string& dataPath) = 0;
  virtual void Information(const std::string& text) = 0;
  virtual void Warning(const std::string& text) = 0;
  virtual bool AskWarningYesNo(const std::string& text) = 0;
  // The disclaimer, shown only when it has not been accepted for good; true for "I Agree".
  virtual bool RunDisclaimer() = 0;
  virtual void Sleep(int milliseconds) = 0;
  // From the splash on: graphics check, progress window, data module, main window, message
  // loop. Returns the exit status.
  virtual int RunPlotter() = 0;
  // A second start: the first plotter is asked to come to the front.
  virtual void RaiseFirstInstance() {}
  // The folders are known (the exception log can go to the data folder now).
  virtual void FoldersKnown() {}
};

// How the start ended.
enum class TStartEnd {
  SecondInstance,
  NoRuntimeFolder, // the per-user runtime folder is unusable (exit status 1)
  Cancelled,       // "Cancel Startup"
  ModeChanged,
  ServerDown,
  Disagreed,
  OtherProgram,    // Gridwright or Quaymaster runs, for any user
  Ran,             // the plotter ran (RunPlotter returned)
};

struct TStartResult {
  TStartEnd End = TStartEnd::Ran;
  int ExitStatus = 0;
};

// The program body: runs the steps in their order and ends on the first end condition.
TStartResult RunProgramMain(IStartUi& ui, const std::string& programFolder);

// The texture units to use: the context's, 2 with "forcetextureunits2.txt" and 1 with
// "forcetextureunits1.txt" in the data folder (that test comes second and wins).
int TextureUnitsWithForceFiles(int contextUnits, const std::string& dataPath);
// Takes the texture units into the program's records: one unit means grid 512; the derived
// grid sizes follow.
void ApplyTextureUnits(int units);
// The mode's name for the splash and the main window: "Classic", "Inshore mode" or
// "Deep sea mode".
std::string ModeLabel();
using uORV_Functions::LicenceRead;
using uORV_Functions::SetLicenceRead;

// Marker files in the data folder.
inline constexpr const char* kRunAsTechFile = "RunAsTech.txt";
inline constexpr const char* kOpenConfigFile = "OpenConfigWindow.txt";
inline constexpr const char* kForceUnits1File = "forcetextureunits1.txt";
inline constexpr const char* kForceUnits2File = "forcetextureunits2.txt";

}  // namespace startup
