/*
 * Predicts tide levels and currents from the harmonic constants in a libtcd database. Open keeps
 * one TideDatabase per file version in a cache; on a miss, a forked child reads the file through
 * libtcd and sends the tables back over a pipe, written by Encode and checked by Decode. Predict
 * works on those tables alone: it sums one cosine per term, and answers for a subordinate station
 * by shifting and scaling its reference station's curve. One mutex covers both the cache and the
 * reading.
 */
#include "platform/tide/TidePredictor.h"

#include <tcd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::tide {

namespace {

// libtcd holds a single open database in global variables.
std::mutex& LibtcdMutex() {
  // Built on first use, so it is ready even when called during static initialisation.
  static std::mutex m;
  return m;
}

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kMetresPerFoot = 0.3048;
constexpr double kEarthRadius = 6371008.8;

// Offsets and zones are stored as hours * 100 + minutes (both carrying the sign).
int HhmmToMinutes(int hhmm) { return (hhmm / 100) * 60 + hhmm % 100; }

// Compares byte by byte. The lambda takes unsigned char because std::tolower is undefined for the
// negative values a plain char can hold.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Identifies one version of a file: a new modification time or size misses the cache, and the file
// is read again.
struct CacheKey {
  std::string path;
  std::filesystem::file_time_type modified;
  std::uintmax_t size;
  bool operator<(const CacheKey& o) const {
    return std::tie(path, modified, size) < std::tie(o.path, o.modified, o.size);
  }
};

// Writes values in the machine's own byte order and sizes, which suffices because the reader is
// the process that forked the writer. Strings and vectors start with a 64-bit count: "M2" becomes
// 8 count bytes and 2 characters.
struct Writer {
  std::string bytes;
  template <class T>
    requires std::is_arithmetic_v<T>
  void Put(T v) {
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void Put(const std::string& v) {
    Put(static_cast<std::uint64_t>(v.size()));
    bytes += v;
  }
  template <class T>
  void Put(const std::vector<T>& v) {
    Put(static_cast<std::uint64_t>(v.size()));
    for (const auto& x : v) Put(x);
  }
};

// Reads back what Writer wrote and returns false once the bytes run short. `at` never passes
// bytes.size(), so the subtraction of the two cannot wrap. It holds a reference: the string must
// outlive it.
struct Reader {
  const std::string& bytes;
  std::size_t at = 0;
  template <class T>
    requires std::is_arithmetic_v<T>
  bool Get(T& v) {
    if (bytes.size() - at < sizeof v) return false;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    at += sizeof v;
    return true;
  }
  bool Get(std::string& v) {
    std::uint64_t n = 0;
    // Compared with the bytes left, since at + n could overflow on a damaged count.
    if (!Get(n) || bytes.size() - at < n) return false;
    v.assign(bytes, at, n);
    at += n;
    return true;
  }
  template <class T>
  bool Get(std::vector<T>& v) {
    std::uint64_t n = 0;
    // An element takes at least one byte, so a count above the bytes left is wrong. Refusing it
    // before the resize avoids a huge allocation.
    if (!Get(n) || n > bytes.size() - at) return false;
    v.resize(n);
    for (auto& x : v)
      if (!Get(x)) return false;
    return true;
  }
};

// A pipe may take only part of a large buffer, so the loop goes on from where the last write
// stopped.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Encode and Decode must name the same fields in the same order and types: the stream carries no
// tags, so a field added to one must go into the other.
struct TcdReading {
  static void ReadApart(const std::string& path, TideDatabase& db);
  static void ReadWithLibtcd(const std::string& path, TideDatabase& db);

  static void Encode(const TideDatabase& db, Writer& out) {
    out.Put(db.startYear_);
    out.Put(db.numberOfYears_);
    out.Put(static_cast<std::uint64_t>(db.constituents_.size()));
    for (const auto& c : db.constituents_) {
      out.Put(c.name);
      out.Put(c.speed);
      out.Put(c.equilibrium);
      out.Put(c.nodeFactor);
    }
    out.Put(static_cast<std::uint64_t>(db.stations_.size()));
    for (const Station& s : db.stations_) {
      out.Put(s.record);
      out.Put(s.name);
      out.Put(s.latitude);
      out.Put(s.longitude);
      out.Put(static_cast<std::uint8_t>(s.kind));
      out.Put(static_cast<std::uint8_t>(s.subordinate));
      out.Put(s.reference);
      out.Put(static_cast<std::uint8_t>(s.hydraulic));
      out.Put(s.zoneOffsetMinutes);
      out.Put(s.datum);
      out.Put(s.floodDirection);
      out.Put(s.ebbDirection);
      out.Put(static_cast<std::uint64_t>(s.terms.size()));
      for (const auto& t : s.terms) {
        out.Put(t.constituent);
        out.Put(t.amplitude);
        out.Put(t.epoch);
      }
      out.Put(s.offsets.timeAddMinutes);
      out.Put(s.offsets.levelAdd);
      out.Put(s.offsets.levelMultiply);
    }
  }

