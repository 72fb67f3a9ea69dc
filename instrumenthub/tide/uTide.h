#pragma once
// TORV_Tide: the hub's wrapper of tide engine 0, made anew for every update.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrumenthub/tide/DateTimeFunctions.h"
#include "instrumenthub/tide/TideEngineServer.h"

namespace uTide {

using DateTimeFunctions::TDateTime;

class TORV_Tide {
 public:
  // Connects to the engine and configures it; throws hubtide::TideEngineError when the engine
  // cannot be created.
  explicit TORV_Tide(const hubtide::TideEngineSources& sources);

  double Height = 0;          // metres, of the last successful GetTideAt
  std::string StationName;    // of the last successful GetTideAt
  bool UseOwnTime = true;
  TDateTime OwnTime = 0;      // local
  std::string TimeText;       // "dd mm yyyy hh:nn:ss"

  void SetOwnTime(TDateTime t);
  void SetTimeText(TDateTime t);  // clears UseOwnTime

  // The tide at the named station (first 80 characters, trimmed) or, failing that or without a
  // name, at the nearest station within the range. False when none gives a height.
  bool GetTideAt(double latitude, double longitude, double rangeMetres,
                 const std::string& stationName);
  bool ComputeAtStation(const std::string& station);
  // The height in an output-17 line: the text after its second blank; nullopt when unreadable.
  static std::optional<double> ParseHeight(const std::string& text);
  // 25 hourly heights (texts) from a start date ("dd/mm/yyyy", local time) at a station; ends
  // early at the first hour the engine cannot compute.
  std::vector<std::string> DayHeights(const std::string& startTime, const std::string& station);
  std::string GetOutputText();
  std::vector<std::string> GetStationLines();

 private:
  std::vector<std::string> Output6();
  std::unique_ptr<hubtide::TTideEngineServer> engine_;
};

}  // namespace uTide
