#pragma once
// The hub's tide update (engine choice, time, position, station range, the three engines' calls
// and what reaches the live record and the tide page), without widgets: the main form binds its
// labels to TTideLabels and gives the live-data block and profile through ITideLink.
//
// A tide that cannot be worked out is published as a status (no station name, tide height 0),
// never as a height; a lookup for another place or time never writes the live record.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrumenthub/tide/DateTimeFunctions.h"
#include "instrumenthub/tide/TideCatalogue.h"
#include "instrumenthub/tide/TotalTide.h"
#include "instrumenthub/tide/uTide.h"

namespace TideControl {

using DateTimeFunctions::TDateTime;

enum TideEngineKind { EngineBenthora = 0, EngineTotalTide = 1, EngineProudman = 2 };

struct TTideSettings {
  int TideEngine = EngineBenthora;
  bool AutoStation = true;       // "Use closest station within range"
  std::string StationToUse;      // the text of edtStationToUse
  int TideOffsetMinutes = 0;
  std::string TideDatum = "0";   // the text of edtDatum
  std::string TideDataFile;      // harmonics file of the harmonic library
  std::string SecondHarmonicFile;
  int TideCompute = 0;
  bool DisplayHiddenExceptions = false;
};

// What the tide uses of the live-data block and the profile.
class ITideLink {
 public:
  virtual ~ITideLink() = default;
  virtual bool ReadPosition(double& latitude, double& longitude) = 0;  // 0, 0 when unavailable
  virtual int ReadStationRange() = 0;
  virtual int ReadUseTide() = 0;
  virtual void WriteUseTide(int value) = 0;
  virtual void PublishTideInUse(bool inUse) = 0;                  // channel 1
  virtual void PublishStationRange(int metres) = 0;               // channel 2
  virtual void PublishTide(double metres, const std::string& station) = 0;  // channel 3, height
  virtual void PublishNoTide() = 0;  // empty station name and height 0: no correction
  virtual void PublishEngineValues(float v39, float v40, float speed, float direction) = 0;
};

struct TTideLabels {
  std::string lblWarning, lblCurrentTide, lblTideStation, lblStationRange, LblLastTide,
      lblLastUpdate, lblTimeUsed, lblTideDir, lblTideSpeed, lblBoatLat, lblBoatLong;
  std::string grpStatus;
  unsigned grpStatusColor = 0;  // $00BBGGRR
  std::string edtStationR;
  bool btnUpdateEnabled = true;
  bool chkTideActive = false;
  std::string DialogTide;        // the incoming-data dialog's tide field
  std::string Message;           // a message box to show, empty when none
  bool Beep = false;
};

extern const char* const kStatusActive;
extern const char* const kStatusNotActive;
constexpr unsigned kGreen = 0x8000, kRed = 0xFF;

class TTideControl {
 public:
  TTideControl(ITideLink& link, hubtide::TideEngineSources sources);
  ~TTideControl();

  TTideSettings Settings;
  TTideLabels Labels;
  bool TideActive = false, TideRunning = false, TideBusy = false, TideEverSucceeded = false;
  bool Terminating = false;
  TDateTime GpsUtc = 0;  // last GPS date-time, UTC (the date/time sentences write it)
  TDateTime LookupTime = 0;  // UTC
  std::string LookupLat = "0", LookupLong = "0";
  int LookupRange = 40000;
  std::vector<std::string> Results, Stations;
  std::optional<std::pair<double, double>> BoatPosition;  // for "Set..."

  // Clocks (tests replace them).
  std::function<TDateTime()> NowLocal = DateTimeFunctions::Now;
  std::function<TDateTime()> PcUtc = DateTimeFunctions::GetPCUTC;
  std::function<double(TDateTime)> UtcBiasAt = DateTimeFunctions::GetUTCBiasAt;

  bool GetTide(bool useLookupTime, bool lookupMode);
  void SetLookupTime(bool isUtc, TDateTime t);
  void StartTide();
  void StopTide();
  // The 60-second tide timer: follows UseTide from the profile and updates when running.
  void TideTimerTick();
  // The hub's 6-second status timer: updates until a tide has been found, and once after a
  // simulation was started (with UseTide read again).
  void StatusTimerTick();
  // A simulation was started: the next status tick updates the tide afresh.
  void SimulationStarted();
  // Hub shut-down: no more updates; the tide is withdrawn and the engine released.
  void Shutdown();

  // The engine's name in the tide page, and which option groups it uses.
  static std::string EngineCaption(int engine);
  struct TEngineGroups {
    bool stationOptions;  // grpBenthoraTide
    bool harmonicFiles;   // grpProudman
  };
  static TEngineGroups EngineGroups(int engine);

  // The engine-0 wrapper of the last update (the tide graph uses it); nullptr when none.
  uTide::TORV_Tide* CurrentEngine0() const { return tide0_.get(); }
  // The time the last update asked the engines for (UTC).
  TDateTime TideTime() const { return tideTime_; }

  // A coordinate text: a number ("." or ","), else degrees, a blank and decimal minutes.
  static std::optional<double> ReadCoordinate(const std::string& text);
  static std::optional<double> DegMinToDecimal(const std::string& text);
  // The harmonic library's result code as the warning text.
  static std::string ProudmanMessage(int code);

 private:
  bool GetTideTime(bool lookupMode);
  bool CheckTidePosition(double lat, double lon, bool lookupMode);
  void PrepareStationRange(bool lookupMode, int& range, std::string& station);
  bool LookupTideBenthora(double lat, double lon, bool useLookupTime, bool lookupMode);
  bool LookupTideTotalTide(double lat, double lon, bool lookupMode);
  bool LookupTideProudman(double lat, double lon, bool lookupMode);
  void ShowActive();
  void ShowNotActive();
  void Found(double height, const std::string& station, int range, bool lookupMode);
  void NotFound(int range, bool lookupMode);
  double Datum() const;
  std::string RangeText(int range) const;

  ITideLink& link_;
  hubtide::TideEngineSources sources_;
  std::unique_ptr<uTide::TORV_Tide> tide0_;
  std::unique_ptr<TotalTide::TTotalTide> total_;
  TDateTime tideTime_ = 0;
  bool simulationStarted_ = false;
};

}  // namespace TideControl
