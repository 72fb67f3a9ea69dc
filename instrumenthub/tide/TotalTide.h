#pragma once
// Tide engine 1 ("Total Tide"): the application's station and port interfaces over the harmonic
// predictor, and the hub's wrapper TTotalTide.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrumenthub/tide/TideCatalogue.h"

namespace TotalTide {

// One entry of the application's station list.
struct TStationEntry {
  std::string name;
  std::string text;       // the second text: the station's position
  bool hasTideData = false;
};

struct TPortValues {
  double height = 0;  // metres at the application's time
  double latitude = 0, longitude = 0;
};

// The application (IApplication, IStations, IStation, IPort). Throws std::runtime_error on
// failures, as the application's calls raise.
class TTotalTideApplication {
 public:
  explicit TTotalTideApplication(const hubtide::TideEngineSources& sources);
  void SetTime(hubtide::UtcTime utc);
  std::vector<TStationEntry> Stations(double north, double south, double east, double west,
                                      int kind);
  TPortValues Port(const TStationEntry& station);

 private:
  hubtide::TTideCatalogue catalogue_;
  hubtide::UtcTime time_{};
};

// Result of FindNearestStation: a height only when a station gave one.
struct TNearestTide {
  bool found = false;
  float height = 0;  // metres, rounded to 2 decimals
};

class TTotalTide {
 public:
  explicit TTotalTide(hubtide::TideEngineSources sources);

  const std::string Name = "TotalTide";
  bool Connected() const { return app_ != nullptr; }
  bool TimeIsUTC() const { return true; }
  const std::string& LastError() const { return lastError_; }
  int Range() const { return range_; }

  // true connects (creates the application), false releases it.
  bool Connect(bool connect);
  void SetRange(int metres) { range_ = metres; }
  // The nearest station with tide data in the search box around the position; name gets its
  // name + " (TotalTide)". Not found, no data or an error is a status, never a height.
  TNearestTide FindNearestStation(std::string& name, double latitude, double longitude,
                                  hubtide::UtcTime utc);
  const std::vector<std::string>& GetStationList() const { return stationLines_; }

 private:
  hubtide::TideEngineSources sources_;
  std::unique_ptr<TTotalTideApplication> app_;
  std::string lastError_;
  int range_ = 40000;
  std::vector<std::string> stationLines_;
};

}  // namespace TotalTide
