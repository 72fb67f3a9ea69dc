/*
 * Builds the list of tide and current stations from harmonics databases and users' station files,
 * searches it by distance or name, and turns a station into a predicted height. The constructor
 * loads the databases first, because each user station is resolved through Find against the
 * stations already listed and borrows that station's database and record. Entries hold raw
 * pointers into the databases, which dbs_ keeps alive, and hits point into the station vectors, so
 * neither may be used after the catalogue is gone.
 */
#include "instrumenthub/tide/TideCatalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "instrumenthub/tide/NewStation.h"

namespace hubtide {

namespace fs = std::filesystem;
using platform::tide::StationKind;

namespace {

const char* const kSystemHarmonics = "/usr/share/xtide";

// The extension is passed in lower case with its dot, so ".tcd" also matches "TIDES.TCD". An empty
// or missing folder gives an empty list, not an error.
std::vector<std::string> FilesWithExtension(const std::string& folder, const std::string& ext) {
  std::vector<std::string> out;
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return out;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string x = e.path().extension().string();
    std::transform(x.begin(), x.end(), x.begin(), [](unsigned char c) { return std::tolower(c); });
    if (x == ext && e.is_regular_file(ec)) out.push_back(e.path().string());
  }
  // Directory order is unspecified. Sorting keeps the station order stable between runs, and with
  // it the outcome of distance ties and of duplicate names.
  std::sort(out.begin(), out.end());
  return out;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::vector<CatalogueHit> Near(const std::vector<CatalogueStation>& list, double lat, double lon,
                               double range, bool usableOnly = true) {
  std::vector<CatalogueHit> hits;
  // Written as !(range >= 0) so that a NaN range is refused along with a negative one.
  if (!std::isfinite(lat) || !std::isfinite(lon) || !(range >= 0)) return hits;
  for (const auto& s : list) {
    // A position of exactly 0, 0 counts as no position.
    if ((s.latitude == 0 && s.longitude == 0) || (usableOnly && !s.usable)) continue;
    const double d = platform::tide::SphereDistance(lat, lon, s.latitude, s.longitude);
    if (d <= range) hits.push_back({&s, d});
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const CatalogueHit& a, const CatalogueHit& b) { return a.metres < b.metres; });
  return hits;
}

}  // namespace

std::string StationFolder(const std::string& installFolder) {
  return (fs::path(installFolder) / "ORVKeelby" / "data").string();
}

TideEngineSources DefaultTideSources(const std::string& installFolder) {
  TideEngineSources s;
  s.harmonicsFiles = FilesWithExtension(kSystemHarmonics, ".tcd");
  s.stationFolder = StationFolder(installFolder);
  // The folder's databases come after the system's, so on equal names Find returns the system's
  // station.
  for (auto& f : FilesWithExtension(s.stationFolder, ".tcd")) s.harmonicsFiles.push_back(f);
  return s;
}

