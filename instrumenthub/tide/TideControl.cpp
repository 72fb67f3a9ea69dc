/*
 * Runs a tide update from start to finish: it settles position and time, asks the chosen engine
 * for a height, adds the datum and reports the outcome. The timers, StartTide and lookups all go
 * through GetTide, which hands over to one of three engine methods; these end mostly in Found or
 * NotFound. Live updates write to the link and the labels, while a lookup collects its answer in
 * Results and leaves the live record alone. The time chosen is shared through tideTime_, so it
 * must be set before an engine is asked. TideActive says whether live tide is wanted, TideRunning
 * whether it has been started.
 */
#include "instrumenthub/tide/TideControl.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "Common/geo/uLLFunctions.h"
#include "instrumenthub/tide/Hydro32.h"

namespace TideControl {

const char* const kStatusActive = "Status: Tide Adjustment Active";
const char* const kStatusNotActive = "Status: Tide Adjustment Not Active";

namespace {

const char* const kNoStation = "No station found within range";
// The last-tide readout of a failed update; the station label beside it says there is none.
const char* const kNoTideText = "0";

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Accepts a comma as decimal point and one leading plus, which from_chars would refuse. The whole
// text must be used up, so "50 30.5" is no number here and ReadCoordinate can go on to try it as
// degrees and minutes.
std::optional<double> ReadNumber(std::string t) {
  t = Trim(t);
  for (char& c : t)
    if (c == ',') c = '.';
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc{} || r.ptr != t.data() + t.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Up to 15 significant digits without trailing zeros: 2.5 stays "2.5" and 22 stays "22".
std::string FloatText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

}  // namespace

// The link is kept by reference and must outlive this object.
TTideControl::TTideControl(ITideLink& link, hubtide::TideEngineSources sources)
    : link_(link), sources_(std::move(sources)) {}

TTideControl::~TTideControl() = default;

std::optional<double> TTideControl::DegMinToDecimal(const std::string& text) {
  const std::string t = Trim(text);
  const auto blank = t.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  const std::string degText = t.substr(0, blank);
  int deg = 0;
  // from_chars takes a minus but no plus, and the end check refuses decimals, so "50.5 30" fails.
  const auto r = std::from_chars(degText.data(), degText.data() + degText.size(), deg);
  if (degText.empty() || r.ec != std::errc{} || r.ptr != degText.data() + degText.size())
    return std::nullopt;
  // The eight characters include the blank, which leaves seven for the minutes; further digits are
  // dropped.
  const auto minutes = ReadNumber(t.substr(blank, 8));
  if (!minutes || *minutes < 0 || *minutes >= 60) return std::nullopt;
  // Whole degrees followed by the first 8 decimals of minutes / 60.
  const double frac = std::floor(*minutes / 60 * 1e8) / 1e8;
  // The sign is read from the text because "-0" parses to plain 0. Thus "-0 30" gives -0.5, and
  // "-50 30.5" gives -50.50833333.
  const bool negative = degText[0] == '-';
  return negative ? deg - frac : deg + frac;
}

std::optional<double> TTideControl::ReadCoordinate(const std::string& text) {
  if (auto v = ReadNumber(text)) return v;
  return DegMinToDecimal(text);
}

std::string TTideControl::ProudmanMessage(int code) {
  // Callers come here with non-zero codes only. A code without its own text is shown by number, so
  // 2 gives "Error in DoPrediction. Result = 2".
  switch (code) {
    case 3: return "Longitude outside the area covered by the harmonic tide library";
    case 4: return "Latitude outside the area covered by the harmonic tide library";
    case 5: case 6: case 7: case 13: return "Problem with DLL result =" + std::to_string(code);
    case 8: return "Location outside range or land. Result = 8";
    case 9: return "Harmonic constants not available for location, try different compute value";
    case 12: return "Location outside range or land. Result = 12";
    case 15: return "The harmonic tide library has no predictions for the date requested";
    default: return "Error in DoPrediction. Result = " + std::to_string(code);
  }
}

void TTideControl::SetLookupTime(bool isUtc, TDateTime t) {
  // The bias is what must be added to local time to get UTC, in days, and is taken at t itself so
  // that the clock rule of that date applies, not today's.
  LookupTime = isUtc ? t : t + UtcBiasAt(t);
}

// An empty or unreadable datum counts as 0, so a typing error there does not stop the tide.
double TTideControl::Datum() const { return ReadNumber(Settings.TideDatum).value_or(0); }

std::string TTideControl::RangeText(int range) const {
  // Nautical miles are rounded to whole ones: 40000 / 1852 is 21.6, shown as "40000m or 22nm".
  return std::to_string(range) + "m or " +
         FloatText(std::nearbyint(range / 1852.0)) + "nm";
}

void TTideControl::ShowActive() {
  Labels.grpStatus = kStatusActive;
  Labels.grpStatusColor = kGreen;
}

void TTideControl::ShowNotActive() {
  Labels.grpStatus = kStatusNotActive;
  Labels.grpStatusColor = kRed;
  Labels.lblTideStation = "Tide adjustment not active.";
  Labels.LblLastTide = "Disabled";
}

bool TTideControl::GetTide(bool useLookupTime, bool lookupMode) {
  // A call made while another is still running, or after Shutdown, returns before it touches
  // labels or results.
  if (TideBusy || Terminating) return false;
  TideBusy = true;
  // The destructor clears TideBusy on each way out, including exceptions. Without it one early
  // return would block all later updates.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clearBusy{TideBusy};
  Labels.lblWarning.clear();
  Labels.Message.clear();
  Labels.Beep = false;
  Results.clear();
  Stations.clear();

  double lat = 0, lon = 0;
  if (lookupMode) {
    const auto la = ReadCoordinate(LookupLat);
    // The longitude is read only once the latitude is good, so the message names the first field
    // that failed.
    const auto lo = la ? ReadCoordinate(LookupLong) : std::nullopt;
    if (!la || !lo) {
      Labels.Beep = true;
      Labels.Message = std::string("Invalid ") + (la ? "longitude" : "latitude") +
                       " format. Use decimal degrees(dd.dddd or decimal minutes dd mm.ssss)";
      return false;
    }
    lat = *la;
    lon = *lo;
  } else if (!link_.ReadPosition(lat, lon)) {
    // Both are reset because 0, 0 is what CheckTidePosition recognises as no position; a
    // half-filled pair would pass.
    lat = lon = 0;
  }
  // Brings 180 to 360 into the western range: 350 becomes -10.
  if (lon > 180) lon -= 360;

  const int engine = Settings.TideEngine;
  if (engine == EngineTotalTide || engine == EngineProudman) {
    // Cleared before the TideActive test, since ShowNotActive writes its own text into the station
    // label. With these two engines a lookup is refused too while the tide is off.
    Labels.lblCurrentTide.clear();
    Labels.lblTideStation.clear();
    if (!TideActive) {
      ShowNotActive();
      return false;
    }
    ShowActive();
    if (useLookupTime) tideTime_ = LookupTime;
    else if (!GetTideTime(lookupMode)) return false;
    if (!CheckTidePosition(lat, lon, lookupMode)) return false;
    return engine == EngineTotalTide ? LookupTideTotalTide(lat, lon, lookupMode)
                                     : LookupTideProudman(lat, lon, lookupMode);
  }
  // An engine number other than the two above ends up here, matching the defaults in EngineCaption
  // and EngineGroups.
  return LookupTideBenthora(lat, lon, useLookupTime, lookupMode);
}

bool TTideControl::LookupTideBenthora(double lat, double lon, bool useLookupTime,
                                      bool lookupMode) {
  Labels.lblTideDir.clear();
  Labels.lblTideSpeed.clear();
  // A lookup skips this block: it works with the tide switched off and leaves the live labels as
  // they were.
  if (!lookupMode) {
    Labels.lblCurrentTide.clear();
    Labels.lblTideStation.clear();
    if (!TideActive) {
      ShowNotActive();
      return false;
    }
    ShowActive();
  }
  try {
    // The wrapper is rebuilt at each update. Dropping the old one first means that a failed
    // construction leaves CurrentEngine0 at nullptr instead of a stale engine; a pointer obtained
    // from it earlier is no longer valid from here on.
    tide0_.reset();
    try {
      tide0_ = std::make_unique<uTide::TORV_Tide>(sources_);
    } catch (const std::exception& e) {
      Labels.lblWarning = std::string("Tide engine not installed. ") + e.what();
      // PrepareStationRange has not run yet, so the range is fetched directly for the report.
      NotFound(lookupMode ? LookupRange : link_.ReadStationRange(), lookupMode);
      return false;
    }
    tide0_->SetOwnTime(NowLocal());
    if (useLookupTime) {
      tide0_->SetTimeText(LookupTime);
      // The wrapper has to exist by now: GetTideTime passes the time to it only when tide0_ is
      // set. A lookup time is used as it stands, without the offset minutes.
      tideTime_ = LookupTime;
    } else if (!GetTideTime(lookupMode)) {
      return false;
    }
    if (!CheckTidePosition(lat, lon, lookupMode)) return false;
    int range = 0;
    std::string station;
    PrepareStationRange(lookupMode, range, station);
    if (tide0_->GetTideAt(lat, lon, range, station)) {
      Found(tide0_->Height + Datum(), tide0_->StationName, range, lookupMode);
      // Runs after Found, so the engine's own text follows the station, range, tide and time lines
      // in Results.
      if (lookupMode) {
        Results.push_back(tide0_->GetOutputText());
        Stations = tide0_->GetStationLines();
      }
      return true;
    }
    NotFound(range, lookupMode);
    return false;
  } catch (const std::exception& e) {
    // The message is optional, but the live tide is withdrawn below in either case, so an old
    // height does not stay in use after an error.
    if (Settings.DisplayHiddenExceptions) Labels.Message = std::string("Error in GetTide. ") + e.what();
    if (!lookupMode) {
      link_.PublishNoTide();
      Labels.LblLastTide = kNoTideText;
      Labels.DialogTide = kNoTideText;
    }
    return false;
  }
}

void TTideControl::Found(double height, const std::string& station, int range, bool lookupMode) {
  // Benthora heights are shown in full precision, the other engines' with two decimals. The
  // last-tide and dialog fields get one decimal in both cases: 3.27 is shown there as 3.3.
  const bool twoDecimals = Settings.TideEngine != EngineBenthora;
  const std::string heightText = twoDecimals ? Fixed(height, 2) : FloatText(height);
  if (lookupMode) {
    Results.push_back(station);
    if (Settings.TideEngine != EngineProudman) Results.push_back("Range: " + RangeText(range));
    Results.push_back("Tide: " + heightText + " m");
    Results.push_back("GMT DateTime: " + DateTimeFunctions::FormatDateTime(tideTime_));
    return;
  }
  // Set by live updates only. It ends the retries in StatusTimerTick, so a successful lookup must
  // not reach this line.
  TideEverSucceeded = true;
  // The published station name is cut to its first 40 bytes; the label keeps the full name.
  link_.PublishTide(height, station.substr(0, 40));
  Labels.lblTideStation = station;
  Labels.lblStationRange = Settings.TideEngine == EngineProudman ? "N/A" : RangeText(range);
  Labels.lblCurrentTide = heightText;
  Labels.LblLastTide = Fixed(height, 1);
  Labels.DialogTide = Labels.LblLastTide;
  Labels.lblLastUpdate = DateTimeFunctions::FormatDateTime(NowLocal()) + " Local Time";
  if (Settings.TideEngine != EngineBenthora)
    Labels.lblTimeUsed = "GMT " + DateTimeFunctions::FormatEngineTime(GpsUtc);
}

void TTideControl::NotFound(int range, bool lookupMode) {
  if (lookupMode) {
    // Four placeholder lines in the order Found uses, so a reader of Results still meets station,
    // range, tide and time in their places.
    Results.insert(Results.end(), {kNoStation, "Range: ", "Tide: ", "DateTime:"});
    return;
  }
  link_.PublishNoTide();
  Labels.lblTideStation = kNoStation;
  Labels.lblStationRange =
      Settings.TideEngine == EngineProudman ? "N/A Proudman" : RangeText(range);
  Labels.lblCurrentTide.clear();
  if (Settings.TideEngine == EngineProudman) {
    Labels.lblTideDir.clear();
    Labels.lblTideSpeed.clear();
  }
  Labels.lblLastUpdate = DateTimeFunctions::FormatDateTime(NowLocal()) + " Local Time";
  Labels.LblLastTide = kNoTideText;
  Labels.DialogTide = kNoTideText;
}

bool TTideControl::GetTideTime(bool lookupMode) {
  // Date-times count in days and a day has 1440 minutes, so an offset of 30 gives about 0.0208.
  const TDateTime offset = Settings.TideOffsetMinutes / 1440.0;
  bool accepted = DateTimeFunctions::IsValidDateTime(GpsUtc);
  if (!accepted) {
    char raw[64];
    std::snprintf(raw, sizeof raw, "%g", GpsUtc);
    // The limit is in days, a little over eight years. It catches a receiver with a badly wrong
    // date; next to it the hours between UTC and local time do not matter.
    Labels.lblWarning = std::string("Warning! Invalid GPS time using PC-UTC time. GPS Value=") + raw;
  } else if (std::fabs(GpsUtc - NowLocal()) > 3000) {
    Labels.lblWarning = "Warning! Invalid GPS time. Using PC-UTC time instead.";
    accepted = false;
  }
  if (!accepted) {
    // The offset is added to the computer's clock just as to GPS time, so a fallback does not lose
    // the user's correction.
    tideTime_ = PcUtc() + offset;
    if (!lookupMode) Labels.lblTimeUsed = "PC-UTC: " + DateTimeFunctions::FormatEngineTime(tideTime_);
  } else {
    tideTime_ = GpsUtc + offset;
    Labels.lblTimeUsed = "UTC: " + DateTimeFunctions::FormatEngineTime(tideTime_);
  }
  if (Settings.TideEngine == EngineBenthora && tide0_) tide0_->SetTimeText(tideTime_);
  return true;
}

bool TTideControl::CheckTidePosition(double lat, double lon, bool lookupMode) {
  if (!lookupMode) {
    BoatPosition = std::make_pair(lat, lon);
    Labels.lblBoatLat = uLLFunctions::LatLongText(true, lat);
    Labels.lblBoatLong = uLLFunctions::LatLongText(false, lon);
    if (lat == 0 && lon == 0) {
      // Undoes the assignment above, so "Set..." is not offered a position of 0, 0.
      BoatPosition.reset();
      Labels.lblTideStation = "No lat/Long provided by Keelby.";
      Labels.lblBoatLat.clear();
      Labels.lblBoatLong.clear();
      link_.PublishNoTide();
      return false;
    }
  } else if (lat == 0 && lon == 0) {
    Results.push_back("No lat/long entered.");
    return false;
  }
  return true;
}

void TTideControl::PrepareStationRange(bool lookupMode, int& range, std::string& station) {
  // The stored range is read and shown even for a lookup, but a lookup then searches with
  // LookupRange and does not publish the stored one.
  const int stationRange = link_.ReadStationRange();
  Labels.edtStationR = std::to_string(stationRange);
  Labels.btnUpdateEnabled = false;
  if (!lookupMode) link_.PublishStationRange(stationRange);
  range = lookupMode ? LookupRange : stationRange;
  station.clear();
  // A station is named only for live Benthora updates with AutoStation off and a text that is not
  // just blanks. Otherwise it stays empty; the other two engine methods do not use it.
  if (Settings.TideEngine == EngineBenthora && !Settings.AutoStation &&
      !Trim(Settings.StationToUse).empty() && !lookupMode)
    station = Settings.StationToUse;
}

bool TTideControl::LookupTideTotalTide(double lat, double lon, bool lookupMode) {
  Labels.lblTideDir.clear();
  Labels.lblTideSpeed.clear();
  // Unlike the Benthora wrapper this object is kept between updates, so the connection is made
  // once and tried again only while Connected() is false.
  if (!total_) {
    total_ = std::make_unique<TotalTide::TTotalTide>(sources_);
    total_->Connect(true);
  }
  if (!total_->Connected() && !total_->Connect(true)) {
    Labels.lblWarning = "Warning! Could not start TotalTide";
    if (!lookupMode) link_.PublishNoTide();
    return false;
  }
  int range = 0;
  std::string station;
  PrepareStationRange(lookupMode, range, station);
  // The range must be set before the search; FindNearestStation does not receive it.
  total_->SetRange(range);
  std::string name;
  const auto result =
      total_->FindNearestStation(name, lat, lon, DateTimeFunctions::ToUtcTime(tideTime_));
  if (!result.found) {
    NotFound(range, lookupMode);
    return false;
  }
  Found(result.height + Datum(), name, range, lookupMode);
  // Filled after live updates as well as lookups; GetTide empties the list at the start of the
  // next one.
  Stations = total_->GetStationList();
  return true;
}

bool TTideControl::LookupTideProudman(double lat, double lon, bool lookupMode) {
  int range = 0;
  std::string station;
  PrepareStationRange(lookupMode, range, station);
  try {
    const auto p = DateTimeFunctions::DecodeDateTime(tideTime_);
    // Built in; only the harmonics data file comes from the user's setting.
    Hydro32::THydro32Library library(range);
    if (library.SetHarmonicsFile(Settings.TideDataFile.c_str(),
                                 Settings.SecondHarmonicFile.c_str()) != 0) {
      Labels.lblWarning = "Unable to set harmonics file";
      if (!lookupMode) link_.PublishNoTide();
      return false;
    }
    library.GetHarmonicConstants(0, &lat, &lon);
    double height = 0, v39 = 0, v40 = 0, speed = 0, direction = 0;
    const int code = library.DoPrediction(3, 0, &lat, &lon, p.day, p.month, p.year, p.hour,
                                          p.minute, p.second, 0.0, 0.0, &height, &v39, &v40,
                                          &speed, &direction);
    // Any non-zero code is a failure, and the output values are then left unused.
    if (code != 0) {
      Labels.lblWarning = ProudmanMessage(code);
      NotFound(range, lookupMode);
      return false;
    }
    Found(height + Datum(), library.stationName(), range, lookupMode);
    if (!lookupMode) {
      // Found publishes the height alone, so the remaining values follow here, and only for a live
      // update.
      link_.PublishEngineValues(static_cast<float>(v39), static_cast<float>(v40),
                                static_cast<float>(speed), static_cast<float>(direction));
      Labels.lblTideSpeed = Fixed(speed, 1) + "kt";
      Labels.lblTideDir = Fixed(direction, 0) + "\u00BA";
    }
    return true;
  } catch (const std::exception& e) {
    Labels.lblWarning = std::string("Error in LookuptideProudman error=") + e.what();
    if (!lookupMode) link_.PublishNoTide();
    return false;
  }
}

void TTideControl::StartTide() {
  // The profile is written first: TideTimerTick reads it back and would stop the tide again if it
  // still held 0. TideActive must be true before GetTide, which otherwise reports the tide as not
  // active.
  link_.WriteUseTide(1);
  TideActive = true;
  ShowActive();
  Labels.chkTideActive = true;
  link_.PublishTideInUse(true);
  TideRunning = true;
  GetTide(false, false);
}

void TTideControl::StopTide() {
  link_.WriteUseTide(0);
  TideActive = false;
  Labels.chkTideActive = false;
  // The height is withdrawn before the in-use flag goes off, so the last tide is not left in the
  // live record.
  link_.PublishNoTide();
  link_.PublishTideInUse(false);
  Labels.LblLastTide = "Disabled";
  Labels.DialogTide = "0";
  Labels.grpStatus = kStatusNotActive;
  Labels.grpStatusColor = kRed;
  TideRunning = false;
}

void TTideControl::TideTimerTick() {
  // Only the value 1 means on; any other number counts as off.
  const bool useTide = link_.ReadUseTide() == 1;
  TideActive = useTide;
  link_.PublishTideInUse(useTide);
  // A difference means the profile was changed elsewhere since the last tick. StartTide already
  // does an update, so the tick ends here to avoid a second one.
  if (useTide != TideRunning) {
    if (useTide) StartTide();
    else StopTide();
    return;
  }
  if (TideRunning) GetTide(false, false);
}

void TTideControl::StatusTimerTick() {
  if (simulationStarted_) {
    // Cleared before the update, so the profile is read again once per simulation start, even if
    // the update fails.
    simulationStarted_ = false;
    TideActive = link_.ReadUseTide() == 1;
    GetTide(false, false);
    return;
  }
  // While the tide is off GetTide cannot succeed, so this runs on each tick and merely shows the
  // inactive status again.
  if (!TideEverSucceeded) GetTide(false, false);
}

void TTideControl::SimulationStarted() {
  simulationStarted_ = true;
  // Makes the status ticks keep trying until a tide is found for the simulated position.
  TideEverSucceeded = false;
}

void TTideControl::Shutdown() {
  // Set first, so that a timer tick arriving later cannot publish a tide again or rebuild an
  // engine.
  Terminating = true;
  link_.PublishNoTide();
  tide0_.reset();
  total_.reset();
}

std::string TTideControl::EngineCaption(int engine) {
  switch (engine) {
    case EngineTotalTide: return "Total Tide";
    case EngineProudman: return "Proudman";
    default: return "Benthora";
  }
}

TTideControl::TEngineGroups TTideControl::EngineGroups(int engine) {
  switch (engine) {
    case EngineTotalTide: return {false, false};
    case EngineProudman: return {false, true};
    default: return {true, false};
  }
}

}  // namespace TideControl
