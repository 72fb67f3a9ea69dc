/*
 * Turns NMEA text lines into values written through IHubBlockWriter, along with display texts and
 * two status words. ProcessSentence splits a line into fields_, then Route and RouteDepth take the
 * values whose configured source matches the identifier, and the extra handlers are offered the
 * same fields. Handlers set processed_ when they take a sentence, note its arrival time and change
 * status bits, which go out once per accepted line. StatusTick must be called regularly: it ages
 * out values that stopped arriving, turns to the other sounder when depth is missing and lets the
 * PC clock stand in for GPS time.
 */
#include "instrumenthub/nmea/NmeaDispatcher.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Common/geo/uLLFunctions.h"
#include "Common/livedata/ShipDataX.h"
#include "instrumenthub/core/HubSettings.h"

namespace hubnmea {

namespace {

// Shared by position and time: five repeats of the same text pass, the sixth raises the problem
// bit.
constexpr int kRepeatLimit = 5;
// Five far jumps are refused; the sixth is accepted as the new position.
constexpr int kJumpsBeforeAccept = 6;
constexpr double kJumpMetres = 1000;
constexpr size_t kMaxIds = 256;       // identifiers kept between two status ticks
constexpr size_t kMaxIdLength = 32;

// Maps a stored combo index to its text, with any index outside the list replaced by the fallback.
// The returned pointer stays valid after the temporary list is gone because it points to a string
// literal.
const char* Pick(std::initializer_list<const char*> list, int index, int fallback) {
  if (index < 0 || index >= static_cast<int>(list.size())) index = fallback;
  return *(list.begin() + index);
}

bool IsHeadingSentence(std::string_view id) {
  return id == "$HEHDT" || id == "$AGHDT" || id == "$AGVHW" || id == "$APHDG" || id == "$APHDM" ||
         id == "$APHDT" || id == "$HCHDT" || id == "$GPHDT";
}

// Case matters: "f" is feet and "F" is fathoms, so 10 f gives 3.048 m and 10 F gives 18.288 m. Any
// other unit, including an empty one, is taken as metres.
float DepthUnitFactor(std::string_view unit) {
  if (unit == "f") return 0.3048f;
  if (unit == "F") return 1.8288f;
  return 1.0f;
}

// The buffer holds any float: at most 39 digits before the point, a sign, the point and two
// decimals. A longer double is cut off by snprintf, not overrun.
std::string Fixed2(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  return buf;
}

// The digits of a fixed-width part of a date or time text: false unless all are digits.
bool Digits(std::string_view s, int& v) {
  // The limit of four digits covers a full year and keeps the sum far from integer overflow. On
  // failure v may hold a partial number, so callers must check the result.
  if (s.empty() || s.size() > 4) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

// substr throws when its start lies beyond the end; a short or empty field gives an empty part
// here instead.
std::string_view Part(std::string_view s, size_t from, size_t n) {
  return from < s.size() ? s.substr(from, n) : std::string_view();
}

std::int64_t SystemUtc() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

int CurrentYear(std::int64_t utc) {
  std::tm tm{};
  const time_t t = static_cast<time_t>(utc);
  gmtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

}  // namespace

// The order of each list is the meaning of the index kept in the settings, so new entries belong
// at the end, before nothing that is already stored. An index out of range falls back to the given
// default, such as 6 ("None") for the second sounder.
TNmeaConfig NmeaConfigFromSettings(const hub::THubSettings& s) {
  TNmeaConfig c;
  static const std::initializer_list<const char*> kHeadings = {
      "VTG", "RMC", "GPHDT", "HEHDT", "HCHDT", "AGHDT", "AGVHW", "APHDG", "APHDT", "APHDM"};
  c.posTalker = Pick({"GP", "IN", "HU", "SD", "II"}, s.Int("NMEA", "VDPosTalker"), 0);
  // The clamp keeps a damaged setting from becoming an enum value that no branch of Route tests
  // for.
  c.posSource = static_cast<TPosSource>(std::clamp(s.Int("NMEA", "PosSource"), 0, 2));
  // Port 0 accepts positions from every port; see the test in SetVesselPosition.
  c.fromPort = std::clamp(s.Int("NMEA", "BoatPosFrom"), 0, 16);
  c.dateTimeSource = s.Int("NMEA", "VDDateTime") == 1 ? TDateTimeSource::RMC : TDateTimeSource::ZDA;
  c.speedSource = s.Int("NMEA", "VDSOG") == 0 ? TSpeedSource::VTG : TSpeedSource::RMC;
  c.headingSource = Pick(kHeadings, s.Int("NMEA", "VDHeading"), 1);
  c.courseSource = Pick(kHeadings, s.Int("NMEA", "VDCOG"), 1);
  c.arpaHead = s.String("NMEA", "TargetNMEA");
  c.ignoreRmcWarning = s.Bool("NMEA", "CheckRMC");
  c.gpsOffset = s.Float("NMEA", "GPSOffset");
  c.distanceTravelled = s.Bool("Filtering", "ChkDistanceTravelled");
  c.checksum = s.Bool("Filtering", "ChecksumData");
  c.sndTalker = Pick({"SD", "Seascan", "RoxAnn", "IJ", "GP", "II"}, s.Int("NMEA", "VDSndTalker"), 0);
  c.sndTalker2 = Pick({"SD", "Seascan", "RoxAnn", "IJ", "GP", "II", "None"}, s.Int("NMEA", "VDSndTalker2"), 6);
  c.sndSentence = Pick({"DBT", "DPT", "DBS", "PSAP", "DBK"}, s.Int("NMEA", "VDDepth"), 0);
  c.sndSentence2 = Pick({"DBT", "DPT", "DBS", "PSAP", "DBK", "None"}, s.Int("NMEA", "VDDepth2"), 5);
  c.oldJrc = s.Bool("NMEA", "OldJRC");
  c.switchDepth = s.Bool("NMEA", "chkSwitchDepth");
  c.switchDepthText = s.String("NMEA", "SwitchDepth");
  c.depthOver = s.Int("Filtering", "DepthAcceptOver");
  c.depthUnder = s.Int("Filtering", "DepthAcceptUnder");
  c.depthOffset = s.Float("Filtering", "DepthOffset2");
  // Kept as text and read back by DepthValue, which has its own defaults for unreadable text.
  c.depthLastText = std::to_string(s.Int("Filtering", "DepthLast"));
  c.roughModeText = std::to_string(s.Int("Filtering", "AvgDepth"));
  return c;
}

TNmeaDispatcher::TNmeaDispatcher(IHubBlockWriter& writer)
    : writer_(writer), now_([] { return Clock::now(); }), utc_(SystemUtc) {
  // Builds the identifiers from the default configuration, so that sentences can be matched before
  // the first real SetConfig.
  SetConfig(cfg_);
}

// Builds the full identifiers once so that routing compares whole strings. With posTalker "GP" the
// position sentence is "$GPGLL"; with oldJrc and sounder talker "SD" the depth prefix becomes
// "U$SD". Any change to the talkers must come through here, or the matching keeps using the old
// ones.
void TNmeaDispatcher::SetConfig(const TNmeaConfig& config) {
  cfg_ = config;
  const std::string head = "$" + cfg_.posTalker;
  idGLL_ = head + "GLL";
  idGGA_ = head + "GGA";
  idRMC_ = head + "RMC";
  idVTG_ = head + "VTG";
  idZDA_ = head + "ZDA";
  const std::string jrc = cfg_.oldJrc ? "U" : "";
  depthPrefix1_ = jrc + "$" + cfg_.sndTalker;
  depthPrefix2_ = jrc + "$" + cfg_.sndTalker2;
  if (secondary_) SelectSecondary();
}

std::string TNmeaDispatcher::DepthPrefix() const { return secondary_ ? depthPrefix2_ : depthPrefix1_; }

// A value that was never seen is stale from the start. The comparison is strict, so with a limit
// of 15 an age of exactly 15 seconds still counts as fresh.
bool TNmeaDispatcher::Stale(Clock::time_point t, bool seen, int seconds) const {
  return !seen || now_() - t > std::chrono::seconds(seconds);
}

void TNmeaDispatcher::SendString(const std::string& text, int selector) {
  if (OnSendString) OnSendString(text, selector);
}

// The lock makes the texts, status words and sentence count belong to the same moment, not to a
// half-processed line.
TNmeaDispatcher::TDisplayCopy TNmeaDispatcher::DisplayCopy() const {
  const std::lock_guard lock(displayMutex_);
  return {display_, status_.F1, status_.F2, counters_.sentences};
}

void TNmeaDispatcher::ProcessSentence(const std::string& text, int port, bool simulation, bool rawLog) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty()) return;
  // Held until the line is finished, callbacks included, so a slow callback also delays StatusTick
  // and DisplayCopy.
  const std::lock_guard lock(displayMutex_);
  ++counters_.sentences;
  const char* status = simulation ? "Simulation running" : "Data incoming";
  if (display_.lastStatus != status) display_.lastStatus = status;
  display_.waiting = false;
  // Marked before the checksum test: a line with a bad checksum still shows that data is arriving,
  // though none of its values are used.
  Mark(sentence_);
  // Must be cleared before routing, since whatever the handlers leave in it decides whether the
  // sentence is reported as missed.
  processed_ = false;

