#pragma once
// What the plotter decides about the rest of the suite, without a window: the GPS and sounder
// lights' states and hints from the live-data status word, the logging service's mode check, the
// ten-minute system tick (restart marker, backup reminder), the navigator's go-to request and
// the start of the other programs. The window (View3DLinks.cpp) applies the results.
//
// Status word bits: 0 GPS date invalid, 1 position problem, 2 no depth since the last log
// entry, 3 depth outside the predefined range, 4 logging suspended.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TShipData;

namespace links {

// A light left alone keeps its state; a set one takes On.
struct TLightChange {
  bool Set = false;
  bool On = false;
};

struct TDataLights {
  TLightChange Gps, Depth;
  std::string GpsHint, SounderHint;
};

// The frame loop's update: (status, following, logging suspended, depth); while not following
// the loop passes (0, false, false, 0).
TDataLights UpdateDataLights(std::uint16_t status, bool following, bool suspended, double depth);
// The lights when Follow Boat is switched on.
TDataLights ShowDataStatus(std::uint16_t status);

// The logging service works at the plotter's Peano level (15 inshore, 9 deep sea); 0 means it
// has not published one yet.
bool LoggerOrderRight(bool inshore, int order);
std::string LoggerModeQuestion(bool inshore);

// The ten-minute system tick. Times are days since 30/12/1899 (fractions are the time of day).
class TSystemTick {
public:
  struct TResult {
    bool RestartService = false;   // the marker was found and deleted
    std::string MarkerError;       // the marker could not be deleted (reported once)
    bool ShowReminder = false;
    int DaysSinceBackup = 0;
  };
  // markerExists/deleteMarker see the data folder's restart marker; lastBackup is empty when the
  // setting cannot be read (counts as today).
  TResult Tick(double now, bool markerExists, const std::function<bool(std::string& error)>& deleteMarker,
               int reminderDays, std::optional<double> lastBackup);
  bool ReminderArmed = true;
  double LastReminderTime = 0;

private:
  bool markerReported_ = false;
};

// A go-to request of the navigator, as the position edits show it.
struct TGoToRequest {
  std::string NS, EW;              // "N"/"S", "E"/"W"
  std::string Lat1, Lat2, Lon1, Lon2;  // degrees without sign, minutes "0.00"
};
// Writes the view centre for the navigator and takes a pending request (flag 1): read and
// cleared under one lock. A request naming no real place (beyond 90 degrees of latitude or 180
// of longitude) is no request and is left as it is, as is a flag other than 1. False when the
// block cannot be read.
bool ExchangeWithNavigator(TShipData& ship, double viewLat, double viewLon, std::optional<TGoToRequest>& request);

// The other programs the plotter starts.
enum class TProgramCommand { Backup, Restore, Validate, GridWright, Navigator, BoatPainter };

struct TLaunchHooks {
  // Starts the program with its arguments (never through a shell); false when it did not start.
  std::function<bool(const std::string& path, const std::vector<std::string>& args)> Start;
  std::function<bool(const std::string& question, bool yesNo)> Ask;  // OK/Cancel or Yes/No
  std::function<void(const std::string& text)> Message;
  std::function<void()> CloseWindow;
};
// The path of a suite program in the install folder, empty unless it is a regular executable
// file. Only the four programs the plotter starts are known.
std::string SuiteProgramPath(const std::string& installFolder, const std::string& name);
// Runs one command of the table: question, look-up, start, close. True when it started.
bool RunProgramCommand(TProgramCommand command, const std::string& installFolder, bool classic, const TLaunchHooks& hooks);

}  // namespace links
