#pragma once
// The stations the tide engines know: every station of the harmonics files they are given, and
// the subordinate stations users derived from them (station offset files).

#include <memory>
#include <string>
#include <vector>

#include "platform/tide/TidePredictor.h"

namespace hubtide {

using platform::tide::Prediction;
using platform::tide::PredictionStatus;
using platform::tide::UtcTime;

struct TideEngineSources {
  std::vector<std::string> harmonicsFiles;  // tide-constituent databases (.tcd)
  std::string stationFolder;                // subordinate station files (.xml); may be empty
};

// The system's harmonics (Debian's xtide-data) and any .tcd files in the hub's station folder
// below the install folder, which is also where subordinate station files are written.
TideEngineSources DefaultTideSources(const std::string& installFolder);
std::string StationFolder(const std::string& installFolder);

struct CatalogueStation {
  std::string name;
  double latitude = 0, longitude = 0;
  const platform::tide::TideDatabase* db = nullptr;
  const platform::tide::Station* station = nullptr;  // the harmonic station, or the reference
  // A user's subordinate station: offsets applied to its reference's curve.
  bool userOffsets = false;
  bool usable = true;  // false: a station on file without harmonic constants
  double timeAddMinutes = 0, levelAdd = 0, levelMultiply = 1;
};

struct CatalogueHit {
  const CatalogueStation* station = nullptr;
  double metres = 0;
};

class TTideCatalogue {
 public:
  // Files that cannot be read are skipped and named in errors(); a catalogue with no station
  // at all is still made (the engines report "not installed" then).
  explicit TTideCatalogue(const TideEngineSources& sources);

  bool empty() const { return stations_.empty(); }
  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<CatalogueStation>& stations() const { return stations_; }

  // Tide stations within the range, nearest first, file order on ties; with usableOnly false
  // also the reference stations that carry no harmonic constants.
  std::vector<CatalogueHit> Within(double lat, double lon, double rangeMetres,
                                   bool usableOnly = true) const;
  // Current (stream) stations within the range, nearest first.
  std::vector<CatalogueHit> CurrentsWithin(double lat, double lon, double rangeMetres) const;
  // Exact name first, then without regard to case.
  const CatalogueStation* Find(const std::string& name) const;

  Prediction Predict(const CatalogueStation& s, UtcTime when) const;

 private:
  std::vector<std::shared_ptr<const platform::tide::TideDatabase>> dbs_;
  std::vector<CatalogueStation> stations_;
  std::vector<CatalogueStation> currents_;
  std::vector<std::string> errors_;
};

}  // namespace hubtide
