/*
 * Holds the rules behind the station lookup and the tide graph, free of any user interface. Lookup
 * texts are checked into numbers, listing lines are cut down to stations, and TGraphCalendar keeps
 * a day that exists in its month while it steps through a fixed span of years. BuildGraph turns a
 * day's height texts into plot points.
 */
#include "instrumenthub/tide/TideStations.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "instrumenthub/tide/TideControl.h"

namespace TideStations {

namespace {
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
}  // namespace

const char* const kMonthNames[12] = {"Janurary", "February", "March",     "April",
                                     "May",      "June",     "July",      "August",
                                     "September", "October", "November", "December"};

TLookupInput CheckLookup(const std::string& latText, const std::string& lonText,
                         const std::string& rangeText) {
  TLookupInput in;
  // The position is judged before the range, so its message wins when both are bad.
  const auto lat = TideControl::TTideControl::ReadCoordinate(latText);
  const auto lon = TideControl::TTideControl::ReadCoordinate(lonText);
  if (!lat || !lon || *lat == 0 || *lon == 0) {
    in.message = "Please eneter valid lat long";
    return in;
  }
  const std::string r = Trim(rangeText);
  int range = 0;
  const auto res = std::from_chars(r.data(), r.data() + r.size(), range);
  // from_chars stops at the first character that is not part of the number, so the end is compared
  // too: "40km" and "12.5" are refused, as is a number too large for int.
  if (r.empty() || res.ec != std::errc{} || res.ptr != r.data() + r.size()) {
    in.message = "invalid station range.";
    in.focusRange = true;
    return in;
  }
  auto text = [](const std::string& typed, double value) {
    const std::string t = Trim(typed);
    // A text with an inner blank is replaced by its value, so one read as 57.5 is handed on as
    // "57.50000000".
    if (t.find(' ') == std::string::npos) return t;  // a plain number stays as typed
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.8f", value);
    return std::string(buf);
  };
  in.latText = text(latText, *lat);
  in.lonText = text(lonText, *lon);
  if (in.latText.empty()) {
    in.message = "please enter valid latitude and longitude to lookup";
    return in;
  }
  in.ok = true;
  in.latitude = *lat;
  in.longitude = *lon;
  in.range = range;
  return in;
}

std::string DefaultStationFromLine(const std::string& line) {
  const auto run = line.find("       ");
  if (run == std::string::npos) return line;
  // One blank stays on the end, so "Leith       55.98980" gives "Leith "; TORV_Tide::GetTideAt
  // trims it off.
  return line.substr(0, run + 1);
}

std::string GraphStationFromLine(const std::string& line) {
  std::size_t pos = 0;
  // Blanks within the name count too. "Port Ellen       55.6 -6.2 1200" has its tenth blank after
  // -6.2, while a one-word name has only nine and returns the whole line. Either result still
  // holds the run of seven blanks at which the engine cuts out the name.
  for (int blanks = 0; blanks < 10; ++blanks) {
    pos = line.find(' ', pos);
    if (pos == std::string::npos) return Trim(line);
    if (blanks < 9) ++pos;
  }
  return Trim(line.substr(0, pos));
}

std::vector<std::string> GraphStations(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  if (lines.size() <= 2) return out;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) out.push_back(GraphStationFromLine(lines[i]));
  return out;
}

int DaysInFebruary(int year) {
  // Century years are leap only when 400 divides them: 2000 has 29 days, 2100 has 28.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 29 : 28;
}

int DaysInMonth(int year, int month) {
  switch (month) {
    case 2: return DaysInFebruary(year);
    case 4: case 6: case 9: case 11: return 30;
    default: return 31;
  }
}

TGraphCalendar::TGraphCalendar(int thisYear, int month, int day) : firstYear_(thisYear - 1) {
  // With 2024 as this year the list runs from 2023 to 2074, and this selects index 1.
  Today(thisYear, month, day);
}

void TGraphCalendar::SelectYear(int index) {
  yearIndex_ = std::clamp(index, 0, kYears - 1);
  // daysInMonth reads the year just set, so 29 February becomes 28 when the new year is not a leap
  // year.
  day_ = std::min(day_, daysInMonth());
}

void TGraphCalendar::SelectMonth(int month) {
  month_ = std::clamp(month, 1, 12);
  day_ = 1;
}

void TGraphCalendar::SelectDay(int day) { day_ = std::clamp(day, 1, daysInMonth()); }

void TGraphCalendar::Today(int year, int month, int day) {
  yearIndex_ = std::clamp(year - firstYear_, 0, kYears - 1);
  month_ = std::clamp(month, 1, 12);
  // The day comes last because its upper limit depends on the year and month set above.
  day_ = std::clamp(day, 1, daysInMonth());
}

std::string TGraphCalendar::Next() {
  if (day_ < daysInMonth()) {
    ++day_;
  } else if (month_ < 12) {
    ++month_;
    day_ = 1;
  } else if (yearIndex_ + 1 < kYears) {
    ++yearIndex_;
    month_ = day_ = 1;
  } else {
    return "End of data search";
  }
  return {};
}

std::string TGraphCalendar::Previous() {
  if (day_ > 1) {
    --day_;
  } else if (month_ > 1) {
    --month_;
    // Read after the month has changed, so it gives the length of the new month: 1 March 2024
    // steps back to 29 February.
    day_ = daysInMonth();
  } else if (yearIndex_ > 0) {
    --yearIndex_;
    month_ = 12;
    day_ = 31;
  } else {
    yearIndex_ = 0;
    month_ = day_ = 1;
    return "End of search criteria";
  }
  return {};
}

std::string TGraphCalendar::DateText() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d/%02d/%d", day_, month_, year());
  return buf;
}

TGraphSeries BuildGraph(const std::vector<std::string>& heights) {
  TGraphSeries g;
  if (heights.empty()) {
    g.label = "Tide station could not be found";
    return g;
  }
  g.label = "Tide Station";
  double highest = 0;
  for (std::size_t i = 0; i < heights.size() && i < 25; ++i) {
    double h = 0;
    const std::string t = Trim(heights[i]);
    // Stops instead of skipping, because a point's x comes from its index and must stay the hour
    // of its height.
    if (std::from_chars(t.data(), t.data() + t.size(), h).ec != std::errc{}) break;
    g.points.emplace_back(static_cast<double>(i) * 100, h);
    // The first height replaces the starting 0, so a day wholly below zero gets its own top: a
    // highest of -0.4 puts the axis end at 0.6.
    highest = i == 0 ? h : std::max(highest, h);
  }
  g.leftMaximum = highest + 1;
  return g;
}

}  // namespace TideStations