  const std::string line(trimmed);
  if (cfg_.checksum && !hub::VerifyChecksum(line)) {
    ++counters_.badChecksum;
  } else {
    fields_.Split(line);
    const std::string& id = fields_[0];
    // Identifiers come straight from the input, so the length and count caps bound what noise can
    // add before StatusTick empties the set.
    if (!id.empty() && id[0] == '$' && id.size() <= kMaxIdLength && ids_.size() < kMaxIds) ids_.insert(id);
    if (autoDetectRunning && OnAutoDetect) {
      // Talkers that send sentences without a fix are not offered to auto detection, since
      // choosing one would select a source that has no position to give.
      const bool emptyFix = (id == "$GPGGA" && line.find("$GPGGA,,,") != std::string::npos) ||
                            (id == "$GPGLL" && line.find("$GPGLL,,") != std::string::npos) ||
                            (id == "$GPRMC" && fields_[2] != "A" && !cfg_.ignoreRmcWarning);
      if (!emptyFix) OnAutoDetect(id);
    }
    Route(port, line);
    RouteDepth();
    // Every handler gets the sentence even when an earlier one or the routing above has taken it,
    // so one sentence can serve several of them.
    for (ISentenceHandler* h : extra_)
      if (h->Offer(port, line, fields_)) processed_ = true;
    PublishStatusWords();
    if (!processed_) {
      ++counters_.unhandled;
      if (OnMissedData) OnMissedData(text);
    }
  }
  // Outside the checksum branch, so the raw log also receives lines that were refused.
  if (rawLog && OnRawLog) OnRawLog(text);
}

// With ignoreRmcWarning on, valid is true whatever the status field says, yet the text still
// appears for any status other than "A": the value is used and the user is still told.
void TNmeaDispatcher::RmcWarning(bool valid) {
  if (!valid || fields_[2] != "A")
    display_.rmcWarning = "RMC NMEA warning detected. " + fields_[2];
  else
    display_.rmcWarning.clear();
}

// The tests are independent, not an else chain, because one RMC sentence may supply position,
// heading, course, speed and time together. Each of these is taken from its configured source
// alone, so two talkers cannot overwrite each other's value.
void TNmeaDispatcher::Route(int port, const std::string& line) {
  const TNmeaFields& f = fields_;
  const std::string& id = f[0];
  if (!cfg_.arpaHead.empty() && id == cfg_.arpaHead) {
    display_.arpaRaw = line;
    // Fields 6 and 5 are swapped on purpose: the sentence carries speed before course, while
    // SetTarget takes course first.
    SetTarget(f[1], f[2], f[3], f[6], f[5], f[8], f[9]);
  }
  const bool isRMC = id == idRMC_, isVTG = id == idVTG_;
  const bool heading = IsHeadingSentence(id);
  const bool rmcValid = f[2] == "A" || cfg_.ignoreRmcWarning;
  // The heading settings hold names without the dollar sign, so "$HEHDT" is compared as "HEHDT".
  // The empty test is needed because substr(1) on an empty view would throw.
  const std::string_view bare = id.empty() ? std::string_view() : std::string_view(id).substr(1);

  // GLL and GGA pass a fixed "A"; only RMC hands over its own status field for SetVesselPosition
  // to judge.
  if (id == idGLL_ && cfg_.posSource == TPosSource::GLL) SetVesselPosition(port, f[1], f[2], f[3], f[4], "A");
  if (id == idGGA_ && cfg_.posSource == TPosSource::GGA) SetVesselPosition(port, f[2], f[3], f[4], f[5], "A");
  if (isRMC && cfg_.posSource == TPosSource::RMC) SetVesselPosition(port, f[3], f[4], f[5], f[6], f[2]);

  // Field 1 is the true course; the magnetic one in field 3 is used when the true one is empty.
  if (isVTG && cfg_.headingSource == "VTG") FilterData(3, f[1].empty() ? f[3] : f[1]);
  if (isRMC && rmcValid && cfg_.headingSource == "RMC") FilterData(3, f[8]);
  if (heading && cfg_.headingSource == bare) FilterData(3, f[1]);

  if (isRMC && cfg_.courseSource == "RMC") {
    RmcWarning(rmcValid);
    if (rmcValid) FilterData(2, f[8]);
  }
  if (isVTG && cfg_.courseSource == "VTG") FilterData(2, f[1].empty() ? f[3] : f[1]);
  if (heading && cfg_.courseSource == bare) FilterData(2, f[1]);

  if (isVTG && cfg_.speedSource == TSpeedSource::VTG) FilterData(1, f[5]);
  if (isRMC && cfg_.speedSource == TSpeedSource::RMC) {
    RmcWarning(rmcValid);
    if (rmcValid) FilterData(1, f[7]);
  }

  if (id == idZDA_ && cfg_.dateTimeSource == TDateTimeSource::ZDA) SetDateTime(f[2], f[3], f[1], f[4]);
  if (isRMC && rmcValid && cfg_.dateTimeSource == TDateTimeSource::RMC) {
    // The RMC date is one ddmmyy field: "130998" is cut into day 13, month 09 and year 98.
    const std::string_view d = f[9];
    SetDateTime(Part(d, 0, 2), Part(d, 2, 2), f[1], Part(d, 4, 2));
  }
}

void TNmeaDispatcher::RouteDepth() {
  const TNmeaFields& f = fields_;
  const std::string& id = f[0];
  // The sounder is chosen once on entry. If SetDepth switches sounders during this sentence, the
  // change applies from the next one.
  const std::string& talker = secondary_ ? cfg_.sndTalker2 : cfg_.sndTalker;
  const std::string& sentence = secondary_ ? cfg_.sndSentence2 : cfg_.sndSentence;
  const std::string& prefix = secondary_ ? depthPrefix2_ : depthPrefix1_;
  const std::string_view sv(id);
  // The length must match exactly, prefix plus a three-letter type, so "$SD" accepts "$SDDBT" but
  // not a longer identifier that begins the same way.
  if (sv.size() == prefix.size() + 3 && sv.compare(0, prefix.size(), prefix) == 0) {
    const std::string_view type = sv.substr(prefix.size());
    if (type == sentence) {
      if (type == "DBT") {
        // The same depth is sent in three units; metres are preferred, then feet, then fathoms. If
        // all three are empty, SetDepth is not called and the depth simply ages out.
        if (!f[3].empty()) SetDepth(f[3], "M", "0");
        else if (!f[1].empty()) SetDepth(f[1], "f", "0");
        else if (!f[5].empty()) SetDepth(f[5], "F", "0");
      } else if (type == "DPT") {
        SetDepth(f[1], "M", f[2]);
      } else if (type == "DBS" || type == "DBK") {
        // Only the first letter of the unit field is kept, so a checksum attached to it, as in
        // "M*3A", does not spoil the unit.
        SetDepth(f[3], Part(f[4], 0, 1), "0");
      }
    }
  }
  // This identifier does not follow the talker-plus-type pattern, so it is matched whole and tied
  // to the Seascan talker setting.
  if (id == "$PSAP" && talker == "Seascan") {
    processed_ = true;
    if (f[2] == "01" || f[2] == "02") {
      SetDepth(f[4], Part(f[5], 0, 1), "0");
    } else {
      status_.SetF1(THubStatusWords::DepthOutside, true);
      display_.lastDepth = display_.depth = "Invalid rec";
    }
  }
  // In car mode the GGA altitude takes the place of the depth and goes out on the same channel.
  if (id == idGGA_ && cfg_.carMode) SetAltitude(f[9], "M", "0");
}

// In setup mode this clears the bit instead of setting it, so no position alarm is raised.
void TNmeaDispatcher::PositionWarning() { status_.SetF1(THubStatusWords::PositionProblem, !cfg_.setupMode); }

// The two digits before the point start the minutes and everything ahead of them is degrees.
// "5930.500" gives 59 and 30.500, so 59 + 30.5 / 60 = 59.50833; "30.5" has no degree digits and
// gives 0.50833. The sign is taken off first and applied to the whole result. On false, degrees is
// left untouched.
bool TNmeaDispatcher::DegMinTextToDegrees(std::string_view text, double& degrees) {
  std::string_view t = Trim(text);
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.remove_prefix(1);
  if (t.empty()) return false;
  size_t point = std::string_view::npos;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '.' && point == std::string_view::npos) point = i;
    else if (t[i] < '0' || t[i] > '9') return false;
  }
  // "ddmm.mmm": without the point a cut-off text would pass for a position.
  if (point == std::string_view::npos) return false;
  const size_t minutesFrom = point >= 2 ? point - 2 : 0;
  int deg = 0;
  if (minutesFrom > 0 && !Digits(t.substr(0, minutesFrom), deg)) return false;
  double minutes = 0;
  // Minutes of 60 or more mean a damaged text, so they are refused and not carried into the
  // degrees.
  if (!ReadNumber(t.substr(minutesFrom, 10), minutes) || minutes < 0 || minutes >= 60) return false;
  const double v = deg + minutes / 60.0;
  degrees = negative ? -v : v;
  return true;
}

