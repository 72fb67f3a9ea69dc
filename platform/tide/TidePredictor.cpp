#include "platform/tide/TidePredictor.h"

#include <tcd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>

namespace platform::tide {

namespace {

// libtcd holds a single open database in global variables.
std::mutex& LibtcdMutex() {
  static std::mutex m;
  return m;
}

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kMetresPerFoot = 0.3048;
constexpr double kEarthRadius = 6371008.8;

// Offsets and zones are stored as hours * 100 + minutes (both carrying the sign).
int HhmmToMinutes(int hhmm) { return (hhmm / 100) * 60 + hhmm % 100; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

struct CacheKey {
  std::string path;
  std::filesystem::file_time_type modified;
  std::uintmax_t size;
  bool operator<(const CacheKey& o) const {
    return std::tie(path, modified, size) < std::tie(o.path, o.modified, o.size);
  }
};

}  // namespace

std::unique_lock<std::mutex> LockLibtcd() { return std::unique_lock(LibtcdMutex()); }

double SphereDistance(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
  const double dp = p2 - p1, dl = (lon2 - lon1) * kDegToRad;
  const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                   std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

std::shared_ptr<const TideDatabase> TideDatabase::Open(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec))
    throw TideFileError("Harmonics file not found: " + path);
  const CacheKey key{fs::absolute(path, ec).lexically_normal().string(),
                     fs::last_write_time(path, ec), fs::file_size(path, ec)};
  if (ec) throw TideFileError("Harmonics file not readable: " + path);

  std::lock_guard lock(LibtcdMutex());
  // Files are read whole, so one copy per file version serves every engine and update.
  static std::map<CacheKey, std::shared_ptr<const TideDatabase>> cache;
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  if (!open_tide_db(name.data())) throw TideFileError("Not a tide constituent database: " + path);

