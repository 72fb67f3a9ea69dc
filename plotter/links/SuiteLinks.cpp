/*
 * Turns raw suite state into decisions for a caller to apply: light changes with hint texts, a
 * restart or reminder order, a go-to request, a started program. The light functions work from
 * their arguments alone and the system tick keeps its state in its own object, while the navigator
 * exchange works on a shared block under its lock. Program starts go through one constant table,
 * whose row says which program to look up, what to ask and whether the window closes afterwards.
 */
#include "plotter/links/SuiteLinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Common/livedata/ShipDataX.h"

namespace links {

namespace {
void turn(TLightChange& l, bool on) {
  l.Set = true;
  l.On = on;
}
}  // namespace

// The cases are tried from the top: not following, all good, then trouble. In the trouble part the
// bits add up: status 6 with a depth of 12 switches both lights off and fills both hints, while
// status 0 with depth 0 gives only the sounder hint and leaves both lights as they were.
TDataLights UpdateDataLights(std::uint16_t status, bool following, bool suspended, double depth) {
  TDataLights r;
  if (!following) {
    turn(r.Gps, true);
    r.SounderHint = "Incoming Sounder status only available in follow boat mode.";
    r.GpsHint = "Incoming GPS status only available in follow boat mode.";
    return r;
  }
  // Below 2 means that at most the date bit is set, which alone spoils neither position nor depth.
  if (status < 2 && depth != 0) {
    turn(r.Depth, true);
    // The position is good here too: its light goes on with the text that says so.
    turn(r.Gps, true);
    r.GpsHint = (status & 1) ? "Incoming Data Good. Info only! Invalid date from GPS." : "Incoming Data Good.";
    if (suspended) r.GpsHint += " Note! Data logging suspended";
    return r;
  }
  if (depth == 0) r.SounderHint = "No depth data. ";
  if (status & 1) r.SounderHint += " Invalid date from GPS. ";
  if (status & 2) {
    r.GpsHint = " Position problem, usually no new position from GPS. ";
    turn(r.Gps, false);
  }
  if (status & 4) {
    r.SounderHint += " No depth received since last log entry. ";
    turn(r.Depth, false);
  }
  if (status & 8) {
    r.SounderHint += "Depth outside predefined range. ";
    turn(r.Depth, false);
  }
  return r;
}

// There is no depth to judge here, so good data leaves the depth light alone. Status 3 joins two
// sentences in the GPS hint, date first, and switches that light off.
TDataLights ShowDataStatus(std::uint16_t status) {
  TDataLights r;
  if (status > 1) {
    if (status & 1) r.GpsHint = "Invalid date from GPS. ";
    if (status & 2) {
      r.GpsHint += "Position problem, usually no new position from GPS. ";
      turn(r.Gps, false);
    }
    if (status & 4) {
      r.SounderHint = "No depth received since last log entry. ";
      turn(r.Depth, false);
    }
    if (status & 8) {
      r.SounderHint += "Depth outside predefined range. ";
      turn(r.Depth, false);
    }
    return r;
  }
  turn(r.Gps, true);
  r.GpsHint = (status & 1) ? "Incoming Data Good. Info only! Invalid date from GPS." : "Incoming Data Good.";
  return r;
}

bool LoggerOrderRight(bool inshore, int order) { return order == 0 || order == (inshore ? 15 : 9); }

std::string LoggerModeQuestion(bool inshore) {
  return inshore ? "Warning! Brinedblog running in Deepsea mode. Do you wish to restart BrineDBlog in Inshore mode?"
                 : "Warning! BrineDBlog running in Inshore mode. Do you wish to restart BrineDBlog in Deepsea mode?";
}

// What limits the repeats is kept in the object, so the same one must serve all ticks. The result
// starts fresh on each call and has to be acted on at once.
TSystemTick::TResult TSystemTick::Tick(double now, bool markerExists,
                                       const std::function<bool(std::string& error)>& deleteMarker, int reminderDays,
                                       std::optional<double> lastBackup) {
  TResult r;
  if (markerExists) {
    std::string error;
    if (deleteMarker && deleteMarker(error)) {
      r.RestartService = true;
      markerReported_ = false;
    } else if (!markerReported_) {
      // A marker that stays would restart the service every ten minutes: say so once instead.
      markerReported_ = true;
      r.MarkerError = "The logging service's restart marker could not be deleted: " + error;
    }
  }
  // A shown reminder disarms the flag, and more than one full day must pass before it arms again:
  // shown at 500.25, it stays quiet up to 501.25.
  if (!ReminderArmed && now - 1 > LastReminderTime) ReminderArmed = true;
  if (reminderDays > 0 && ReminderArmed) {
    const double today = std::floor(now);
    // Whole days are compared, so the time of day does not count. With a backup at 100.7 and 7
    // days allowed, day 107 is quiet and day 108 reminds with 8 days. A missing or non-finite date
    // becomes today and cannot trigger it.
    const double backup = lastBackup && std::isfinite(*lastBackup) ? std::floor(*lastBackup) : today;
    if (today > backup + reminderDays) {
      ReminderArmed = false;
      LastReminderTime = now;
      r.ShowReminder = true;
      r.DaysSinceBackup = static_cast<int>(std::trunc(today - backup));
    }
  }
  return r;
}

bool ExchangeWithNavigator(TShipData& ship, double viewLat, double viewLon, std::optional<TGoToRequest>& request) {
  request.reset();
  if (!ship.OpenNavData()) return false;
  TORVSharedMemory& block = ship.SharedBlock(TShipData::NavBlock);
  // One lock round the copy, the position and the clearing: a request the navigator makes
  // between our read and our clear is never wiped unseen.
  if (!block.Lock()) return false;
  // No return may be added between here and Unlock, or the block would stay locked.
  livedata::TNavRecord nav{};
  const bool read = ship.ReadNavRecord(nav);
  if (read) {
    ship.WriteNavPosition(viewLat, viewLon);
    // The sign is dropped because the North and East flags give the hemisphere: 59 degrees and 30
    // minutes make 59.5. A NaN fails the comparisons below and is refused like a value out of
    // range.
    const double lat = std::abs(static_cast<double>(nav.LatDegrees)) + nav.LatMinutes / 60;
    const double lon = std::abs(static_cast<double>(nav.LonDegrees)) + nav.LonMinutes / 60;
    if (nav.Request == 1 && lat <= 90 && lon <= 180) {
      ship.WriteNavValue(102, 0);
      TGoToRequest g;
      g.NS = nav.North ? "N" : "S";
      g.EW = nav.East ? "E" : "W";
      char b[32];
      g.Lat1 = std::to_string(std::abs(static_cast<long>(nav.LatDegrees)));
      std::snprintf(b, sizeof b, "%.2f", nav.LatMinutes);
      g.Lat2 = b;
      g.Lon1 = std::to_string(std::abs(static_cast<long>(nav.LonDegrees)));
      std::snprintf(b, sizeof b, "%.2f", nav.LonMinutes);
      g.Lon2 = b;
      request = g;
    }
  }
  block.Unlock();
  return read;
}

// The name must equal a known one exactly, so no path part can come in through it.
std::string SuiteProgramPath(const std::string& installFolder, const std::string& name) {
  static const char* const kKnown[] = {"vaultkeeper", "gridwright", "benthoranav", "hullwright"};
  bool known = false;
  for (const char* k : kKnown) known = known || name == k;
  if (!known || installFolder.empty()) return {};
  std::string folder = installFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string path = folder + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return {};
  return path;
}

namespace {
// The strings must be empty rather than null, because RunProgramCommand reads their first
// character to see whether there is any text.
struct TCommandRow {
  TProgramCommand command;
  const char* program;
  const char* argument;  // empty: none
  const char* question;  // empty: none
  bool yesNo;            // the question's buttons: Yes/No, else OK/Cancel
  bool askFirst;         // asked before the file is looked for
  bool closeAfter;
};
// The commands, their program, switch, question and what follows the start.
constexpr TCommandRow kCommands[] = {
    {TProgramCommand::Backup, "vaultkeeper", "", "", false, false, false},
    {TProgramCommand::Restore, "vaultkeeper", "/r",
     "Please note Benthora will close following this message to allow the restore wizard to restore. Ok to proceed",
     false, false, true},
    {TProgramCommand::Validate, "vaultkeeper", "/v",
     "Please note Benthora will close following this message to allow for validation of database. Ok to proceed",
     false, false, true},
    {TProgramCommand::GridWright, "gridwright", "/p",
     "Benthora will close following this message to open Grid Wright. Do you wish to proceed.", true, true, true},
    {TProgramCommand::Navigator, "benthoranav", "", "", false, false, false},
    {TProgramCommand::BoatPainter, "hullwright", "", "", false, false, false},
};
}  // namespace

// Start must be set, and so must Ask for a command with a question, as both are called without a
// test; Message and CloseWindow may be empty. False also covers a refused question and a missing
// program.
bool RunProgramCommand(TProgramCommand command, const std::string& installFolder, bool classic,
                       const TLaunchHooks& hooks) {
  const TCommandRow* row = nullptr;
  for (const TCommandRow& r : kCommands)
    if (r.command == command) row = &r;
  if (!row) return false;
  const bool hasQuestion = *row->question != 0;
  if (hasQuestion && row->askFirst && !hooks.Ask(row->question, row->yesNo)) return false;
  const std::string path = SuiteProgramPath(installFolder, row->program);
  if (path.empty()) {
    // A button that does nothing leaves the user guessing: the navigator says it is missing too.
    if (command == TProgramCommand::BoatPainter && hooks.Message) hooks.Message("Missing boat editor.");
    if (command == TProgramCommand::Navigator && hooks.Message) hooks.Message("Missing navigator.");
    return false;
  }
  // Restore and Validate ask only here, after the look-up, so no question appears when the program
  // is absent.
  if (hasQuestion && !row->askFirst && !hooks.Ask(row->question, row->yesNo)) return false;
  std::vector<std::string> args;
  if (*row->argument) args.push_back(row->argument);
  if (command == TProgramCommand::BoatPainter && classic) args.push_back("classic:");
  const bool started = hooks.Start(path, args);
  if (started && row->closeAfter && hooks.CloseWindow) hooks.CloseWindow();
  return started;
}

}  // namespace links