void TNmeaDispatcher::SetVesselPosition(int port, std::string_view latText, std::string_view ns,
                                        std::string_view lonText, std::string_view ew,
                                        std::string_view status) {
  processed_ = true;
  if (Trim(latText).empty() || Trim(lonText).empty()) {
    display_.latitude.clear();
    display_.longitude.clear();
    PositionWarning();
    return;
  }
  display_.progressMark = display_.progressMark == "/" ? "\\" : "/";
  Mark(position_);
  if (cfg_.fromPort != 0 && port != cfg_.fromPort) return;
  if (status != "A" && !cfg_.ignoreRmcWarning) {
    PositionWarning();
    return;
  }
  std::string lat(Trim(latText)), lon(Trim(lonText));
  // The hemisphere becomes a minus sign unless the text already has one, which prevents a double
  // minus that would make the text unreadable.
  if (ns == "S" && lat.find('-') == std::string::npos) lat.insert(0, 1, '-');
  if (ew == "W" && lon.find('-') == std::string::npos) lon.insert(0, 1, '-');
  // An unreadable or impossible position is refused, never taken as 0 degrees.
  double latitude = 0, longitude = 0;
  if (!DegMinTextToDegrees(lat, latitude) || !DegMinTextToDegrees(lon, longitude) ||
      std::fabs(latitude) > 90 || std::fabs(longitude) > 180) {
    ++counters_.malformed;
    PositionWarning();
    return;
  }
  // Texts are compared, not the computed degrees, so a difference in the last digit sent counts as
  // movement.
  const bool same = haveLastPosition_ && lat == lastLatText_ && lon == lastLonText_;
  repeatCount_ = same ? std::min(repeatCount_ + 1, 1000) : 0;
  // A refused jump leaves lastLat_ and lastLon_ alone, so the next fix is again measured from the
  // last accepted one. After a real move the sixth distant fix is accepted, and the vessel is not
  // locked out of its new position.
  if (repeatCount_ == 0 && cfg_.distanceTravelled && haveLastPosition_ &&
      uLLFunctions::Distance(lastLat_, lastLon_, latitude, longitude) > kJumpMetres) {
    if (++jumpCount_ < kJumpsBeforeAccept) {
      PositionWarning();
      return;
    }
    jumpCount_ = 0;
  }
  lastLatText_ = lat;
  lastLonText_ = lon;
  // The position is kept as received, before the antenna offset, so the jump test is not disturbed
  // by changes of heading.
  lastLat_ = latitude;
  lastLon_ = longitude;
  haveLastPosition_ = true;
  if (repeatCount_ == 0 && OnNewPosition) OnNewPosition(latitude, longitude);

  // The offset is applied along the heading, so it is skipped until a heading has arrived and
  // again once StatusTick finds the heading stale. The moved position is used only if the call
  // succeeds and both results are finite.
  if (cfg_.gpsOffset != 0 && headingFresh_) {
    double la = latitude, lo = longitude;
    const int rc = uLLFunctions::DestinationPoint(headingWhole_, la, lo, latitude, longitude, cfg_.gpsOffset);
    if ((rc == 0 || rc == 25) && std::isfinite(la) && std::isfinite(lo)) {
      latitude = la;
      longitude = lo;
    }
  }
  writer_.WritePosition(latitude, longitude);
  // While GPS time is missing, each accepted position also brings the PC time into the block, so
  // positions do not go out beside an old time.
  if (gpsTimeMissing_) SetPCDateTime();

  const std::string nsLetter(Part(ns, 0, 1)), ewLetter(Part(ew, 0, 1));
  display_.lastLat = lat + ". " + nsLetter;
  display_.lastLong = lon + ". " + ewLetter;
  display_.latitude = display_.lastLat;
  display_.longitude = display_.lastLong;

  // A frozen position is still written but flagged. Setting the count back to 5 makes the next
  // repeat 6 again, so the warning holds until the text changes.
  if (repeatCount_ > kRepeatLimit) {
    PositionWarning();
    repeatCount_ = kRepeatLimit;
  } else {
    status_.SetF1(THubStatusWords::PositionProblem, false);
    firstGoodPosition_ = true;
  }
}

