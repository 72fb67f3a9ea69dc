/*
 * Turns a station and a moment into a predicted tide height by asking the harmonic catalogue, and
 * offers the result as values and as text. A search fills found_, which NearestStation and the
 * listing read; a computation fills lastLine_, which output 17 returns. Initialise and one
 * successful SetTimeText must come before ComputeAtStation, which otherwise returns false.
 */
#include "instrumenthub/tide/TideEngineServer.h"

#include <cstdio>
#include <ctime>

#include "instrumenthub/tide/DateTimeFunctions.h"

namespace hubtide {

namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string FormatTm(const std::string& format, const std::tm& tm) {
  char buf[128];
  // strftime returns 0 when the text does not fit and leaves the buffer undefined, so the length n
  // decides what is copied and an oversized format gives an empty string.
  const auto n = std::strftime(buf, sizeof buf, format.c_str(), &tm);
  return std::string(buf, n);
}

}  // namespace

TTideEngineServer::TTideEngineServer(const TideEngineSources& sources) : catalogue_(sources) {
  if (catalogue_.empty()) {
    std::string why = "no tide stations in the harmonics files";
    if (!catalogue_.errors().empty()) why = catalogue_.errors().front();
    throw TideEngineError(why);
  }
}

void TTideEngineServer::Initialise() {
  initialised_ = true;
  found_.clear();
  lastLine_.clear();
}

void TTideEngineServer::SelectOutput(int output) { output_ = output; }

bool TTideEngineServer::SetTimeText(const std::string& text) {
  auto t = DateTimeFunctions::ParseEngineTime(text);
  // Unreadable text leaves the earlier time in force.
  if (!t) return false;
  time_ = DateTimeFunctions::ToUtcTime(*t);
  haveTime_ = true;
  return true;
}

int TTideEngineServer::StationsWithinRange(double lat, double lon, double range) {
  searchLat_ = lat;
  searchLon_ = lon;
  searchRange_ = range;
  found_ = catalogue_.Within(lat, lon, range);
  return static_cast<int>(found_.size());
}

std::string TTideEngineServer::NearestStation() const {
  return found_.empty() ? std::string() : found_.front().station->name;
}

bool TTideEngineServer::ComputeAtStation(const std::string& station, std::string& name,
                                         double& height, double& rate) {
  // Cleared before the checks, so that after a failed call output 17 is an empty line and not the
  // height of an earlier station.
  lastLine_.clear();
  if (!initialised_ || !haveTime_) return false;
  // A line of the station listing names its station before the first run of seven blanks.
  std::string wanted = station;
  if (const auto cut = wanted.find("       "); cut != std::string::npos) wanted.resize(cut);
  const CatalogueStation* s = catalogue_.Find(Trim(wanted));
  if (!s) return false;
  const auto now = catalogue_.Predict(*s, time_);
  if (!now) return false;
  // The rate is taken across the ten minutes around the time, and times 6 makes it hourly: 2.00 m
  // before and 2.10 m after give 0.6 m per hour. If either side has no prediction the rate is 0,
  // but the height still counts.
  const auto before = catalogue_.Predict(*s, time_ - std::chrono::minutes(5));
  const auto after = catalogue_.Predict(*s, time_ + std::chrono::minutes(5));
  const bool feet = settings_.units == "ft" || settings_.units == "feet";
  const double unit = feet ? 1 / 0.3048 : 1.0;
  name = s->name;
  height = now.value * unit;
  rate = before && after ? (after.value - before.value) * 6 * unit : 0;

  const std::time_t tt = std::chrono::system_clock::to_time_t(time_);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char value[64];
  std::snprintf(value, sizeof value, "%.3f", height);
  // TORV_Tide::ParseHeight takes what follows the second blank as the height, so a blank inside
  // either format would shift its cut.
  lastLine_ = FormatTm(settings_.dateFormat, tm) + " " + FormatTm(settings_.timeFormat, tm) + " " +
              value;
  return true;
}

std::vector<std::string> TTideEngineServer::TextLines() const {
  if (output_ == 17) return {lastLine_};
  std::vector<std::string> lines;
  char head[160];
  std::snprintf(head, sizeof head, "Tide stations within %.0f m of %.5f, %.5f", searchRange_,
                searchLat_, searchLon_);
  lines.push_back(head);
  lines.push_back("Station       Latitude Longitude Distance(m)");
  for (const auto& hit : found_) {
    char cols[96];
    std::snprintf(cols, sizeof cols, "%.5f %.5f %.0f", hit.station->latitude,
                  hit.station->longitude, hit.metres);
    // ComputeAtStation cuts a listing line at these seven blanks, so both must change together.
    lines.push_back(hit.station->name + "       " + cols);
  }
  lines.push_back("");
  return lines;
}

}  // namespace hubtide