  auto db = std::shared_ptr<TideDatabase>(new TideDatabase);
  db->path_ = path;
  try {
    const DB_HEADER_PUBLIC header = get_tide_db_header();
    db->startYear_ = header.start_year;
    db->numberOfYears_ = static_cast<int>(header.number_of_years);
    db->constituents_.resize(header.constituents);
    for (std::uint32_t i = 0; i < header.constituents; ++i) {
      auto& c = db->constituents_[i];
      const auto n = static_cast<NV_INT32>(i);
      c.name = get_constituent(n);
      c.speed = get_speed(n);
      const NV_FLOAT32* eq = get_equilibriums(n);
      c.equilibrium.assign(eq, eq + header.number_of_years);
      const NV_FLOAT32* nf = get_node_factors(n);
      c.nodeFactor.assign(nf, nf + header.number_of_years);
    }

    auto rec = std::make_unique<TIDE_RECORD>();
    db->stations_.resize(header.number_of_records);
    for (std::uint32_t i = 0; i < header.number_of_records; ++i) {
      const auto n = static_cast<NV_INT32>(i);
      if (read_tide_record(n, rec.get()) != n)
        throw TideFileError("Damaged station record in " + path);
      Station& s = db->stations_[i];
      s.record = n;
      s.name = rec->header.name;
      s.latitude = rec->header.latitude;
      s.longitude = rec->header.longitude;
      if (s.longitude > 180) s.longitude -= 360;
      const std::string units = get_level_units(rec->level_units);
      const double scale = units == "feet" ? kMetresPerFoot : 1.0;
      s.kind = units.rfind("knots", 0) == 0 ? StationKind::Current : StationKind::Tide;
      s.hydraulic = units == "knots^2";
      s.floodDirection = rec->max_direction <= 359 ? rec->max_direction : -1;
      s.ebbDirection = rec->min_direction <= 359 ? rec->min_direction : -1;
      if (rec->header.record_type == REFERENCE_STATION) {
        s.zoneOffsetMinutes = HhmmToMinutes(rec->zone_offset);
        s.datum = rec->datum_offset * scale;
        const double zoneHours = s.zoneOffsetMinutes / 60.0;
        for (std::uint32_t c = 0; c < header.constituents && c < MAX_CONSTITUENTS; ++c) {
          if (rec->amplitude[c] <= 0) continue;
          // Epochs are given for the station's meridian; refer them to UTC once here.
          s.terms.push_back({static_cast<int>(c), rec->amplitude[c] * scale,
                             rec->epoch[c] - db->constituents_[c].speed * zoneHours});
        }
      } else if (rec->header.record_type == SUBORDINATE_STATION) {
        s.subordinate = true;
        s.reference = rec->header.reference_station;
        // High- and low-water offsets are averaged: the prediction is a continuous curve.
        auto mult = [](float m) { return m > 0 ? double(m) : 1.0; };
        s.offsets.timeAddMinutes =
            (HhmmToMinutes(rec->min_time_add) + HhmmToMinutes(rec->max_time_add)) / 2.0;
        s.offsets.levelAdd = (rec->min_level_add + rec->max_level_add) / 2.0 * scale;
        s.offsets.levelMultiply =
            (mult(rec->min_level_multiply) + mult(rec->max_level_multiply)) / 2.0;
      } else {
        s.record = -1;  // unknown record type: never offered
      }
    }
    // A subordinate station predicts what its reference predicts.
    for (Station& s : db->stations_) {
      if (!s.subordinate) continue;
      const Station* ref = db->StationByRecord(s.reference);
      if (ref && !ref->subordinate) {
        s.kind = ref->kind;
        s.hydraulic = ref->hydraulic;
      } else {
        s.reference = -1;
      }
    }
  } catch (...) {
    close_tide_db();
    throw;
  }
  close_tide_db();
  cache[key] = db;
  return db;
}

const Station* TideDatabase::StationByRecord(int record) const {
  if (record < 0 || record >= static_cast<int>(stations_.size())) return nullptr;
  const Station& s = stations_[record];
  return s.record == record ? &s : nullptr;
}

const Station* TideDatabase::FindStation(const std::string& name) const {
  for (const Station& s : stations_)
    if (s.record >= 0 && s.name == name) return &s;
  for (const Station& s : stations_)
    if (s.record >= 0 && EqualNoCase(s.name, name)) return &s;
  return nullptr;
}

std::vector<StationDistance> TideDatabase::StationsWithin(double lat, double lon,
                                                          double rangeMetres,
                                                          StationKind kind) const {
  std::vector<StationDistance> found;
  if (!std::isfinite(lat) || !std::isfinite(lon) || !(rangeMetres >= 0)) return found;
  for (const Station& s : stations_) {
    if (s.record < 0 || s.kind != kind) continue;
    if (s.latitude == 0 && s.longitude == 0) continue;  // no position on file
    if (s.subordinate ? s.reference < 0 : s.terms.empty()) continue;
    const double d = SphereDistance(lat, lon, s.latitude, s.longitude);
    if (d <= rangeMetres) found.push_back({&s, d});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const StationDistance& a, const StationDistance& b) {
                     return a.metres < b.metres;
                   });
  return found;
}

Prediction TideDatabase::Predict(const Station& station, UtcTime when) const {
  if (!station.subordinate) return PredictReference(station, when);
  const Station* ref = StationByRecord(station.reference);
  if (!ref || ref->subordinate) return {PredictionStatus::NoHarmonics, 0};
  const auto shift = std::chrono::seconds(
      static_cast<std::int64_t>(std::nearbyint(station.offsets.timeAddMinutes * 60)));
  Prediction p = PredictReference(*ref, when - shift);
  if (p) p.value = p.value * station.offsets.levelMultiply + station.offsets.levelAdd;
  return p;
}

Prediction TideDatabase::PredictReference(const Station& station, UtcTime when) const {
  using namespace std::chrono;
  if (station.terms.empty()) return {PredictionStatus::NoHarmonics, 0};
  const year_month_day ymd{floor<days>(when)};
  const int year = static_cast<int>(ymd.year());
  const int index = year - startYear_;
  if (index < 0 || index >= numberOfYears_) return {PredictionStatus::YearOutsideTables, 0};
  const double hours =
      duration<double, std::ratio<3600>>(when - sys_days{ymd.year() / January / 1}).count();
  double sum = 0;
  for (const HarmonicTerm& t : station.terms) {
    const Constituent& c = constituents_[t.constituent];
    const double arg = c.speed * hours + c.equilibrium[index] - t.epoch;
    sum += t.amplitude * c.nodeFactor[index] * std::cos(std::fmod(arg, 360.0) * kDegToRad);
  }
  if (station.hydraulic) sum = std::copysign(std::sqrt(std::fabs(sum)), sum);
  return {PredictionStatus::Ok, station.datum + sum};
}

}  // namespace platform::tide