void TNmeaDispatcher::SetDateTime(std::string_view day, std::string_view month, std::string_view time,
                                  std::string_view year) {
  processed_ = true;
  Mark(dateTime_);
  time = Trim(time);
  // Parts missing from a short time become "0": "1235" reads as 12:35:0. Decimals are ignored, so
  // "123519.00" gives 19 seconds.
  const std::string_view hh = time.size() <= 1 ? "0" : time.substr(0, 2);
  const std::string_view nn = time.size() <= 3 ? "0" : time.substr(2, 2);
  const std::string_view ss = time.size() <= 5 ? "0" : time.substr(4, 2);
  if (time == lastTimeText_) ++timeRepeat_;
  else timeRepeat_ = 0;
  if (timeRepeat_ > 1000) timeRepeat_ = 1000;
  lastTimeText_.assign(time);
  // A clock that keeps sending the same time is treated as stopped, even though each sentence is
  // readable.
  status_.SetF1(THubStatusWords::DateTimeProblem, timeRepeat_ > kRepeatLimit);
  display_.date = std::string(day) + "/" + std::string(month) + "/" + std::string(year);
  display_.time = std::string(hh) + ":" + std::string(nn) + ":" + std::string(ss);

  // Fixed day, month, year order whatever the system's date settings.
  int d = 0, m = 0, y = 0, h = 0, n = 0, s = 0;
  double dateValue = 0;
  const std::string_view yt = Trim(year);
  if (!Digits(Trim(day), d) || !Digits(Trim(month), m) || !Digits(yt, y)) {
    SetPCDateTime();
    return;
  }
  // With 2025 as the current year the pivot is 1975: year 24 first becomes 1924, lies below the
  // pivot and ends as 2024, while 80 becomes 1980 and stays.
  if (yt.size() <= 2) {  // within 50 years of this year
    const int pivot = CurrentYear(utc_()) - 50;
    y += pivot / 100 * 100;
    if (y < pivot) y += 100;
  }
  // The date is checked with time zero first, then again with the time parts once they have been
  // read. Any failure falls back to the PC clock, so no partly valid time is written.
  if (!TShipData::EncodeDateTime(y, m, d, 0, 0, 0, dateValue) || !Digits(hh, h) || !Digits(nn, n) ||
      !Digits(ss, s) || !TShipData::EncodeDateTime(y, m, d, h, n, s, dateValue)) {
    SetPCDateTime();
    return;
  }
  writer_.WriteDateTime(d, m, y, h, n, s);
  lastGpsDateTime_ = dateValue;
  // Cleared only after a complete valid date and time has been written; until then
  // SetVesselPosition keeps supplying PC time.
  gpsTimeMissing_ = false;
  display_.lastDateTime = "GP-" + TwoDigits(d) + "/" + TwoDigits(m) + "/" + TwoDigits(y) + " " +
                          TwoDigits(h) + ":" + TwoDigits(n) + ":" + TwoDigits(s);
}