TTideCatalogue::TTideCatalogue(const TideEngineSources& sources) {
  for (const auto& file : sources.harmonicsFiles) {
    try {
      auto db = platform::tide::TideDatabase::Open(file);
      for (const auto& st : db->stations()) {
        if (st.record < 0 || (st.latitude == 0 && st.longitude == 0)) continue;
        // A subordinate station whose reference was not resolved has no curve to predict from.
        if (st.subordinate && st.reference < 0) continue;
        CatalogueStation c{st.name, st.latitude, st.longitude, db.get(), &st};
        // A subordinate station needs no terms of its own; a reference station without them stays
        // listed but is unusable.
        c.usable = st.subordinate || !st.terms.empty();
        (st.kind == StationKind::Tide ? stations_ : currents_).push_back(std::move(c));
      }
      dbs_.push_back(std::move(db));
    } catch (const platform::tide::TideFileError& e) {
      errors_.push_back(e.what());
    }
  }
  // Users' subordinate stations: their reference must be a tide station already known.
  for (const auto& file : FilesWithExtension(sources.stationFolder, ".xml")) {
    auto sub = NewStation::ReadStationFile(file);
    auto lat = sub ? NewStation::ParseNumber(sub->latitude) : std::nullopt;
    auto lon = sub ? NewStation::ParseNumber(sub->longitude) : std::nullopt;
    const CatalogueStation* ref = sub ? Find(sub->reference) : nullptr;
    auto tMax = sub ? NewStation::ParseTimeAddMinutes(sub->maxTimeAdd) : std::nullopt;
    auto tMin = sub ? NewStation::ParseTimeAddMinutes(sub->minTimeAdd) : std::nullopt;
    auto mMax = sub ? NewStation::ParseNumber(sub->maxLevelMultiply) : std::nullopt;
    auto mMin = sub ? NewStation::ParseNumber(sub->minLevelMultiply) : std::nullopt;
    auto aMax = sub ? NewStation::ParseNumber(sub->maxLevelAdd) : std::nullopt;
    auto aMin = sub ? NewStation::ParseNumber(sub->minLevelAdd) : std::nullopt;
    // A reference that is itself a user station is refused, since Predict applies just one set of
    // offsets.
    if (!sub || !lat || !lon || !ref || ref->userOffsets || !tMax || !tMin || !mMax || !mMin ||
        !aMax || !aMin || std::fabs(*lat) > 90 || std::fabs(*lon) > 360) {
      errors_.push_back("Unusable station file " + file);
      continue;
    }
    // Copied before the push_back below, which may reallocate stations_ and leave ref dangling.
    // The copy keeps the reference's db and station pointers.
    CatalogueStation c = *ref;
    c.name = sub->name;
    c.latitude = *lat;
    // Brings 180 to 360 into the western range: 200 becomes -160.
    c.longitude = *lon > 180 ? *lon - 360 : *lon;
    c.userOffsets = true;
    // High- and low-water offsets are averaged: the prediction is a continuous curve.
    c.timeAddMinutes = (*tMax + *tMin) / 2;
    // Multipliers of 1.2 and 1.0 give 1.1.
    c.levelMultiply = (*mMax + *mMin) / 2;
    c.levelAdd = (*aMax + *aMin) / 2;
    stations_.push_back(std::move(c));
  }
}

std::vector<CatalogueHit> TTideCatalogue::Within(double lat, double lon, double range,
                                                 bool usableOnly) const {
  return Near(stations_, lat, lon, range, usableOnly);
}

std::vector<CatalogueHit> TTideCatalogue::CurrentsWithin(double lat, double lon,
                                                         double range) const {
  return Near(currents_, lat, lon, range);
}

const CatalogueStation* TTideCatalogue::Find(const std::string& name) const {
  // Two full passes, so an exact match late in the list wins over a case-blind match earlier on.
  for (const auto& s : stations_)
    if (s.usable && s.name == name) return &s;
  for (const auto& s : stations_)
    if (s.usable && EqualNoCase(s.name, name)) return &s;
  return nullptr;
}

Prediction TTideCatalogue::Predict(const CatalogueStation& s, UtcTime when) const {
  if (!s.db || !s.station) return {PredictionStatus::UnknownStation, 0};
  if (!s.userOffsets) return s.db->Predict(*s.station, when);
  const auto shift =
      std::chrono::seconds(static_cast<long long>(std::nearbyint(s.timeAddMinutes * 60)));
  // The reference is asked for an earlier moment: with +15 minutes, 12:00 here takes its 11:45
  // value, so high water arrives 15 minutes later.
  Prediction p = s.db->Predict(*s.station, when - shift);
  // Multiplied first, then added: 4.0 with 1.1 and +0.2 gives 4.6. A failed prediction keeps its
  // status and value.
  if (p) p.value = p.value * s.levelMultiply + s.levelAdd;
  return p;
}

}  // namespace hubtide
