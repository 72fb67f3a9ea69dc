/*
 * Builds a libtcd database file from plain structs. Write takes the libtcd lock, creates the file
 * from the constituents, adds the reference stations and then the subordinate ones, and closes it.
 * libtcd keeps one open database as global state, so the lock is held for the whole of that
 * sequence. References come first because a subordinate is stored with the record number of its
 * reference, looked up by name in the open database.
 */
#pragma once
// Writes small synthetic tide-constituent databases through libtcd for the tide tests.

#include <tcd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/tide/TidePredictor.h"

namespace tcdtest {

struct Constituent {
  std::string name;
  double speed = 0;                // degrees per hour
  // The first constituent's count sets the number of years for the whole file. Both vectors of
  // every constituent need that many entries, since libtcd reads them through bare pointers.
  std::vector<float> equilibrium;  // degrees, one per year
  std::vector<float> nodeFactor;
};

struct Reference {
  std::string name;
  double latitude = 0, longitude = 0;
  // 1200 is twelve hours ahead of UTC, -500 five hours behind.
  int zoneOffset = 0;  // hours * 100 + minutes east of UTC
  double datum = 0;
  std::vector<double> amplitude;  // one per constituent
  // Runs parallel to amplitude, in the order of the constituents given to Write; it must be at
  // least as long, as the copy loop counts by amplitude.
  std::vector<double> epoch;
  std::string units = "meters";
  int floodDirection = 361, ebbDirection = 361;  // currents; 361 is none
};

struct Subordinate {
  std::string name;
  double latitude = 0, longitude = 0;
  std::string reference;
  int minTimeAdd = 0, maxTimeAdd = 0;  // hours * 100 + minutes
  double minLevelAdd = 0, maxLevelAdd = 0;
  double minLevelMultiply = 1, maxLevelMultiply = 1;
  std::string units = "meters";
};

// libtcd takes names as non-const char*, so callers keep a local string and lend its buffer for
// the call.
inline char* Str(std::string& s) { return s.data(); }

inline void FillCommon(TIDE_RECORD& r, const std::string& name, double lat, double lon,
                       std::string units, DB_HEADER_PUBLIC* db) {
  std::string tz = ":UTC", country = "Unknown", restriction = "Public Domain";
  std::snprintf(r.header.name, sizeof r.header.name, "%s", name.c_str());
  r.header.latitude = lat;
  r.header.longitude = lon;
  // The find_or_add calls return an index into a table of the file and add the text when it is not
  // there yet, so later stations share the first one's entries.
  r.header.tzfile = static_cast<NV_INT16>(find_or_add_tzfile(Str(tz), db));
  r.country = static_cast<NV_INT16>(find_or_add_country(Str(country), db));
  r.restriction = static_cast<NV_U_BYTE>(find_or_add_restriction(Str(restriction), db));
  r.level_units = static_cast<NV_U_BYTE>(find_level_units(Str(units)));
  std::string dir = "degrees true";
  r.direction_units = static_cast<NV_U_BYTE>(find_dir_units(Str(dir)));
  // 361 is the value for no direction. Write overwrites both for a reference station, so it must
  // do that after FillCommon.
  r.min_direction = r.max_direction = 361;
  r.confidence = 10;
}

inline void Write(const std::string& path, int startYear, std::vector<Constituent> cs,
                  const std::vector<Reference>& refs, const std::vector<Subordinate>& subs = {}) {
  auto lock = platform::tide::LockLibtcd();
  const std::size_t years = cs.empty() ? 1 : cs[0].equilibrium.size();
  // These arrays point into cs, the function's own copy, which must not be resized before
  // create_tide_db returns.
  std::vector<char*> names;
  std::vector<double> speeds;
  std::vector<float*> eq, nf;
  for (auto& c : cs) {
    names.push_back(c.name.data());
    speeds.push_back(c.speed);
    eq.push_back(c.equilibrium.data());
    nf.push_back(c.nodeFactor.data());
  }
  std::string file = path;
  if (!create_tide_db(file.data(), static_cast<NV_U_INT32>(cs.size()), names.data(),
                      speeds.data(), startYear, static_cast<NV_U_INT32>(years), eq.data(),
                      nf.data()))
    throw std::runtime_error("create_tide_db failed");
  DB_HEADER_PUBLIC db = get_tide_db_header();
  auto rec = std::make_unique<TIDE_RECORD>();
  for (const Reference& ref : refs) {
    // The record is reused, so it is cleared for each station; otherwise the previous station's
    // values would stay in fields not set below.
    std::memset(rec.get(), 0, sizeof(TIDE_RECORD));
    rec->header.record_type = REFERENCE_STATION;
    rec->header.reference_station = -1;
    FillCommon(*rec, ref.name, ref.latitude, ref.longitude, ref.units, &db);
    std::string datum = "Mean Lower Low Water";
    rec->datum = static_cast<NV_INT16>(find_or_add_datum(Str(datum), &db));
    rec->datum_offset = static_cast<float>(ref.datum);
    rec->zone_offset = ref.zoneOffset;
    rec->max_direction = ref.floodDirection;
    rec->min_direction = ref.ebbDirection;
    for (std::size_t i = 0; i < ref.amplitude.size(); ++i) {
      rec->amplitude[i] = static_cast<float>(ref.amplitude[i]);
      rec->epoch[i] = static_cast<float>(ref.epoch[i]);
    }
    if (!add_tide_record(rec.get(), &db)) throw std::runtime_error("add reference failed");
  }
  for (const Subordinate& sub : subs) {
    std::memset(rec.get(), 0, sizeof(TIDE_RECORD));
    rec->header.record_type = SUBORDINATE_STATION;
    std::string refName = sub.reference;
    // Gives the record number of a station already added, or -1 when no station has the name.
    rec->header.reference_station = find_station(Str(refName));
    FillCommon(*rec, sub.name, sub.latitude, sub.longitude, sub.units, &db);
    rec->min_time_add = sub.minTimeAdd;
    rec->max_time_add = sub.maxTimeAdd;
    rec->min_level_add = static_cast<float>(sub.minLevelAdd);
    rec->max_level_add = static_cast<float>(sub.maxLevelAdd);
    rec->min_level_multiply = static_cast<float>(sub.minLevelMultiply);
    rec->max_level_multiply = static_cast<float>(sub.maxLevelMultiply);
    // Marks the slack offsets as not given; the zero left by memset would be a real offset of no
    // minutes.
    rec->flood_begins = rec->ebb_begins = NULLSLACKOFFSET;
    if (!add_tide_record(rec.get(), &db)) throw std::runtime_error("add subordinate failed");
  }
  close_tide_db();
}

}  // namespace tcdtest