void TNmeaDispatcher::SetPCDateTime() {
  const time_t t = static_cast<time_t>(utc_());
  std::tm tm{};
  gmtime_r(&t, &tm);
  const int y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
  // A system clock may report second 60 for a leap second; it is held at 59 so that the time stays
  // valid.
  const int h = tm.tm_hour, n = tm.tm_min, s = std::min(tm.tm_sec, 59);
  double v = 0;
  if (TShipData::EncodeDateTime(y, m, d, h, n, s, v)) lastGpsDateTime_ = v;
  writer_.WriteDateTime(d, m, y, h, n, s);
  display_.lastDateTime = "PC-" + TwoDigits(d) + "/" + TwoDigits(m) + "/" + TwoDigits(y) + " " +
                          TwoDigits(h) + ":" + TwoDigits(n) + ":" + TwoDigits(s);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  display_.date = "PC-" + TwoDigits(d) + "-" + kMonths[(m + 11) % 12] + "-" + TwoDigits(y);
  // Twelve-hour display: hours 0 and 12 both show as 12, told apart by am and pm.
  display_.time = "PC-" + TwoDigits(h % 12 == 0 ? 12 : h % 12) + ":" + TwoDigits(n) + ":" + TwoDigits(s) +
                  (h < 12 ? " am" : " pm");
}

