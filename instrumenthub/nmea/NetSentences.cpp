/*
 * Turns net-sensor and seabed sentences into live-data channels, display texts and F2 status bits.
 * Offer gets the split fields of one sentence and hands them to RouteNet and, with a brand chosen,
 * to RouteSeabed; these pick fields by net type and settings and call the setters. A setter stamps
 * its arrival time, reads the text, and publishes or flags the value. StatusTick later uses those
 * stamps to clear what has been silent for more than 30 seconds. The display and the status words
 * are shared with other callers, so the entry points outside Offer take the dispatcher's display
 * mutex.
 */
#include "instrumenthub/nmea/NetSentences.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "Common/livedata/ShipDataX.h"
#include "instrumenthub/core/HubSettings.h"

namespace hubnmea {

namespace {

using S = THubStatusWords;

// The stored setting is a position in the list, so reordering a list changes what saved settings
// mean. An index out of range takes the fallback entry, which must itself be in range.
const char* Pick(std::initializer_list<const char*> list, int index, int fallback) {
  if (index < 0 || index >= static_cast<int>(list.size())) index = fallback;
  return *(list.begin() + index);
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The buffer holds any number of float size, which has at most 39 digits before the point; a
// longer text is cut by snprintf.
std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A number that a single float holds; false for anything else.
bool ReadFloat(std::string_view text, double& v) { return ReadNumber(text, v) && std::fabs(v) <= FLT_MAX; }

// Case matters: f is feet and F is fathoms, so 10 F becomes 18.288 m. Anything else, an empty unit
// included, counts as metres.
double DepthUnitFactor(std::string_view unit) {
  const std::string_view u = Trim(unit).substr(0, 1);
  if (u == "f") return 0.3048;
  if (u == "F") return 1.8288;
  return 1;
}

// A field with its checksum (the last field carries it) cut off.
std::string_view NoChecksum(std::string_view s) { return Trim(s.substr(0, s.find('*'))); }

// Positions count from 1, as in a column layout. A start past the end gives an empty view and a
// field that runs over the end gives what is there, so short records fail in the number readers.
std::string_view Chars(std::string_view s, size_t from1, size_t n) {
  return from1 - 1 < s.size() ? s.substr(from1 - 1, n) : std::string_view();
}

}  // namespace

void TShipDataNetWriter::WriteNetPosition(double latitude, double longitude) {
  link_.SetAuxPosition(latitude, longitude);
}

TNetConfig NetConfigFromSettings(const hub::THubSettings& s) {
  TNetConfig c;
  // An out-of-range type goes to the nearest end of 0 to 8, whereas the lists below fall back to
  // their first entry.
  c.netType = std::clamp(s.Int("NET", "NetType"), 0, 8);
  c.posTalker = Pick({"II", "NT", "XX"}, s.Int("NMEA", "NDPosTalker"), 0);
  c.netPos = Pick({"GLL", "N3D", "RMC"}, s.Int("NMEA", "NDNetPos"), 0);
  c.spread = Pick({"TDS", "TRL", "DST"}, s.Int("NMEA", "NDNetSpread"), 0);
  c.heading = Pick({"N/A", "N3D"}, s.Int("NMEA", "NDNetHeading"), 0);
  c.temp = Pick({"MTW", "N3D", "TMP"}, s.Int("NMEA", "NDTemp"), 0);
  c.height = Pick({"HFB", "N3D", "TRL", "HGT"}, s.Int("NMEA", "NDNetHeight"), 0);
  c.depth = Pick({"DBT", "DPT", "DBS", "N3D", "SAL", "TRL"}, s.Int("NMEA", "NDNetDepth"), 0);
  c.brand = Pick({"Disabled", "Seascan", "JRC", "RoxAnn", "Furuno"}, s.Int("NMEA", "RoughEnable"), 0);
  c.roughInput = Pick({"PSAP", "N/A", "PFEC"}, s.Int("NMEA", "RoughTalker"), 0);
  c.roughOffset = s.Float("Filtering", "RoughOffset");
  c.hardOffset = s.Float("Filtering", "HardOffset");
  c.roughMin = s.Float("Filtering", "RoughMin");
  c.roughMax = s.Float("Filtering", "RoughMax");
  c.hardMin = s.Float("Filtering", "HardMin");
  c.hardMax = s.Float("Filtering", "HardMax");
  // The window settings are filled by position: enabled, within, last, recover.
  c.netDepthWindow = {s.Bool("Filtering", "ChkNetDepthWindow"), s.Int("Filtering", "NetWithIn"),
                      s.Int("Filtering", "NetLast"), s.Int("Filtering", "NetRecover")};
  c.netHeightWindow = {s.Bool("Filtering", "ChkFilterCNBX"), s.Int("Filtering", "HeighWithIn"),
                       s.Int("Filtering", "HeightLast"), s.Int("Filtering", "HeightRecover")};
  return c;
}

// Gives pairs of control name and text. A null position or heading leaves that control out of the
// list altogether, as for Notus, which adds two controls of its own instead. An unknown type gives
// an empty list.
std::vector<std::pair<std::string, std::string>> NetTypePreset(int type) {
  using V = std::vector<std::pair<std::string, std::string>>;
  // position, height and depth talkers, net position, spread, heading, temperature, height, depth
  auto row = [](const char* pt, const char* ht, const char* dt, const char* pos, const char* spread,
                const char* heading, const char* temp, const char* height, const char* depth) {
    V v = {{"cbxNetPosTalker", pt}, {"cbxNetHeightTalker", ht}, {"cbxNetDepthTalker", dt}};
    if (pos) v.emplace_back("cbxNetPos", pos);
    v.emplace_back("cbxNetSpread", spread);
    if (heading) v.emplace_back("cbxNetHeading", heading);
    v.emplace_back("cbxNetTemp", temp);
    v.emplace_back("cbxNetHeight", height);
    v.emplace_back("cbxNetDepth", depth);
    return v;
  };
  switch (type) {
    case NmeaTll:
    case Pacha: return row("II", "II", "II", "GLL", "TDS", "N/A", "MTW", "HFB", "DBT");
    case SimradIti: return row("II", "II", "II", "GLL", "TDS", "N/A", "MTW", "HFB", "DBS");
    case Scanmar: return row("II", "II", "SM", "GLL", "TDS", "N/A", "MTW", "HFB", "DBS");
    case FurunoCn22: return row("II", "II", "II", "GLL", "TDS", "N/A", "N3D", "N3D", "N3D");
    case NetLink: return row("II", "II", "II", "GLL", "TDS", "N/A", "MTW", "HFB", "SAL");
    case NetView3D: return row("NT", "II", "II", "N3D", "TDS", "N/A", "N3D", "N3D", "N3D");
    case Notus: {
      V v = row("NT", "NT", "NT", nullptr, "TRL", nullptr, "MTW", "TRL", "TRL");
      v.emplace_back("cbxNetWireOut", "DDT");
      v.emplace_back("cbxCatchSensor", "TRL");
      return v;
    }
    case Marport: return row("XX", "XX", "XX", "GLL", "DST", "N/A", "TMP", "HGT", "DPT");
    default: return {};
  }
}

// The 4095 for RoxAnn is the largest value of four octal digits, the form in which SetRoxAnnRecord
// reads both its figures.
TBrandPreset BrandPreset(const std::string& brand) {
  if (brand == "Seascan") return {"PSAP", 0.001, 10, true};
  if (brand == "JRC") return {"N/A", 1, 8, true};
  if (brand == "RoxAnn") return {"", 0, 4095, true};
  if (brand == "Furuno") return {"PFEC", 0, 10, true};
  return {};
}

// Limits are kept as whole thousandths, so that Scale can compare with the lower limit exactly.
// Limits that are not finite or exceed 1e12 in size would endanger the conversion to integer; they
// set both members to 0, and Scale then gives 0 for every value.
void TRhScale::SetLimits(double min, double max) {
  if (!std::isfinite(min) || !std::isfinite(max) || std::fabs(min) > 1e12 || std::fabs(max) > 1e12) {
    min1000_ = width1000_ = 0;
    return;
  }
  min1000_ = static_cast<long long>(std::nearbyint(min * 1000));
  width1000_ = static_cast<long long>(std::nearbyint(max * 1000)) - min1000_;
}

// Maps the range onto 1 to 10000 and keeps 0 for no usable value. With limits 2 and 10 the width
// is 8000 thousandths: 4 gives (4000 - 2000) / 8000 * 10000 = 2500, 12 gives 12500 and is held at
// 10000, and 1 falls below the range and is held at 1.
int TRhScale::Scale(double v) const {
  if (!(v > 0) || !std::isfinite(v)) return 0;
  if (v * 1000 == static_cast<double>(min1000_)) return 1;
  if (width1000_ == 0) return 0;
  const double r = std::nearbyint((v * 1000 - static_cast<double>(min1000_)) / static_cast<double>(width1000_) * 10000);
  return static_cast<int>(std::clamp(r, 1.0, 10000.0));
}

// Ten octal digits reach at most 1073741823, which fits an int; an eleventh could overflow. "0017"
// gives 15. On failure value is left untouched.
bool OctalTextToInt(std::string_view text, int& value) {
  if (text.empty() || text.size() > 10) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return false;
    v = v * 8 + (c - '0');
  }
  value = v;
  return true;
}

TNetSentences::TNetSentences(TNmeaDispatcher& dispatcher, IHubBlockWriter& writer, INetBlockWriter& netWriter)
    : d_(dispatcher), writer_(writer), netWriter_(netWriter), now_([] { return Clock::now(); }) {
  // Sets the two scales from the default configuration, so they match cfg_ before the first real
  // SetConfig.
  SetConfig(cfg_);
}

// Both scales are derived from cfg_ and must be set again with it. The depth and height windows
// are not touched here: they are handed their settings with each value.
void TNetSentences::SetConfig(const TNetConfig& config) {
  cfg_ = config;
  rough_.SetLimits(cfg_.roughMin, cfg_.roughMax);
  hard_.SetLimits(cfg_.hardMin, cfg_.hardMax);
}

// Valid only while Offer runs, because fields_ is null at other times. The view points into the
// caller's fields, so whatever is kept longer must be copied into a string, as the display texts
// are.
std::string_view TNetSentences::F(int i) const {
  const std::string& f = (*fields_)[i];
  return std::string_view(f).substr(0, f.find('*'));
}

// A value that was never received counts as stale. Exactly the given number of seconds is still
// fresh.
bool TNetSentences::Stale(Clock::time_point t, bool seen, int seconds) const {
  return !seen || now_() - t > std::chrono::seconds(seconds);
}

// Both routes see the sentence, so one that serves the net and the seabed settings reaches both.
// The setters report through taken_, which is why it is reset first.
bool TNetSentences::Offer(int, const std::string&, const TNmeaFields& fields) {
  fields_ = &fields;
  taken_ = false;
  const std::string& id = fields[0];
  RouteNet(id);
  if (cfg_.brand != "Disabled") RouteSeabed(id);
  fields_ = nullptr;
  return taken_;
}

// The first unit with any text wins, even when that text turns out unreadable. With all three
// empty nothing is marked as received, so the depth goes on ageing towards NoNetDepth.
void TNetSentences::NetDepthFirst(std::string_view m, std::string_view f, std::string_view fathoms) {
  if (!Trim(m).empty()) SetNetDepth(m, "M");
  else if (!Trim(f).empty()) SetNetDepth(f, "f");
  else if (!Trim(fathoms).empty()) SetNetDepth(fathoms, "F");
}

bool TNetSentences::RouteNet(const std::string& id) {
  // Simrad and Notus have fixed sentence sets and return before the selectors below are looked at.
  if (cfg_.netType == SimradIti) {
    const std::string head = Upper(std::string_view(id).substr(0, 3));
    if (head == "$II" || head == "@II" || head == "$PS") ProcessNetSensorSentence(head);
    return taken_;
  }
  if (cfg_.netType == Notus) {
    const std::string u = Upper(id);
    // This list must agree with the branches of ProcessNotusSentence, which marks whatever it is
    // given as taken.
    if (u == "$NTDDT" || u == "$NTTRL" || u == "$NTTRP" || u == "$NTTRS" || u == "$NTMTW" || u == "$NTWGS")
      ProcessNotusSentence(u);
    return taken_;
  }
  const std::string p = "$" + cfg_.posTalker;
  // The tests that follow are separate ifs, not a chain, because one N3D sentence can carry
  // position, temperature, depth, height and heading.
  const bool n3d = id == p + "N3D";
  if (id == p + "GLL" && cfg_.netPos == "GLL") SetNetPosition(F(1), F(2), F(3), F(4));
  if (n3d && cfg_.netPos == "N3D") SetNetPosition(F(1), F(2), F(3), F(4));
  if (id == p + "MTW" && cfg_.temp == "MTW" && !Trim(F(1)).empty()) {
    taken_ = true;
    d_.FilterData(4, F(1));
  }
  if (n3d && !Trim(F(11)).empty()) {
    taken_ = true;
    d_.FilterData(4, F(11));
  }
  // The selected depth type is part of the identifier compared here, so the inner tests only
  // decide which fields to read.
  if (id == p + cfg_.depth) {
    if (cfg_.depth == "DBT" || cfg_.depth == "DBS") NetDepthFirst(F(3), F(1), F(5));
    else if (cfg_.depth == "DPT") SetNetDepth(F(1), "M");
    else if (cfg_.depth == "N3D") SetNetDepth(F(5), "M");
  }
  if (id == "$XXCLR") SetNetHeight(F(2), "0", false);
  if (id == p + "HFB" && cfg_.height == "HFB") SetNetHeight(F(3), F(1), true);
  if (id == p + "HGT") {
    // With talker XX the sentence gives only an opening, in field 2; with other talkers it gives
    // height in field 3 and opening in field 1.
    if (id == "$XXHGT") SetNetOpening(F(2));
    else if (cfg_.height == "HGT") SetNetHeight(F(3), F(1), true);
  }
  if (n3d && cfg_.height == "N3D") SetNetHeight(F(8), "0", false);
  if (id == p + "TDS" && cfg_.spread == "TDS") SetNetSpread(F(1), F(2));
  if (id == p + "DST" && cfg_.spread == "DST") SetNetSpread(F(3), F(4));
  if (n3d && cfg_.heading == "N3D") SetNetHeading(F(7));
  return taken_;
}

void TNetSentences::ProcessNetSensorSentence(std::string_view prefix) {
  const std::string& id = (*fields_)[0];
  if (prefix == "$II") {
    if (id == "$IIGLL") SetNetPosition(F(1), F(2), F(3), F(4));
    if (id == "$IIMTW" && !Trim(F(1)).empty()) {
      taken_ = true;
      d_.FilterData(4, F(1));
    }
    if (id == "$IIDBS") NetDepthFirst(F(3), F(1), F(5));
  } else if (prefix == "@II") {
    if (id == "@IIHFB") SetNetHeight(F(3), F(1), true);
    if (id == "@IITDS" || id == "@IITS2") SetNetSpread(F(1), F(2));
  } else if (prefix == "$PS") {
    if (id == "$PSIMS1") SetNetSpread(F(7), F(8));
    if (id == "$PSIMTH") SetNetHeight(F(3), F(1), true);
    if (id == "$PSIMDE") {
      // An empty field must not reach SetNetDepth, which stamps the arrival and clears NoNetDepth
      // before it reads the text.
      if (!Trim(F(7)).empty()) SetNetDepth(F(7), "M");
      if (!Trim(F(5)).empty()) SetNetHeading(F(5));
    }
  }
}

// An unreadable field leaves both the channel and the displayed text at their last values. A null
// caption means the value is published but not shown.
void TNetSentences::NotusFloat(int field, int channel, const char* caption) {
  double v = 0;
  if (!ReadFloat(F(field), v)) return;
  if (caption) display_.sensors[caption] = std::string(Trim(F(field)));
  writer_.WriteFloat(channel, static_cast<float>(v));
}

void TNetSentences::NotusInt(int field, int channel) {
  int v = 0;
  if (ReadInteger(F(field), v)) writer_.WriteInt(channel, v);
}

void TNetSentences::ProcessNotusSentence(std::string_view id) {
  taken_ = true;
  double v = 0;
  if (id == "$NTDDT") {
    NotusFloat(1, 19, "Port Door");
    NotusFloat(3, 20, "Inner Portr");
    NotusFloat(5, 21, "Clump");
    NotusFloat(7, 22, "Inner Starb");
    NotusFloat(9, 23, "Starb Door");
  } else if (id == "$NTTRL") {
    // The number is tested before each setter is called, so a field that does not read is passed
    // over without raising a bad-data bit or renewing the time stamp. The value read into v is not
    // used further.
    if (ReadFloat(F(1), v)) SetNetSpread(F(1), "M");
    if (ReadFloat(F(5), v)) SetNetDepth(F(5), "M");
    if (ReadFloat(F(3), v)) SetNetHeight(F(3), F(7), true);
    NotusFloat(7, 17);
    NotusInt(9, 24);
    NotusInt(10, 25);
    NotusFloat(11, 28);
  } else if (id == "$NTTRP" || id == "$NTTRS") {
    const bool port = id == "$NTTRP";
    // Port fills channels 29 to 31 and 32, starboard 33 to 35 and 36. Field 5 goes out twice, to
    // the side's own channel and to 17, so 17 holds whichever side came last.
    const int base = port ? 29 : 33;
    NotusFloat(1, base, port ? "Spread Port" : "Spread Starb");
    NotusFloat(3, base + 1);
    NotusFloat(5, base + 2);
    NotusFloat(5, 17);
    NotusInt(7, port ? 32 : 36);
  } else if (id == "$NTMTW") {
    if (!Trim(F(1)).empty()) d_.FilterData(4, F(1));
  } else if (id == "$NTWGS") {
    NotusFloat(1, 37);
  }
}

void TNetSentences::SetNetPosition(std::string_view latText, std::string_view ns, std::string_view lonText,
                                   std::string_view ew) {
  taken_ = true;
  // The stamp is set before any check: staleness measures silence, while bad content is reported
  // through the status bit.
  Mark(pos_);
  THubStatusWords& st = d_.Status();
  const std::string_view n = Trim(ns), e = Trim(ew);
  if ((n != "N" && n != "S") || (e != "E" && e != "W")) {
    st.SetF2(S::BadNetPosition, true);
    return;
  }
  std::string lat(Trim(latText)), lon(Trim(lonText));
  // South and west become a leading minus, unless the text already has one, so the sign is not
  // doubled.
  if (n == "S" && lat.find('-') == std::string::npos) lat.insert(0, 1, '-');
  if (e == "W" && lon.find('-') == std::string::npos) lon.insert(0, 1, '-');
  // An unreadable or impossible position is refused, never published as 0 degrees.
  double la = 0, lo = 0;
  if (!TNmeaDispatcher::DegMinTextToDegrees(lat, la) || !TNmeaDispatcher::DegMinTextToDegrees(lon, lo) ||
      std::fabs(la) > 90 || std::fabs(lo) > 180) {
    st.SetF2(S::BadNetPosition, true);
    return;
  }
  // Repeats are judged on the signed texts, not on the numbers. The first fix counts 0 and the
  // seventh identical one in a row counts 6, which raises BadNetPosition although the position is
  // still written. One changed digit resets the count, and the cap of 1000 keeps it from growing
  // without end.
  const bool same = haveLast_ && lat == lastLat_ && lon == lastLon_;
  repeat_ = same ? std::min(repeat_ + 1, 1000) : 0;
  lastLat_ = lat;
  lastLon_ = lon;
  haveLast_ = true;
  netWriter_.WriteNetPosition(la, lo);
  st.SetF2(S::BadNetPosition, repeat_ > 5);
  display_.netLat = std::string(Trim(latText)) + " " + std::string(n);
  display_.netLon = std::string(Trim(lonText)) + " " + std::string(e);
}

// Any text that arrives clears NoNetDepth, and BadNetDepth then tells whether it was usable. The
// value is converted to metres before the window sees it, since the window's limits are in metres.
// A refused depth is still displayed, but channel 9 keeps the last accepted one.
void TNetSentences::SetNetDepth(std::string_view text, std::string_view unit) {
  taken_ = true;
  Mark(depth_);
  THubStatusWords& st = d_.Status();
  st.SetF2(S::NoNetDepth, false);
  double v = 0;
  // An unreadable depth is a bad net depth, never a depth of 0 m.
  if (!ReadFloat(text, v)) {
    st.SetF2(S::BadNetDepth, true);
    return;
  }
  const double depth = DepthUnitFactor(unit) * v;
  const bool valid = depthWindow_.Accept(depth, cfg_.netDepthWindow);
  if (valid) writer_.WriteFloat(9, static_cast<float>(depth));
  display_.netDepth = Fixed(depth, 2);
  st.SetF2(S::BadNetDepth, !valid);
}

void TNetSentences::SetNetHeight(std::string_view text, std::string_view opening, bool withOpening) {
  taken_ = true;
  // The opening is handled before the height is read, so an unreadable height does not hold it
  // back. Callers without an opening pass false, and their "0" is then ignored.
  if (withOpening) SetNetOpening(opening);
  Mark(height_);
  THubStatusWords& st = d_.Status();
  double h = 0;
  if (!ReadFloat(text, h)) {
    st.SetF2(S::BadNetHeight, true);
    return;
  }
  const bool valid = heightWindow_.Accept(h, cfg_.netHeightWindow);
  if (valid) writer_.WriteFloat(10, static_cast<float>(h));
  display_.netHeight = Fixed(h, 2);
  st.SetF2(S::BadNetHeight, !valid);
}

// The text is displayed whatever it holds. An unreadable one sets channel 17 to 0, while a number
// outside 0 up to but not including 100 leaves the channel as it was.
void TNetSentences::SetNetOpening(std::string_view text) {
  taken_ = true;
  display_.netOpening.assign(Trim(text));
  double v = 0;
  if (!ReadFloat(text, v)) {
    writer_.WriteFloat(17, 0);
    return;
  }
  if (v >= 0 && v < 100) writer_.WriteFloat(17, static_cast<float>(v));
}

// An empty value is ignored without a stamp, so the old spread goes stale in time. Text that is
// not a number is shown and stamped but not published.
void TNetSentences::SetNetSpread(std::string_view value, std::string_view unit) {
  if (Trim(value).empty()) return;
  taken_ = true;
  Mark(spread_);
  display_.netSpread = std::string(Trim(value)) + " " + std::string(Trim(unit));
  double v = 0;
  if (ReadFloat(value, v)) writer_.WriteFloat(11, static_cast<float>(v));
}

void TNetSentences::SetNetHeading(std::string_view text) {
  if (Trim(text).empty()) return;
  taken_ = true;
  display_.netHeading.assign(Trim(text));
  Mark(heading_);
  double v = 0;
  if (ReadFloat(text, v)) writer_.WriteFloat(18, static_cast<float>(v));
}

bool TNetSentences::RouteSeabed(const std::string& id) {
  if (id == "$PSAP" && cfg_.roughInput == "PSAP") SetRoughHardness(F(2), F(4), F(5), F(9), F(7));
  if (id == "$PFEC" && cfg_.roughInput == "PFEC") {
    std::string sub(Trim(F(1)));
    for (char& c : sub) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (sub == "sdbtm")
      SetRoughHardness(F(5), F(3), "M", Trim(F(8)) == "A" ? F(7) : "0", Trim(F(11)) == "A" ? F(10) : "0");
  }
  // The record is read by column from field 0, so the whole of it must stand there, undivided.
  if (!id.empty() && id[0] == 'D' && cfg_.brand == "RoxAnn") SetRoxAnnRecord(id);
  if (id == "$PJRCS" && cfg_.brand == "JRC") SetJrcHardness(F(1), F(2));
  return taken_;
}

// Raw figures are displayed as received; the offsets are added only before scaling. Channel 13
// takes hardness, 15 roughness and 14 the depth in whole metres. The clamp keeps the depth inside
// 32 bits, as converting a larger double would be undefined.
void TNetSentences::PublishRh(double roughness, double hardness, double depth) {
  display_.roughRaw = Fixed(roughness, 3);
  display_.hardRaw = Fixed(hardness, 3);
  display_.rhDepth = Fixed(depth, 3);
  const int r = ScaleRoughness(cfg_.roughOffset + roughness);
  const int h = ScaleHardness(cfg_.hardOffset + hardness);
  display_.roughScaled = Fixed(r, 3);
  display_.hardScaled = Fixed(h, 3);
  const double metres = std::nearbyint(depth);
  writer_.WriteInt(13, h);
  writer_.WriteInt(15, r);
  writer_.WriteInt(14, static_cast<std::int32_t>(std::clamp(metres, -2.0e9, 2.0e9)));
  d_.Status().SetF2(S::BadRoughHard, false);
}

void TNetSentences::SetRoughHardness(std::string_view recordType, std::string_view depthText,
                                     std::string_view unit, std::string_view hardText,
                                     std::string_view roughText) {
  taken_ = true;
  Mark(rh_);
  const std::string_view type = Trim(recordType);
  if (type != "01" && type != "02" && type != "A") {
    d_.Status().SetF2(S::BadRoughHard, true);
    return;
  }
  double depth = 0, hardness = 0, roughness = 0;
  // An unreadable or zero depth ends the record quietly: the channels and the status bit stay as
  // they were, though the stamp above has been renewed.
  if (!ReadFloat(depthText, depth)) depth = 0;
  depth *= DepthUnitFactor(unit);
  if (depth == 0) return;
  // Values that do not read make a bad record; they are never stored as 0.
  if (!ReadFloat(NoChecksum(hardText), hardness) || !ReadFloat(NoChecksum(roughText), roughness)) {
    d_.Status().SetF2(S::BadRoughHard, true);
    return;
  }
  PublishRh(roughness, hardness, depth);
}

void TNetSentences::SetJrcHardness(std::string_view tag, std::string_view value) {
  taken_ = true;
  Mark(rh_);
  // Other tags count as taken and renew the stamp but change nothing else. This sentence has no
  // roughness or depth, so channels 14 and 15 are left alone.
  if (Trim(tag) != "BTH") return;
  double hardness = 0;
  if (!ReadFloat(value.substr(0, value.find('*')), hardness)) {
    d_.Status().SetF2(S::BadRoughHard, true);
    return;
  }
  display_.hardRaw = Fixed(hardness, 3);
  const int h = ScaleHardness(cfg_.hardOffset + hardness);
  display_.hardScaled = Fixed(h, 3);
  writer_.WriteInt(13, h);
  d_.Status().SetF2(S::BadRoughHard, false);
}

// The columns are fixed: 2 to 5 the raw depth in decimal, 7 to 10 roughness and 12 to 15 hardness
// in octal. All three must read before anything is published. A raw depth of 1024 gives 1024 *
// 1500 / 15360 = 100 m.
void TNetSentences::SetRoxAnnRecord(std::string_view line) {
  taken_ = true;
  Mark(rh_);
  double raw = 0;
  int roughness = 0, hardness = 0;
  if (!ReadNumber(Chars(line, 2, 4), raw) || !OctalTextToInt(Chars(line, 7, 4), roughness) ||
      !OctalTextToInt(Chars(line, 12, 4), hardness)) {
    d_.Status().SetF2(S::BadRoughHard, true);
    return;
  }
  const double depth = raw * 1500 / 15360;
  PublishRh(roughness, hardness, depth);
  const TNmeaConfig& c = d_.Config();
  const std::string& talker = d_.SecondaryActive() ? c.sndTalker2 : c.sndTalker;
  if (talker == "RoxAnn") {
    char buf[32];
    // to_chars writes a point whatever the locale and loses no precision; the shortest form of a
    // double fits the 32 characters.
    const auto r = std::to_chars(buf, buf + sizeof buf, depth);
    d_.SetDepth(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), "M", "0");
  }
}

