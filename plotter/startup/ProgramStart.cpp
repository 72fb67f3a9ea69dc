/*
 * Takes the plotter from launch to its main run. RunProgramMain claims the single instance, fills
 * ConfigRecord and BenthoraRecord, then sees to the database server and the logging service before
 * it hands over to RunPlotter. The order matters: the boot log, the marker files and the dialog
 * all need the data folder, and the stored mode has to be read before step 12 acts on it.
 * ModeLabel and ApplyTextureUnits work on the same shared records, so these must be filled first.
 */
#include "plotter/startup/ProgramStart.h"

#include <clocale>
#include <filesystem>

#include "Common/programs/SuiteProgram.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/system/Files.h"

namespace startup {

namespace fs = std::filesystem;
using namespace uORV_Functions;
using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using uORV_Classes::WriteBootLog;

namespace {

// The one GetServiceState result that serviceRunning accepts; any other value counts as not
// running.
constexpr int kRunning = 4;

// A file that cannot be examined counts as absent, because the error code is dropped and exists
// then gives false.
bool dataFileExists(const std::string& dataPath, const char* name) {
  std::error_code ec;
  return fs::exists(platform::pathNoCase(dataPath, name), ec);
}

bool serviceRunning(const char* name) { return uService::GetServiceState(name) == kRunning; }

// Switching on forces grid 512, while switching off leaves the grid size alone, so the size chosen
// by the profile or the dialog survives.
void setClassic(bool on) {
  ConfigRecord.Classic = on;
  if (on) ConfigRecord.SetGridSize(512);
}

// Mode, profile and the program-wide resets (step 7).
void readModeAndProfile() {
  const int dual = VarToInt(ReadAllUsersValue("DualMode", "i", 0), 0);
  BenthoraRecord.DualMode = dual;
  // Classic (2) counts as inshore as well, so it shares the LastProfileIS setting with mode 1.
  BenthoraRecord.Inshore = dual == 1 || dual == 2;
  BenthoraRecord.CurrentProfile =
      BenthoraRecord.Inshore ? VarToStr(ReadAllUsersValue("LastProfileIS", "s", std::string("Inshore")))
                             : VarToStr(ReadAllUsersValue("LastProfileDS", "s", std::string("DeepSea")));
  auto& lake = uORV_Classes::LakeRecord;
  lake.Active = false;
  lake.LakeAltitude = 0;
  lake.SeaHeight = 0;
  lake.LakeName.clear();
  BenthoraRecord.SmoothLevel = 2;
  BenthoraRecord.ContourColour = 0;
  BenthoraRecord.ContourSize = 1;
  BenthoraRecord.PointEditorOpen = false;
  // Sets the flag alone. The 512 grid follows through setClassic in step 12, since a size set here
  // would be overwritten by steps 8 and 9.
  ConfigRecord.Classic = dual == 2;
}

// Only 512 and 1024 are grid sizes the terrain knows.
int gridSizeSetting() {
  const int g = VarToInt(ReadProfileValue("GridSize", "i", 1024), 1024);
  // Anything but 512 falls back to 1024 and is not rounded to the nearer size: a stored 600 gives
  // 1024.
  return g == 512 ? 512 : 1024;
}

const char* modeMessage(int request) {
  switch (request) {
    case 1: return "Please restart Benthora to begin in Inshore mode. Benthora will close following this message.";
    case 2: return "Please restart Benthora to begin in Classic mode. Benthora will close following this message.";
    default: return "Please restart Benthora to begin in Deepsea mode. Benthora will close following this message.";
  }
}

}  // namespace

int ConfigurationLevel(const std::string& dataPath, const THeldKeys& keys) {
  if (dataFileExists(dataPath, kRunAsTechFile)) return 3;
  if (keys.F12 && keys.F11) return 1;
  if (dataFileExists(dataPath, kOpenConfigFile)) return 1;
  // With F9, F11 and F12 all held the result is 1, because the F11 pair was tested before.
  if (keys.F12 && keys.F9) return 6;
  return 0;
}

int TextureUnitsWithForceFiles(int contextUnits, const std::string& dataPath) {
  int units = contextUnits;
  // The file replaces the context's count and does not just limit it: a context with 1 unit gives
  // 2 here.
  if (dataFileExists(dataPath, kForceUnits2File)) units = 2;
  if (dataFileExists(dataPath, kForceUnits1File)) units = 1;
  return units;
}

void ApplyTextureUnits(int units) {
  BenthoraRecord.TextureUnits = units;
  if (units == 1) ConfigRecord.SetGridSize(512);
  ConfigRecord.SetGridSize(ConfigRecord.GridSize);
}

std::string ModeLabel() {
  // Classic has to be tested first, as Inshore is also true in mode 2 and would give the wrong
  // label.
  if (ConfigRecord.Classic) return "Classic";
  return BenthoraRecord.Inshore ? "Inshore mode" : "Deep sea mode";
}


TStartResult RunProgramMain(IStartUi& ui, const std::string& programFolder) {
  TStartResult r;
  // Stamps the reason into r and returns a copy; ExitStatus stays 0 unless it was set before the
  // call.
  auto end = [&](TStartEnd how) {
    r.End = how;
    return r;
  };

  // 1. One plotter per user; an unusable runtime folder is reported and ends the start, as in
  // the suite's other programs.
  int endStatus = 0;
  // Held in a local until RunProgramMain returns, so the claim also covers the whole of
  // RunPlotter.
  const auto presence = programs::TakeInstance("benthora", "Benthora", [&ui] { ui.RaiseFirstInstance(); }, endStatus);
  if (!presence) {
    r.ExitStatus = endStatus;
    // Status 0 without a claim means that another plotter already runs; any other status means the
    // runtime folder failed.
    return end(endStatus == 0 ? TStartEnd::SecondInstance : TStartEnd::NoRuntimeFolder);
  }

  // 2.-6. Folders and number format, boot log, regrid defaults, the profile folder.
  setClassic(false);
  programs::SetUpFolders(programFolder);
  ui.FoldersKnown();
  // Has to be set before the first WriteBootLog call.
  uORV_Classes::BootLogPath = ConfigRecord.DataPath + "/bootlog.txt";
  WriteBootLog("Benthora started", false);
  BenthoraRecord.RegridSize = 1;
  BenthoraRecord.RegridStep = 0.001f;
  std::error_code ec;
  platform::makeFolders(platform::pathNoCase(ConfigRecord.DataPath, kProfileFolder));

  // 7. Mode and profile.
  readModeAndProfile();

  // 8.-9. The configuration dialog when asked for.
  const int level = ConfigurationLevel(ConfigRecord.DataPath, ui.HeldKeys());
  // -1 stands for no request because 0 is a real one, for deep sea.
  int modeRequest = -1;
  bool endRequest = false;
  if (level == 0) {
    ConfigRecord.DebugRunMode = 0;
    ConfigRecord.SetGridSize(gridSizeSetting());
    ConfigRecord.TerrainQualityDistance = 0;
    ConfigRecord.ScreenSize = 0;
    ConfigRecord.WindowBorders = true;
  } else {
    const TConfigChoices c = ui.RunConfigDialog(level, ConfigRecord.DefaultDB, ConfigRecord.DataPath);
    // "Cancel Startup" takes no choice and touches no service.
    if (c.EndRequest) return end(TStartEnd::Cancelled);
    ConfigRecord.ClearLiveData = c.ClearSharedMemory;
    ConfigRecord.DebugRunMode = c.Normal ? 0 : 1;
    ConfigRecord.SetGridSize(c.GridSize == 512 ? 512 : 1024);
    if (!c.UseDefaultDb && !c.DbPath.empty()) {
      ConfigRecord.DefaultDB = c.DbPath;
      // The result is not checked here; step 17 looks at the logging service again and can ask the
      // user about it.
      uService::StopServiceByName(kLoggerServiceName);
      ui.Sleep(1500);
      uService::StartServiceByName(kLoggerServiceName);
    }
    // An empty or missing folder is passed over without a message and the current DataPath stays
    // in use.
    if (!c.DataPath.empty() && fs::is_directory(c.DataPath, ec))
      ConfigRecord.DataPath = platform::withoutTrailingSeparator(c.DataPath);
    ConfigRecord.TerrainQualityDistance = c.QualityDistance;
    ConfigRecord.ScreenSize = c.ScreenSize;
    ConfigRecord.WindowBorders = c.Borders;
    ConfigRecord.Wireframe = c.Wireframe;
    modeRequest = c.ModeRequest;
  }

  // 10.-11. Services; a mode change ends the start after its message.
  WriteBootLog("Start services", true);
  if (modeRequest >= 0) {
    // Only a logger that was running is stopped and flagged for a restart.
    if (serviceRunning(kLoggerServiceName)) {
      uService::StopServiceByName(kLoggerServiceName);
      WriteRestartLoggerFlag();
    }
    ui.Information(modeMessage(modeRequest));
    // Changes the stored setting, not BenthoraRecord.DualMode, so the new mode takes effect when
    // readModeAndProfile reads it at the next start.
    WriteAllUsersValue("DualMode", "i", modeRequest);
    // Only noted here: steps 12 and 13 still run before step 14 returns.
    endRequest = true;
  }

  // 12. Classic mode.
  setClassic(BenthoraRecord.DualMode == 2);

  // 13. The database server.
  bool serverDown = false;
  if (!serviceRunning(kDatabaseServerServiceName)) {
    uService::StartServiceByName(kDatabaseServerServiceName);
    ui.Sleep(1000);
    if (!serviceRunning(kDatabaseServerServiceName)) {
      ui.Information("Firebird service is not running. Please conatct support.");
      serverDown = endRequest = true;
    }
  }

  // 14. Any end request ends here.
  if (endRequest) return end(serverDown && modeRequest < 0 ? TStartEnd::ServerDown : TStartEnd::ModeChanged);

  // 15. Derived grid sizes; the server once more.
  ConfigRecord.SetGridSize(ConfigRecord.GridSize);
  // Unlike step 13, a failure here only warns and the start goes on.
  if (!serviceRunning(kDatabaseServerServiceName)) {
    uService::StartServiceByName(kDatabaseServerServiceName);
    if (!serviceRunning(kDatabaseServerServiceName))
      ui.Warning("Unable to start Firebird (database) service. Please contact suport.");
  }

  // 16. The disclaimer; the run flag starts true and only "Disagree" clears it.
  bool run = true;
  if (!LicenceRead()) run = ui.RunDisclaimer();
  if (!run) return end(TStartEnd::Disagreed);

  // 17. The logging service, then the programs the plotter must not run beside.
  const std::string marker = platform::pathNoCase(ConfigRecord.DataPath, kLoggerRestartFile);
  if (fs::exists(marker, ec)) {
    // Removed before the restart so that one marker causes one restart.
    fs::remove(marker, ec);
    uService::StopServiceByName(kLoggerServiceName);
    ui.Sleep(2000);
    uService::StartServiceByName(kLoggerServiceName);
  }
  // The question appears only when the logger is not running, and answering no lets the start
  // continue without it.
  if (!serviceRunning(kLoggerServiceName) &&
      ui.AskWarningYesNo("BrineDBlog service is not running. Do you wish to start it now?"))
    uService::StartServiceByName(kLoggerServiceName);
  // Makes the C library read and write numbers with a decimal point, 0.5 and not 0,5, throughout
  // the process from here on.
  std::setlocale(LC_NUMERIC, "C");
  WriteBootLog("Check applications running", true);
  // Whoever runs them: the database is one for every user of the machine.
  if (programs::ProgramRunsOnMachine("gridwright", "Grid Wright")) {
    ui.Information("Please close Gridwright before using Benthora.");
    return end(TStartEnd::OtherProgram);
  }
  if (programs::ProgramRunsOnMachine("quaymaster", "Quay Master")) {
    ui.Information("Please close Quay Master before using Benthora.");
    return end(TStartEnd::OtherProgram);
  }
  // The plotter's own status becomes the exit status; this is reached only when no earlier step
  // has ended the start.
  r.ExitStatus = ui.RunPlotter();
  return end(TStartEnd::Ran);
}

}  // namespace startup