void TNmeaDispatcher::PublishFloat(int channel, double v) { writer_.WriteFloat(channel, static_cast<float>(v)); }

// Kind selects the value: 1 speed, 2 course, 3 heading, 4 temperature. An empty field returns
// before processed_ is set, so it neither refreshes the age of the value nor claims the sentence.
void TNmeaDispatcher::FilterData(int kind, std::string_view text) {
  const std::string_view t = Trim(text);
  if (t.empty()) return;
  processed_ = true;
  double v = 0;
  bool ok;
  // A leading plus, as in "+12.5", is removed before the number is read.
  if (kind == 4 && t.find('+') != std::string_view::npos) {
    std::string noPlus;
    for (char c : t)
      if (c != '+') noPlus.push_back(c);
    ok = ReadNumber(noPlus, v);
  } else {
    ok = ReadNumber(t, v);
  }
  // Not a number, or not one a single float holds: nothing is published in its place.
  if (!ok || std::fabs(v) > FLT_MAX) {
    ++counters_.malformed;
    return;
  }
  switch (kind) {
    case 1:
      Mark(speed_);
      display_.speed.assign(t);
      PublishFloat(4, v);
      break;
    case 2:
      Mark(course_);
      display_.course.assign(t);
      PublishFloat(5, v);
      break;
    case 3:
      headingFresh_ = true;
      Mark(heading_);
      // The whole-degree heading serves the antenna offset only: 725.4 becomes 5, and 359.6 rounds
      // to 360. The block gets the unrounded value.
      headingWhole_ = static_cast<int>(std::nearbyint(std::fmod(v, 360.0)));
      display_.heading.assign(t);
      PublishFloat(6, v);
      break;
    case 4:
      Mark(temperature_);
      display_.temperature.assign(t);
      PublishFloat(7, v);
      break;
    default:
      break;
  }
}

