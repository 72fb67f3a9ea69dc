/*
 * Finds the nearest station with tide data in a box around a position and predicts its height.
 * FindNearestStation sizes the box, connects on demand, sets the time, lists the stations and asks
 * Port for each one with data. The application class reports trouble by throwing; TTotalTide turns
 * that into a false or not-found result, and Connect and the search keep the text in lastError_.
 */
#include "instrumenthub/tide/TotalTide.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Common/geo/Mapstuff.h"
#include "Common/geo/uLLFunctions.h"

namespace TotalTide {

namespace {

// A corner of the search box: the start itself should the direct solution fail.
void BoxCorner(double lat, double lon, int bearing, double metres, double& outLat,
               double& outLon) {
  outLat = lat;
  outLon = lon;
  uLLFunctions::DestinationPoint(bearing, outLat, outLon, lat, lon, metres);
}

}  // namespace

TTotalTideApplication::TTotalTideApplication(const hubtide::TideEngineSources& sources)
    : catalogue_(sources) {
  if (catalogue_.empty()) throw std::runtime_error("TotalTide has no tide stations installed");
}

void TTotalTideApplication::SetTime(hubtide::UtcTime utc) { time_ = utc; }

std::vector<TStationEntry> TTotalTideApplication::Stations(double north, double south, double east,
                                                           double west, int) {
  std::vector<TStationEntry> out;
  auto inBox = [&](double lat, double lon) {
    if (lat > north || lat < south) return false;
    // A west edge greater than the east edge means the box crosses the 180th meridian: with west
    // 179.6 and east -179.7, longitude 179.9 is inside and 0 is outside.
    return west <= east ? (lon >= west && lon <= east) : (lon >= west || lon <= east);
  };
  for (const auto& s : catalogue_.stations()) {
    if (!inBox(s.latitude, s.longitude)) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%.4f %.4f", s.latitude, s.longitude);
    // Stations without usable data are listed as well; the flag lets the search show them without
    // asking for a prediction.
    out.push_back({s.name, text, s.usable});
  }
  return out;
}

TPortValues TTotalTideApplication::Port(const TStationEntry& entry) {
  const auto* s = catalogue_.Find(entry.name);
  if (!s) throw std::runtime_error("Unknown port " + entry.name);
  const auto p = catalogue_.Predict(*s, time_);
  if (!p) throw std::runtime_error("No prediction for " + entry.name + " at this time");
  // The position comes from the catalogue, not from the entry's text, which is rounded to four
  // decimals.
  return {p.value, s->latitude, s->longitude};
}

TTotalTide::TTotalTide(hubtide::TideEngineSources sources) : sources_(std::move(sources)) {}

bool TTotalTide::Connect(bool connect) {
  if (!connect) {
    app_.reset();
    return true;
  }
  if (app_) return true;
  try {
    // If the constructor throws, app_ stays null, so Connected remains false and the next call
    // tries again.
    app_ = std::make_unique<TTotalTideApplication>(sources_);
    return true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return false;
  }
}

TNearestTide TTotalTide::FindNearestStation(std::string& name, double latitude, double longitude,
                                            hubtide::UtcTime utc) {
  try {
    double north, east, south, west, unused;
    // Each call supplies one edge, and its other coordinate is dropped. With a range of 40000 the
    // north edge lies about 0.36 degrees above the position. Distance is not checked against the
    // range afterwards, so a station in a corner of the box, up to about 1.4 times the range away,
    // can still be chosen.
    BoxCorner(latitude, longitude, 0, range_, north, unused);
    BoxCorner(latitude, longitude, 90, range_, unused, east);
    BoxCorner(latitude, longitude, 180, range_, south, unused);
    BoxCorner(latitude, longitude, 270, range_, unused, west);

    double best = 999999;
    std::string bestName;
    float bestHeight = 0;
    bool any = false;
    const std::string fallback = "No tide station within range ";
    if (!Connect(true)) return {};
    // Must come before Port, which predicts for the stored time.
    app_->SetTime(utc);
    auto stations = app_->Stations(north, south, east, west, 0);
    // Cleared only once a new list has arrived, so a failed connection leaves the previous lines
    // in place.
    stationLines_.clear();
    for (const auto& st : stations) {
      stationLines_.push_back(st.name + "  " + st.text);
      if (!st.hasTideData) continue;
      try {
        const TPortValues port = app_->Port(st);
        const double d = uLLFunctions::Distance(latitude, longitude, port.latitude, port.longitude);
        if (d < best) {  // a distance that is not a number never wins  // the first listed wins a tie
          best = d;
          bestHeight = static_cast<float>(port.height);
          bestName = st.name;
          any = true;
        }
      } catch (const std::exception&) {
        // one station's failure does not end the search
      }
    }
    // With no station in the box, name stays as the caller passed it; with stations but no height
    // it gets the fallback text.
    if (stations.empty()) return {};
    name = (any ? bestName : fallback) + " (TotalTide)";
    // Stations without data give no tide: a status, not a height of 0.
    if (!any) return {};
    return {true, static_cast<float>(Mapstuff::RoundDecimals(2, bestHeight))};
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return {};
  }
}

}  // namespace TotalTide
