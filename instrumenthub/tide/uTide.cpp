/*
 * Wraps the tide engine for the hub: it hands over the time as text, asks for a station and reads
 * the height back from the engine's output line. GetTideAt leaves its result in Height and
 * StationName, while DayHeights returns a day of heights without touching them. Both read output
 * 17, so that output has to be selected whenever they run.
 */
#include "instrumenthub/tide/uTide.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace uTide {

namespace {
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
}  // namespace

TORV_Tide::TORV_Tide(const hubtide::TideEngineSources& sources)
    : engine_(std::make_unique<hubtide::TTideEngineServer>(sources)) {
  engine_->Initialise();
  engine_->SelectOutput(17);
  auto& s = engine_->Settings();
  s.timeStepDays = 1.0 / 86400;
  s.units = "m";
  for (bool& sw : s.switches) sw = false;
  s.useOwnTime = true;
  // Neither format may contain a blank, since ParseHeight finds the height by counting two of
  // them.
  s.timeFormat = "%H:%M:%S";
  s.dateFormat = "%Y-%m-%d";
  SetOwnTime(DateTimeFunctions::Now());
  engine_->SetTimeText(DateTimeFunctions::FormatEngineTime(OwnTime));
}

void TORV_Tide::SetOwnTime(TDateTime t) { OwnTime = t; }

void TORV_Tide::SetTimeText(TDateTime t) {
  // SetOwnTime does not set this flag again, so while it is false a new own time has no effect on
  // the computed height.
  UseOwnTime = false;
  TimeText = DateTimeFunctions::FormatEngineTime(t);
}

bool TORV_Tide::GetTideAt(double latitude, double longitude, double rangeMetres,
                          const std::string& stationName) {
  // A named station that yields a height wins whatever its distance, and no search is run, so the
  // station listing still shows the search before.
  if (!stationName.empty() && ComputeAtStation(Trim(stationName.substr(0, 80)))) return true;
  if (engine_->StationsWithinRange(latitude, longitude, rangeMetres) > 0) {
    const std::string nearest = engine_->NearestStation();
    if (!nearest.empty() && ComputeAtStation(nearest)) return true;
  }
  // StationName keeps its old value here, so only the return value tells a failure from a real
  // height of 0.
  Height = 0;
  return false;
}

bool TORV_Tide::ComputeAtStation(const std::string& station) {
  const std::string time =
      UseOwnTime ? DateTimeFunctions::FormatEngineTime(OwnTime) : TimeText;
  // The time is sent on each call because DayHeights leaves the engine at the last hour it asked
  // for.
  if (!engine_->SetTimeText(time)) return false;
  std::string name;
  double height = 0, rate = 0;
  if (!engine_->ComputeAtStation(station, name, height, rate)) return false;
  const auto lines = engine_->TextLines();
  const auto parsed = lines.empty() ? std::nullopt : ParseHeight(lines.front());
  if (!parsed) return false;  // an unreadable output is no height, not a height of 0
  // The members are set only after every check has passed, so a failure in this method leaves the
  // earlier result whole.
  Height = *parsed;
  StationName = name;
  return true;
}

std::optional<double> TORV_Tide::ParseHeight(const std::string& text) {
  const auto first = text.find(' ');
  const auto second = first == std::string::npos ? first : text.find(' ', first + 1);
  // In "2024-05-01 12:00:00 2.346" the height starts after the second blank; with fewer than two
  // there is none.
  if (second == std::string::npos) return std::nullopt;
  const std::string value = Trim(text.substr(second + 1));
  double v = 0;
  const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
  // from_chars also accepts "nan" and "inf", hence the isfinite check beside the one for trailing
  // characters.
  if (value.empty() || r.ec != std::errc{} || r.ptr != value.data() + value.size() ||
      !std::isfinite(v))
    return std::nullopt;
  return std::nearbyint(v * 1000) / 1000;
}

std::vector<std::string> TORV_Tide::DayHeights(const std::string& startTime,
                                               const std::string& station) {
  std::vector<std::string> heights;
  const auto start = DateTimeFunctions::ParseDateTime(startTime);
  if (!start) return heights;
  // Hours of the local standard day; the engine works in UTC.
  const TDateTime utc0 = *start + DateTimeFunctions::GetStandardUTCBiasAt(*start);
  // 25 values, so that the day runs through to the next midnight. The first failure ends the loop,
  // which keeps each index equal to its hour.
  for (int i = 0; i <= 24; ++i) {
    const auto p = DateTimeFunctions::DecodeDateTime(utc0 + i / 24.0);
    char text[32];
    std::snprintf(text, sizeof text, "%02d %02d %02d %02d:%02d:%02d", p.day, p.month, p.year % 100,
                  p.hour, p.minute, p.second);
    std::string name;
    double height = 0, rate = 0;
    if (!engine_->SetTimeText(text) || !engine_->ComputeAtStation(station, name, height, rate))
      break;
    const auto lines = engine_->TextLines();
    const auto parsed = lines.empty() ? std::nullopt : ParseHeight(lines.front());
    if (!parsed) break;
    char value[32];
    std::snprintf(value, sizeof value, "%.3f", *parsed);
    heights.push_back(value);
  }
  return heights;
}

std::vector<std::string> TORV_Tide::Output6() {
  engine_->SelectOutput(6);
  auto lines = engine_->TextLines();
  // Put back at once, because the height readers would otherwise parse the listing's heading.
  engine_->SelectOutput(17);
  return lines;
}

std::string TORV_Tide::GetOutputText() {
  std::string text;
  for (const auto& l : Output6()) text += l + "\r\n";
  return text;
}

std::vector<std::string> TORV_Tide::GetStationLines() {
  auto lines = Output6();
  if (lines.size() <= 2) return {};
  // Only the two headings go; the listing's empty last line stays, and TideStations::GraphStations
  // leaves out the last line it is given.
  return std::vector<std::string>(lines.begin() + 2, lines.end());
}

}  // namespace uTide