void TNmeaDispatcher::SetTarget(std::string_view number, std::string_view range, std::string_view bearing,
                                std::string_view course, std::string_view speed, std::string_view cpa,
                                std::string_view timeToCpa) {
  processed_ = true;
  int n = 0;
  double v[6];
  const std::string_view texts[6] = {range, bearing, course, speed, cpa, timeToCpa};
  // All or nothing: the loop stops at the first unreadable value and the target is dropped, so the
  // unset rest of v is never read.
  bool ok = ReadInteger(number, n);
  for (int i = 0; ok && i < 6; ++i) ok = ReadNumber(texts[i], v[i]) && std::fabs(v[i]) <= FLT_MAX;
  if (!ok) {
    ++counters_.malformed;
    status_.SetF2(THubStatusWords::BadTarget, true);
    return;
  }
  display_.arpaData = "ID:" + std::string(number) + " R:" + std::string(range) + " B:" + std::string(bearing) +
                      " H:" + std::string(course) + " S:" + std::string(speed) + " CPA:" + std::string(cpa) +
                      " CPAT:" + std::string(timeToCpa);
  writer_.WriteTarget(n, 1, static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                      static_cast<float>(v[3]), static_cast<float>(v[4]), static_cast<float>(v[5]));
  status_.SetF2(THubStatusWords::BadTarget, false);
}

void TNmeaDispatcher::SetDepth(std::string_view depth, std::string_view unit, std::string_view offset) {
  DepthValue(depth, unit, offset, false);
}

void TNmeaDispatcher::SetAltitude(std::string_view altitude, std::string_view unit, std::string_view offset) {
  DepthValue(altitude, unit, offset, true);
}

void TNmeaDispatcher::DepthValue(std::string_view text, std::string_view unit, std::string_view offsetText,
                                 bool altitude) {
  using S = THubStatusWords;
  const std::string_view t = Trim(text);
  // An empty field sets NoDepth, which makes StatusTick turn to the other sounder. The arrival
  // time is left alone, so an earlier depth keeps ageing.
  if (t.empty()) {
    status_.SetF1(S::NoDepth, true);
    status_.SetF1(S::DepthOutside, true);
    display_.lastDepth.clear();
    display_.depth = altitude ? "No Altitude" : "No depth";
    return;
  }
  processed_ = true;
  int windowCount = 5, roughCount = 3;
  if (!ReadInteger(cfg_.depthLastText, windowCount)) windowCount = 5;
  if (!ReadInteger(cfg_.roughModeText, roughCount)) roughCount = 3;

  // A sentence's own offset counts only as its last field (the one that carries the checksum).
  double offset = 0, value = 0;
  bool readable = true;
  const std::string_view o = Trim(offsetText);
  if (o != "0") {
    const size_t star = o.find('*');
    // "0.5*4A" gives 0.5, while "0.5" without a checksum is ignored, as is a bare "*4A". The
    // configured offset is added in every case.
    if (star != std::string_view::npos && star >= 1) readable = ReadNumber(o.substr(0, star), offset);
  }
  offset += cfg_.depthOffset;
  readable = readable && ReadNumber(t, value);
  float depth = readable ? DepthUnitFactor(unit) * static_cast<float>(value) : 0.0f;
  if (!readable || !std::isfinite(depth) || !std::isfinite(offset)) {
    ++counters_.malformed;
    display_.lastDepth.assign(t);
    display_.depth.assign(t);
    status_.SetF1(S::DepthOutside, true);
    return;
  }
  // Only a readable depth counts as received: a sounder sending garbage ages out like silence.
  Mark(depth_);
  status_.SetF1(S::NoDepth, false);

  // A forced depth replaces the value but not the sentence: it takes effect only while readable
  // depths keep arriving. If its text is unreadable, forcing is switched off.
  if (!altitude && cfg_.forceDepth) {
    double forced = 0;
    if (ReadNumber(cfg_.forcedDepthText, forced)) {
      depth = static_cast<float>(forced);
    } else {
      depth = 0;
      cfg_.forceDepth = false;
    }
  }
  // The limits are exclusive and apply before the offset. With an upper limit of 1000 and an
  // offset of 3.5, a reading of 998 passes and becomes 1001.5.
  bool valid = cfg_.depthOver < depth && depth < cfg_.depthUnder;
  if (valid) depth = static_cast<float>(depth + offset);
  // Filter receives the depth by reference and may change it, so the display and the block show
  // the filtered value. A window count of 1 or less turns filtering off.
  if (valid && windowCount > 1 && window_) valid = window_->Filter(depth, windowCount, roughCount);
  valid = valid && std::isfinite(depth);
  display_.lastDepth = Fixed2(depth);
  display_.depth = display_.lastDepth;
  display_.depthOffset = Fixed2(offset);
  if (!valid) {
    status_.SetF1(S::DepthOutside, true);
    return;
  }
  PublishFloat(8, altitude && cfg_.forceNegative ? -depth : depth);
  status_.SetF1(S::DepthOutside, false);
  // Done last, with the accepted and offset depth: deeper than the limit selects the second
  // sounder, otherwise the first. Altitudes are left out because they do not come from a sounder.
  if (!altitude && cfg_.switchDepth) {
    int limit = 3200;
    if (!ReadInteger(cfg_.switchDepthText, limit)) limit = 3200;
    if (depth > limit) SelectSecondary();
    else SelectPrimary();
  }
}

