#pragma once
// The tide engine of engine choice 0 ("Benthora"): the engine, settings and text-output
// interfaces the hub's wrapper calls, over the harmonic predictor.
//
// Times given to the engine are UTC. Output 17 is one line "<date> <time> <height>" in the set
// formats and units; output 6 is a text listing: two heading lines, one line per station of the
// last search (name, seven blanks, latitude, longitude, distance in metres) and an empty last
// line.

#include <memory>
#include <string>
#include <vector>

#include "instrumenthub/tide/TideCatalogue.h"

namespace hubtide {

class TideEngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TTideEngineSettings {
  double timeStepDays = 1.0 / 86400;
  std::string units = "m";
  bool switches[4] = {false, false, false, false};
  bool useOwnTime = true;
  std::string timeFormat = "%H:%M:%S";
  std::string dateFormat = "%Y-%m-%d";
};

class TTideEngineServer {
 public:
  // Throws TideEngineError when no harmonics can be read (the engine is not installed).
  explicit TTideEngineServer(const TideEngineSources& sources);

  void Initialise();
  void SelectOutput(int output);
  int output() const { return output_; }
  TTideEngineSettings& Settings() { return settings_; }

  // "dd mm yyyy hh:nn:ss" or "dd mm yy hh:nn:ss"; false when the text is not a time.
  bool SetTimeText(const std::string& text);

  // Stations within the range of the position (metres); returns how many.
  int StationsWithinRange(double latitude, double longitude, double rangeMetres);
  // The nearest station of the last search; empty when there was none.
  std::string NearestStation() const;

  // Computes the tide at a station (a name, or a line of the station listing) at the engine's
  // time; gives the station's name, the height and the rate of rise (per hour). False when the
  // station is unknown or no prediction can be made.
  bool ComputeAtStation(const std::string& station, std::string& name, double& height,
                        double& rate);

  // The text of the selected output.
  std::vector<std::string> TextLines() const;

 private:
  TTideCatalogue catalogue_;
  TTideEngineSettings settings_;
  int output_ = 17;
  bool initialised_ = false;
  UtcTime time_{};
  bool haveTime_ = false;
  double searchLat_ = 0, searchLon_ = 0, searchRange_ = 0;
  std::vector<CatalogueHit> found_;
  std::string lastLine_;
};

}  // namespace hubtide