  static bool Decode(Reader& in, TideDatabase& db) {
    std::uint64_t n = 0;
    if (!in.Get(db.startYear_) || !in.Get(db.numberOfYears_) || !in.Get(n) ||
        n > in.bytes.size())
      return false;
    db.constituents_.resize(n);
    for (auto& c : db.constituents_)
      if (!in.Get(c.name) || !in.Get(c.speed) || !in.Get(c.equilibrium) || !in.Get(c.nodeFactor))
        return false;
    if (!in.Get(n) || n > in.bytes.size()) return false;
    db.stations_.resize(n);
    for (Station& s : db.stations_) {
      std::uint8_t kind = 0, subordinate = 0, hydraulic = 0;
      std::uint64_t terms = 0;
      if (!in.Get(s.record) || !in.Get(s.name) || !in.Get(s.latitude) || !in.Get(s.longitude) ||
          !in.Get(kind) || !in.Get(subordinate) || !in.Get(s.reference) || !in.Get(hydraulic) ||
          !in.Get(s.zoneOffsetMinutes) || !in.Get(s.datum) || !in.Get(s.floodDirection) ||
          !in.Get(s.ebbDirection) || !in.Get(terms) || terms > in.bytes.size())
        return false;
      // Encode sends the enumerator's number, so this needs Tide to be 0 and Current to be
      // something else.
      s.kind = kind ? StationKind::Current : StationKind::Tide;
      s.subordinate = subordinate != 0;
      s.hydraulic = hydraulic != 0;
      s.terms.resize(terms);
      // PredictReference indexes constituents_ with this number unchecked, so its range is checked
      // here.
      for (auto& t : s.terms)
        if (!in.Get(t.constituent) || !in.Get(t.amplitude) || !in.Get(t.epoch) ||
            t.constituent < 0 || static_cast<std::size_t>(t.constituent) >= db.constituents_.size())
          return false;
      if (!in.Get(s.offsets.timeAddMinutes) || !in.Get(s.offsets.levelAdd) ||
          !in.Get(s.offsets.levelMultiply))
        return false;
    }
    // Bytes left over mean the two sides disagree, so they fail as missing ones do.
    return in.at == in.bytes.size();
  }
};

// Lends the mutex to other users of libtcd. Open must not be called by a thread holding it, as
// std::mutex cannot be locked twice.
std::unique_lock<std::mutex> LockLibtcd() { return std::unique_lock(LibtcdMutex()); }

// Haversine formula, degrees in and metres out. Crossing the 180th meridian needs no special case:
// on the equator, 179 to -179 gives a half difference of -179 degrees, whose squared sine equals
// that of 1 degree, so about 222 km.
double SphereDistance(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
  const double dp = p2 - p1, dl = (lon2 - lon1) * kDegToRad;
  const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                   std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  // Rounding can lift the root just above 1, where asin would give NaN.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

std::shared_ptr<const TideDatabase> TideDatabase::Open(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec))
    throw TideFileError("Harmonics file not found: " + path);
  // The path is made absolute and normalised, so "a/../b.tcd" and "b.tcd" share an entry; symbolic
  // links are not resolved.
  const CacheKey key{fs::absolute(path, ec).lexically_normal().string(),
                     fs::last_write_time(path, ec), fs::file_size(path, ec)};
  if (ec) throw TideFileError("Harmonics file not readable: " + path);