void TNmeaDispatcher::PublishStatusWords() { writer_.WriteStatusWords(status_.F1, status_.F2); }

void TNmeaDispatcher::SetDatabaseLogging(bool enabled) {
  const std::lock_guard lock(displayMutex_);
  // The channel is inverted: 0 means logging is active and 1 means it is disabled.
  writer_.WriteInt(16, enabled ? 0 : 1);
  display_.dbLogging = enabled ? "Active" : "Disabled";
}

// Returns true once, on the first tick after a good position was accepted, and false from then on.
bool TNmeaDispatcher::StatusTick() {
  using S = THubStatusWords;
  const std::lock_guard lock(displayMutex_);
  std::string talkers;
  for (const std::string& id : ids_) talkers += id + ", ";
  display_.availableTalkers = std::move(talkers);
  // Emptied at each tick, so the list shows only talkers heard since the previous one.
  ids_.clear();

  if (Stale(sentence_.at, sentence_.ever, 10)) {
    display_.lastStatus = "waiting...";
    display_.waiting = true;
    display_.time.clear();
    display_.date.clear();
    display_.latitude.clear();
    display_.longitude.clear();
  } else {
    display_.waiting = false;
  }
  if (Stale(depth_.at, depth_.ever, 15)) {
    display_.depth.clear();
    status_.SetF1(S::NoDepth, true);
    PublishFloat(8, 0);
  }
  // While depth is missing, each tick asks for the other sounder, so both get a turn until one
  // delivers a readable depth.
  if (status_.F1Bit(S::NoDepth)) {
    if (secondary_) SelectPrimary();
    else SelectSecondary();
  }
  if (Stale(position_.at, position_.ever, 15)) {
    display_.latitude.clear();
    display_.longitude.clear();
    PositionWarning();
  }
  if (Stale(dateTime_.at, dateTime_.ever, 15)) {
    display_.date.clear();
    display_.time.clear();
    status_.SetF1(S::DateTimeProblem, true);
    // From here SetVesselPosition writes PC time with each position until a valid GPS time
    // returns.
    gpsTimeMissing_ = true;
  }
  // A heading, course or speed whose sentence has stopped (or is no longer the one selected) is
  // no reading: the block holds it as missing, so that its readers work the heading out from the
  // track instead of keeping the last one for good.
  if (Stale(heading_.at, heading_.ever, 30)) {
    display_.heading.clear();
    headingFresh_ = false;
    PublishFloat(6, 0);
  }
  if (Stale(speed_.at, speed_.ever, 30)) {
    display_.speed.clear();
    PublishFloat(4, 0);
  }
  if (Stale(course_.at, course_.ever, 30)) {
    display_.course.clear();
    PublishFloat(5, 0);
  }
  if (Stale(temperature_.at, temperature_.ever, 30)) display_.temperature.clear();
  PublishStatusWords();
  if (firstGoodPosition_ && !firstGoodReported_) {
    firstGoodReported_ = true;
    return true;
  }
  return false;
}

}  // namespace hubnmea
