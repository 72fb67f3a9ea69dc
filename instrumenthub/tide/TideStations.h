#pragma once
// The station lookup and the tide graph without their widgets: input checks, station-line
// cuts, the graph's calendar and day stepping.

#include <optional>
#include <string>
#include <vector>

namespace TideStations {

// "Lookup": the checked input, or the message to show.
struct TLookupInput {
  bool ok = false;
  std::string message;         // "Please eneter valid lat long", "invalid station range.", ...
  bool focusRange = false;     // the range edit takes the focus (with a beep)
  double latitude = 0, longitude = 0;
  int range = 0;
  std::string latText, lonText;  // the position handed to the tide update
};
TLookupInput CheckLookup(const std::string& latText, const std::string& lonText,
                         const std::string& rangeText);

// "Set as default station": the line up to and including the first blank of its first run of
// seven blanks (the whole line when it has none).
std::string DefaultStationFromLine(const std::string& line);
// The station of a line in the graph's station box: up to the tenth blank, trimmed.
std::string GraphStationFromLine(const std::string& line);
// The graph's station box: every line but the last, when there are more than two.
std::vector<std::string> GraphStations(const std::vector<std::string>& stationLines);

int DaysInFebruary(int year);
int DaysInMonth(int year, int month);

extern const char* const kMonthNames[12];

// The graph's day: years from last year, 52 of them.
class TGraphCalendar {
 public:
  static constexpr int kYears = 52;
  explicit TGraphCalendar(int thisYear, int month = 1, int day = 1);

  int firstYear() const { return firstYear_; }
  int year() const { return firstYear_ + yearIndex_; }
  int yearIndex() const { return yearIndex_; }
  int month() const { return month_; }
  int day() const { return day_; }
  int daysInMonth() const { return DaysInMonth(year(), month_); }

  void SelectYear(int index);
  void SelectMonth(int month);  // day 1 selected
  void SelectDay(int day);
  void Today(int year, int month, int day);
  // ">" and "<": the message to show when the end of the list is reached, else empty.
  std::string Next();
  std::string Previous();
  // The date text given to the engine: day/month as "00"/year.
  std::string DateText() const;

 private:
  int firstYear_, yearIndex_ = 1, month_ = 1, day_ = 1;
};

// The graph's axes: x of hour i is i * 100; the left axis ends a metre above the highest height.
struct TGraphSeries {
  std::vector<std::pair<double, double>> points;
  double leftMaximum = 1;
  std::string label;  // "Tide Station" or "Tide station could not be found"
};
TGraphSeries BuildGraph(const std::vector<std::string>& heights);

}  // namespace TideStations