TNetDisplay TNetSentences::DisplayCopy() const {
  const std::lock_guard lock(d_.DisplayMutex());
  return display_;
}

void TNetSentences::InjectRoughHardness(double roughness, double hardness) {
  const std::lock_guard lock(d_.DisplayMutex());
  Mark(rh_);
  // The inputs are squared and multiplied by 1000, so 0.5 becomes 250, and then pass through the
  // same offsets and scales as received data. The stamp above keeps StatusTick from clearing them
  // for the next 30 seconds.
  PublishRh(roughness * roughness * 1000, hardness * hardness * 1000, 0);
  if (d_.Config().sndTalker == "RoxAnn") d_.SetDepth("0", "M", "0");
  d_.PublishStatusWords();
}

void TNetSentences::BrandChosen() {
  const std::lock_guard lock(d_.DisplayMutex());
  writer_.WriteInt(108, cfg_.brand != "Disabled" ? 1 : 0);
  // With the brand disabled neither RouteSeabed nor StatusTick touches this bit, so an old error
  // would stay set. The new configuration must be in place before this call, because cfg_ is read
  // here.
  if (cfg_.brand == "Disabled") d_.Status().SetF2(S::BadRoughHard, false);
}

// Only sets problem bits; the setters clear them when usable data returns. Stale roughness and
// hardness are also published as 0, whereas the other values lose just their display text and
// their channels keep the last figure. Spread and heading have no status bit.
void TNetSentences::StatusTick() {
  const std::lock_guard lock(d_.DisplayMutex());
  THubStatusWords& st = d_.Status();
  if (cfg_.brand != "Disabled" && Stale(rh_.at, rh_.ever, 30)) {
    display_.roughRaw.clear();
    display_.hardRaw.clear();
    display_.roughScaled.clear();
    display_.hardScaled.clear();
    writer_.WriteInt(13, 0);
    writer_.WriteInt(15, 0);
    st.SetF2(S::BadRoughHard, true);
  }
  if (Stale(pos_.at, pos_.ever, 30)) {
    display_.netLat.clear();
    display_.netLon.clear();
    st.SetF2(S::BadNetPosition, true);
  }
  if (Stale(depth_.at, depth_.ever, 30)) {
    display_.netDepth.clear();
    st.SetF2(S::NoNetDepth, true);
  }
  if (Stale(height_.at, height_.ever, 30)) {
    display_.netHeight.clear();
    display_.netOpening.clear();
    st.SetF2(S::BadNetHeight, true);
  }
  if (Stale(spread_.at, spread_.ever, 30)) display_.netSpread.clear();
  if (Stale(heading_.at, heading_.ever, 30)) display_.netHeading.clear();
}

}  // namespace hubnmea
