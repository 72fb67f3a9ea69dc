#pragma once
// Harmonic tide predictor over tide-constituent database (.tcd) files.
//
// A database is read whole when opened (constituent speeds, equilibrium arguments and node
// factors per year, every station's harmonic constants or offsets), so predictions need no
// further file access. libtcd keeps one open database per process in global state; every call
// into it is serialised here.
//
// Heights are metres above the station's chart datum; times are UTC. A prediction that cannot be
// made is a status, never a height.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::tide {

class TideFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class StationKind { Tide, Current };

struct HarmonicTerm {
  int constituent = 0;   // index into the database's constituent table
  double amplitude = 0;  // metres (tides) or knots (currents)
  double epoch = 0;      // degrees, already referred to UTC
};

// Offsets of a subordinate station relative to its reference station, in metres and minutes.
struct StationOffsets {
  double timeAddMinutes = 0;
  double levelAdd = 0;
  double levelMultiply = 1;
};

struct Station {
  int record = -1;
  std::string name;
  double latitude = 0;   // degrees north
  double longitude = 0;  // degrees east, -180..180
  StationKind kind = StationKind::Tide;
  bool subordinate = false;
  int reference = -1;       // record of the reference station of a subordinate one
  bool hydraulic = false;   // current station whose amplitudes give knots squared
  int zoneOffsetMinutes = 0;  // meridian of the epochs, minutes east of UTC
  double datum = 0;         // Z0, metres (tides) or knots (currents)
  int floodDirection = -1;  // degrees, -1 when unknown (currents)
  int ebbDirection = -1;
  std::vector<HarmonicTerm> terms;  // reference stations only
  StationOffsets offsets;           // subordinate stations only
};

enum class PredictionStatus {
  Ok,
  YearOutsideTables,   // the database has no node factors for the year asked for
  NoHarmonics,         // the station (or its reference) has no usable constants
  UnknownStation,
};

struct Prediction {
  PredictionStatus status = PredictionStatus::UnknownStation;
  double value = 0;  // metres for tides, signed knots (flood positive) for currents
  explicit operator bool() const { return status == PredictionStatus::Ok; }
};

struct StationDistance {
  const Station* station = nullptr;
  double metres = 0;
};

using UtcTime = std::chrono::sys_seconds;

// Held around any direct use of libtcd (its open database is process-wide).
std::unique_lock<std::mutex> LockLibtcd();

// Great-circle distance on the mean earth sphere, metres.
double SphereDistance(double lat1, double lon1, double lat2, double lon2);

class TideDatabase {
 public:
  // Reads the whole file; throws TideFileError when it is missing or not a tide database.
  static std::shared_ptr<const TideDatabase> Open(const std::string& path);

  const std::string& path() const { return path_; }
  const std::vector<Station>& stations() const { return stations_; }
  int startYear() const { return startYear_; }
  int numberOfYears() const { return numberOfYears_; }
  std::size_t constituentCount() const { return constituents_.size(); }
  const std::string& constituentName(int i) const { return constituents_.at(i).name; }

  // Exact name, then case-insensitive; nullptr when absent.
  const Station* FindStation(const std::string& name) const;
  const Station* StationByRecord(int record) const;

  // Stations of the kind within rangeMetres of the position, nearest first (record order on ties).
  std::vector<StationDistance> StationsWithin(double lat, double lon, double rangeMetres,
                                              StationKind kind = StationKind::Tide) const;

  // Height (tides) or signed speed (currents) at a station at a UTC instant.
  Prediction Predict(const Station& station, UtcTime when) const;

 private:
  friend struct TcdReading;

  struct Constituent {
    std::string name;
    double speed = 0;  // degrees per hour
    std::vector<float> equilibrium;  // degrees, per year from startYear_
    std::vector<float> nodeFactor;
  };

  Prediction PredictReference(const Station& station, UtcTime when) const;

  std::string path_;
  int startYear_ = 0;
  int numberOfYears_ = 0;
  std::vector<Constituent> constituents_;
  std::vector<Station> stations_;  // index == record number
};

}  // namespace platform::tide