  // Held through the whole read: a second caller for the same file waits, then finds it in the
  // cache.
  std::lock_guard lock(LibtcdMutex());
  // Files are read whole, so one copy per file version serves every engine and update.
  static std::map<CacheKey, std::shared_ptr<const TideDatabase>> cache;
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  auto db = std::shared_ptr<TideDatabase>(new TideDatabase);
  // Throws on failure, before anything is cached, so a later Open tries again.
  TcdReading::ReadApart(path, *db);
  db->path_ = path;
  cache[key] = db;
  return db;
}

// libtcd aborts, or reads out of bounds, on some damaged or foreign files, and after refusing one
// it is left unable to open the next. So each file is read by a child process that hands the
// tables back: whatever the file holds, this process and libtcd's state in it stay untouched.
void TcdReading::ReadApart(const std::string& path, TideDatabase& db) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw TideFileError("Cannot read " + path + ": no pipe");
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    throw TideFileError("Cannot read " + path + ": no process");
  }
  if (child == 0) {
    close(fds[0]);
    Writer out;
    try {
      TideDatabase read;
      ReadWithLibtcd(path, read);
      // The first byte tells what follows: 1 for the tables, 0 for an error text.
      out.Put(std::uint8_t{1});
      Encode(read, out);
    } catch (const std::exception& e) {
      // Encode may have failed halfway; drop the partial tables and their leading 1.
      out.bytes.clear();
      out.Put(std::uint8_t{0});
      out.Put(std::string(e.what()));
    }
    const bool sent = WriteAll(fds[1], out.bytes);
    // Unlike exit, _exit runs no exit handlers and flushes no stdio buffers copied from the
    // parent.
    _exit(sent ? 0 : 1);
  }
  // While the parent held this end open, the loop below would never see end of file.
  close(fds[1]);
  std::string bytes;
  char chunk[65536];
  // Read to the end before waiting: a child with more data than the pipe holds blocks until
  // someone reads.
  for (;;) {
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  // Only collects the child; the bytes received decide the outcome, not the exit status.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  Reader in{bytes};
  std::uint8_t ok = 0;
  // Not even one byte came, as when libtcd aborted the child.
  if (!in.Get(ok)) throw TideFileError("Not a tide constituent database: " + path);
  if (!ok) {
    std::string message;
    in.Get(message);
    throw TideFileError(message.empty() ? "Not a tide constituent database: " + path : message);
  }
  if (!Decode(in, db)) throw TideFileError("Damaged tide constituent database: " + path);
}

// In the reading child only: it ends right after, so libtcd's state needs no closing.
void TcdReading::ReadWithLibtcd(const std::string& path, TideDatabase& db) {
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  if (!open_tide_db(name.data())) throw TideFileError("Not a tide constituent database: " + path);

  const DB_HEADER_PUBLIC header = get_tide_db_header();
  db.startYear_ = header.start_year;
  db.numberOfYears_ = static_cast<int>(header.number_of_years);
  db.constituents_.resize(header.constituents);
  for (std::uint32_t i = 0; i < header.constituents; ++i) {
    auto& c = db.constituents_[i];
    const auto n = static_cast<NV_INT32>(i);
    c.name = get_constituent(n);
    c.speed = get_speed(n);
    const NV_FLOAT32* eq = get_equilibriums(n);
    // One value per year in both tables, so year - startYear_ indexes either.
    c.equilibrium.assign(eq, eq + header.number_of_years);
    const NV_FLOAT32* nf = get_node_factors(n);
    c.nodeFactor.assign(nf, nf + header.number_of_years);
  }

  auto rec = std::make_unique<TIDE_RECORD>();
  db.stations_.resize(header.number_of_records);
  for (std::uint32_t i = 0; i < header.number_of_records; ++i) {
    const auto n = static_cast<NV_INT32>(i);
    if (read_tide_record(n, rec.get()) != n)
      throw TideFileError("Damaged station record in " + path);
    // Every record keeps its slot, even one of unknown type, because StationByRecord uses the
    // record number as index.
    Station& s = db.stations_[i];
    s.record = n;
    s.name = rec->header.name;
    s.latitude = rec->header.latitude;
    s.longitude = rec->header.longitude;
    // Brings 0..360 longitudes to the signed form: 190 becomes -170.
    if (s.longitude > 180) s.longitude -= 360;
    const std::string units = get_level_units(rec->level_units);
    const double scale = units == "feet" ? kMetresPerFoot : 1.0;
    // The prefix matches both "knots" and "knots^2".
    s.kind = units.rfind("knots", 0) == 0 ? StationKind::Current : StationKind::Tide;
    s.hydraulic = units == "knots^2";
    s.floodDirection = rec->max_direction <= 359 ? rec->max_direction : -1;
    s.ebbDirection = rec->min_direction <= 359 ? rec->min_direction : -1;
    if (rec->header.record_type == REFERENCE_STATION) {
      // The sign survives division and remainder: -330 gives -180 - 30 = -210 minutes.
      s.zoneOffsetMinutes = HhmmToMinutes(rec->zone_offset);
      s.datum = rec->datum_offset * scale;
      // At zone -5 h, a constituent of 30 degrees an hour with epoch 100 is stored as 100 - 30 *
      // -5 = 250.
      const double zoneHours = s.zoneOffsetMinutes / 60.0;
      for (std::uint32_t c = 0; c < header.constituents && c < MAX_CONSTITUENTS; ++c) {
        if (rec->amplitude[c] <= 0) continue;
        // Epochs are given for the station's meridian; refer them to UTC once here.
        s.terms.push_back({static_cast<int>(c), rec->amplitude[c] * scale,
                           rec->epoch[c] - db.constituents_[c].speed * zoneHours});
      }
    } else if (rec->header.record_type == SUBORDINATE_STATION) {
      s.subordinate = true;
      s.reference = rec->header.reference_station;
      // High- and low-water offsets are averaged: the prediction is a continuous curve.
      auto mult = [](float m) { return m > 0 ? double(m) : 1.0; };
      // Converted before averaging: 10 and 130 are 10 and 90 minutes, so 50.
      s.offsets.timeAddMinutes =
          (HhmmToMinutes(rec->min_time_add) + HhmmToMinutes(rec->max_time_add)) / 2.0;
      s.offsets.levelAdd = (rec->min_level_add + rec->max_level_add) / 2.0 * scale;
      // A factor of 0 or less counts as 1: 0 and 0.8 average to 0.9.
      s.offsets.levelMultiply =
          (mult(rec->min_level_multiply) + mult(rec->max_level_multiply)) / 2.0;
    } else {
      s.record = -1;  // unknown record type: never offered
    }
  }
  // A subordinate station predicts what its reference predicts.
  for (Station& s : db.stations_) {
    if (!s.subordinate) continue;
    // Needs all records loaded, since a reference may come after its subordinate.
    const Station* ref = db.StationByRecord(s.reference);
    if (ref && !ref->subordinate) {
      s.kind = ref->kind;
      s.hydraulic = ref->hydraulic;
    } else {
      // With -1, StationsWithin skips the station and Predict answers NoHarmonics.
      s.reference = -1;
    }
  }
}

const Station* TideDatabase::StationByRecord(int record) const {
  if (record < 0 || record >= static_cast<int>(stations_.size())) return nullptr;
  const Station& s = stations_[record];
  // Fails for slots marked -1 as unknown.
  return s.record == record ? &s : nullptr;
}

// An exact match anywhere wins over an earlier one that differs in case.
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
  // Written as a negation so that a NaN range is refused too.
  if (!std::isfinite(lat) || !std::isfinite(lon) || !(rangeMetres >= 0)) return found;
  for (const Station& s : stations_) {
    if (s.record < 0 || s.kind != kind) continue;
    if (s.latitude == 0 && s.longitude == 0) continue;  // no position on file
    if (s.subordinate ? s.reference < 0 : s.terms.empty()) continue;
    const double d = SphereDistance(lat, lon, s.latitude, s.longitude);
    // Points into stations_, so the result is valid only while the database lives.
    if (d <= rangeMetres) found.push_back({&s, d});
  }
  // Stable, so stations equally far away keep their file order.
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
  // The station runs behind its reference by this much: with 50 minutes, 11:00 here asks the
  // reference for 10:10.
  const auto shift = std::chrono::seconds(
      static_cast<std::int64_t>(std::nearbyint(station.offsets.timeAddMinutes * 60)));
  Prediction p = PredictReference(*ref, when - shift);
  // Scaled first, then raised: 2.0 with factor 0.9 and 0.1 added gives 1.9.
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
  // Counted from 1 January 00:00 UTC of the year whose table entries are used: 2 January 06:00
  // gives 30.
  const double hours =
      duration<double, std::ratio<3600>>(when - sys_days{ymd.year() / January / 1}).count();
  double sum = 0;
  for (const HarmonicTerm& t : station.terms) {
    const Constituent& c = constituents_[t.constituent];
    const double arg = c.speed * hours + c.equilibrium[index] - t.epoch;
    // At 30 degrees an hour, 30 hours make 900 degrees, which fmod brings to 180 before the
    // cosine.
    sum += t.amplitude * c.nodeFactor[index] * std::cos(std::fmod(arg, 360.0) * kDegToRad);
  }
  // These amplitudes are in knots squared; the root keeps the direction, so -4 becomes -2 knots.
  // The datum is added afterwards.
  if (station.hydraulic) sum = std::copysign(std::sqrt(std::fabs(sum)), sum);
  return {PredictionStatus::Ok, station.datum + sum};
}

}  // namespace platform::tide
