/*
 * Turns trawl settings and sensor readings into numbers and short texts that a 3D view and a trawl
 * window can show. Settings pass between text files and TNetFileValues, with number parsing and
 * formatting kept apart from file access. For a computed net, wire, sweep and depth become a
 * distance P and a side offset Q, which ComputedNetPlace turns into a place behind the boat; for a
 * sensor system the reported position is shifted to the net instead. Results depend on the
 * arguments alone, except that the net files live on disk and TNetColourState remembers earlier
 * codes, so its Step must be called once per result, in order.
 */
#include "plotter/vessel/NetCore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/system/Files.h"

namespace net {
namespace {

constexpr double kPi = 3.14159265358979323846;
double Rad(double d) { return d * kPi / 180.0; }
// A NaN argument also fails the comparison and gives 0, so a side of a triangle that cannot exist
// collapses to zero length.
double Root(double v) { return v > 0 ? std::sqrt(v) : 0.0; }  // never NaN

// The range check keeps the index inside kNetTypes. The two file name functions turn the null into
// an empty name, which the reader and writer report as no type chosen.
const char* TypeName(int netType) {
  return netType >= 0 && netType < 3 ? kNetTypes[netType] : nullptr;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

// The result has 23 characters for any input, as a NaN or infinity is written as 0. The C library
// gives two or three exponent digits, so the exponent is cut off and printed again with four: 100
// goes from 1.00000000000000E+02 to E+0002 with a leading blank.
std::string FormatSci23(double v) {
  if (!std::isfinite(v)) v = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14E", std::fabs(v));  // d.ddddddddddddddE+xx
  std::string s(buf);
  const size_t e = s.find('E');
  std::string mant = s.substr(0, e);
  const char sign = s[e + 1];
  int exp = std::atoi(s.c_str() + e + 2);
  char out[64];
  std::snprintf(out, sizeof out, "%c%sE%c%04d", v < 0 ? '-' : ' ', mant.c_str(), sign, exp);
  return out;
}

// On failure v keeps its old value, which ParseNetFile relies on for its optional last line. A
// blank inside the text, as in "1 2", fails the character test.
bool ParseNumber(const std::string& text, double& v) {
  size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return false;
  size_t b = text.find_last_not_of(" \t\r\n");
  std::string t = text.substr(a, b - a + 1);
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;  // no hex, inf or nan forms
  // strtod sets errno on a range error but does not clear it, so an old ERANGE would otherwise
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const double r = std::strtod(t.c_str(), &end);
  // The end test catches text whose characters are all allowed but which is no single number, such
  // as "1-2" or "1.2.3".
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(r)) return false;
  v = r;
  return true;
}

std::string NetFileName(const std::string& dataFolder, int netType) {
  const char* n = TypeName(netType);
  return n ? dataFolder + "/" + n + ".txt" : std::string();
}

std::string LegacyNetFileName(const std::string& dataFolder, int netType) {
  const char* n = TypeName(netType);
  // No slash is added here: folder "/data" and type 0 give "/dataMidwater Trawl.txt", beside the
  // folder and not in it.
  return n ? dataFolder + n + ".txt" : std::string();
}

bool ParseNetFile(const std::string& text, TNetFileValues& out, std::string& error) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Values are gathered here first, so out is left untouched when a later line turns out bad.
  double v[8] = {};
  for (int i = 0; i < 7; ++i) {
    if (i >= static_cast<int>(lines.size())) {
      error = "line " + std::to_string(i + 1) + " is missing";
      return false;
    }
    if (!ParseNumber(lines[size_t(i)], v[i])) {
      error = "line " + std::to_string(i + 1) + " is not a number";
      return false;
    }
  }
  v[7] = v[6];
  if (lines.size() >= 8 && lines[7].find_first_not_of(" \t\r") != std::string::npos &&
      !ParseNumber(lines[7], v[7])) {
    error = "line 8 is not a number";
    return false;
  }
  if (v[7] == 0) v[7] = 110;
  out = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
  return true;
}

bool ReadNetFile(const std::string& dataFolder, int netType, TNetFileValues& out, std::string& error) {
  std::string path = NetFileName(dataFolder, netType);
  if (path.empty()) {
    error = "no net type chosen";
    return false;
  }
  if (!Exists(path)) path = LegacyNetFileName(dataFolder, netType);
  if (!Exists(path)) {
    error = "no file";
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  // A file that exists but cannot be opened has its fail bit set, so it is reported as unreadable
  // and not as damaged.
  if (!f.good() && !f.eof()) {
    error = "\"" + path + "\" cannot be read";
    return false;
  }
  std::string why;
  // Eight lines as written by WriteNetFile take 192 bytes, so the limit leaves ample room for
  // other number forms while a huge file is not parsed whole.
  if (!ParseNetFile(ss.str().substr(0, 4096), out, why)) {
    error = "\"" + path + "\" is damaged: " + why;
    return false;
  }
  return true;
}

bool WriteNetFile(const std::string& dataFolder, int netType, const TNetFileValues& v, std::string& error) {
  const std::string path = NetFileName(dataFolder, netType);
  if (path.empty()) {
    error = "no net type chosen";
    return false;
  }
  std::string text;
  for (double x : {v.Wire, v.Sweep, v.Length, v.Opening, v.Spread, v.Port, v.Starboard, v.Width})
    text += FormatSci23(x) + "\n";
  // The temporary file lies in the same folder, so the rename stays within one file system and
  // replaces the old file in a single step.
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  if (ok) {
    platform::giveFolderMode(fd, path);
    ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The call stands before "&& ok" so that it runs even after a failed write; the same order on
    // the next line makes sure the descriptor is closed. Syncing before the rename keeps the new
    // name from pointing at data not yet on disk.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
  }
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    error = "The net settings could not be written to \"" + path + "\"";
    ::unlink(tmp.c_str());
  }
  return ok;
}

void TypeDefaults(int netType, double& opening, double& spread) {
  opening = netType == kMidwater ? 20 : 5;
  spread = netType == kTwinrig ? 400 : 100;
}

// The first failing check wins. The least sweep matches the half that PlaceDoors uses: a spread of
// 400 needs a sweep of 100 on a twin rig and 200 otherwise.
ApplyCheck CheckApply(double wire, double spread, double sweep, int netType) {
  if (wire > 3000) return ApplyCheck::WireTooLarge;
  if (spread < 1) return ApplyCheck::SpreadZero;
  if (sweep < 1) return ApplyCheck::SweepZero;
  if (netType == kTwinrig) {
    if (sweep < spread / 4) return ApplyCheck::SweepQuarter;
  } else if (sweep < spread / 2) {
    return ApplyCheck::SweepHalf;
  }
  return ApplyCheck::Ok;
}

std::string ApplyMessage(ApplyCheck c) {
  switch (c) {
    case ApplyCheck::WireTooLarge: return "Wire out is too large. Max range is 3000 metres";
    case ApplyCheck::SpreadZero: return "Spread can not be zero length";
    case ApplyCheck::SweepZero: return "Sweep can not be zero length";
    case ApplyCheck::SweepHalf: return "Warning net sweep must be at least half distance of net spread";
    case ApplyCheck::SweepQuarter: return "Warning net sweep must be at least quarter distance of net spread";
    case ApplyCheck::Ok: break;
  }
  return {};
}

namespace {
// P must be set before this is called. Holding Q to three quarters of P keeps P² - Q² positive for
// any P above 0: with P 200 an offset of -180 becomes -150.
void LimitOffset(TNetGeometry& g, double offset) {
  const double lim = 0.75 * g.P;
  g.Q = std::fabs(offset) > lim ? std::copysign(lim, offset) : offset;
}
}  // namespace

TNetGeometry VirtualGeometry(double wire, double sweep, double offset, double d) {
  TNetGeometry g;
  // A wire shorter than the depth cannot reach the net, so the slope is worked out with 10 m more
  // than the depth: wire 50 at depth 60 counts as 70, giving 0.9 x 36.06 = 32.4 m plus the sweep.
  const double c = wire >= d ? wire : d + 10;
  if (c * c - d * d > 0) {
    g.P = sweep + 0.9 * std::sqrt(c * c - d * d);
  } else {
    // With a depth of 0 or more this is reached only when the wire equals the depth. The net is
    // then set as far back as it is deep, and the wire becomes the 45 degree slope: 141 m for a
    // depth of 100.
    g.P = d + sweep;
    g.NewWire = std::round(std::sqrt(2 * d * d));
  }
  LimitOffset(g, offset);
  return g;
}

TNetGeometry NotusGeometry(double wire, double sweep, double offset, double d) {
  TNetGeometry g;
  const double w = std::round(wire);
  // A rounded wire no longer than the depth adds nothing, leaving the sweep alone as the distance.
  g.P = 0.9 * Root(w * w - d * d) + sweep;
  LimitOffset(g, offset);
  return g;
}

double SideOffset(double port, double starboard) {
  if (starboard > 0) return starboard;
  if (port > 0) return -port;
  return 0;
}

void ComputedNetPlace(const TNetGeometry& g, double& behind, double& sideways) {
  const double a = Root(g.P * g.P - g.Q * g.Q);
  // Leaves before the divisions by P below. With P 100 and Q 60, a is 80, so the net lies 80 + 36
  // = 116 behind and 80 x 60 / 100 = 48 to starboard.
  if (g.P <= 0) {
    behind = 0, sideways = 0;
    return;
  }
  // Along the axis a, then the offset's chord: sideways a|q|/p, further back q²/p.
  behind = a + g.Q * g.Q / g.P;
  sideways = std::copysign(a * std::fabs(g.Q) / g.P, g.Q);
}

double TwinWidth(double width) { return width >= 11 && width <= 499 ? width : 114; }

TNetModelSize NetModelSize(int type, double length, double opening, double width, double z, double c) {
  TNetModelSize m;
  // The 0 is replaced before the lower limit is applied, so a length of 0 becomes 90 while 15
  // becomes 20.
  double l = length == 0 ? 90 : length;
  if (l < 20) l = 20;
  m.Length = l;
  // Length and width grow with the sky camera's zoom, the height does not: magnified upright the
  // net stood taller than the water under it and sank into the bed.
  switch (type) {
    case kMidwater:
      // Each case divides by its own base length and opening, so a midwater net of length 90 and
      // opening 20 has scale 1 at cell size 1 and zoom 1. The cell size c must not be 0.
      m.ScaleX = l / (90 * c) * z;
      m.ScaleY = opening / (20 * c);
      m.ScaleZ = m.ScaleY * z;
      m.NetZ = m.ScaleX * -90 / 4;
      m.CableX = -m.NetZ;
      m.CableUpperY = m.ScaleY * 200 / 19;
      m.CableLowerY = -10 * m.ScaleY;
      m.CableSide = 10 * m.ScaleZ;
      m.LowerCables = true;
      break;
    case kBottom:
      m.ScaleX = l / (80 * c) * z;
      m.ScaleY = opening / (12 * c);
      m.ScaleZ = m.ScaleY * z;
      m.NetZ = m.ScaleX * -5;
      m.CableX = m.ScaleX * 80 / 2 + m.NetZ;
      m.CableSide = m.ScaleZ * 17 / 2;
      break;
    default:
      m.ScaleX = l / (184 * c) * z;
      m.ScaleY = opening / (16 * c);
      m.ScaleZ = TwinWidth(width) * z / (114 * c);
      m.NetZ = m.ScaleX * -5;
      m.CableX = m.ScaleX * -184 / 7 + m.NetZ;
      m.CableSide = 57 * m.ScaleZ;
      break;
  }
  // Doors in the net's proportions, from its opening: a midwater door tall and narrow, a bottom
  // door long and low; upright like the net, so only the length takes the zoom.
  const bool midwater = type == kMidwater;
  // A midwater opening of 20 at cell size 10 and zoom 1 gives a door 0.4 high and 0.24 long; a
  // bottom opening of 5 gives 0.15 and 0.3.
  m.DoorHeight = (midwater ? 0.2 : 0.3) * opening / c;
  m.DoorLength = (midwater ? 0.6 : 2.0) * m.DoorHeight * z;
  return m;
}

TDoors PlaceDoors(double spread, double sweep, bool twin) {
  TDoors d;
  d.Half = twin ? spread / 4 : spread / 2;
  d.Sweep = sweep;
  // Comparing whole metres also treats a sweep barely above the half as too short, since the doors
  // would stand almost level with the net. Spread 100 and sweep 50.4 raise the sweep to 100 and
  // put the doors 86.6 ahead.
  if (std::lround(sweep) <= std::lround(d.Half)) {
    d.Sweep = 2 * d.Half;
    d.SweepRaised = true;
  }
  d.Ahead = Root(d.Sweep * d.Sweep - d.Half * d.Half);
  return d;
}

std::optional<TXY> NetPositionFromSensor(int sensor, TXY r, double heading, double spread, double sweep,
                                         double netLength, bool twin) {
  const double h = Rad(heading);
  // Unit vectors along and to the right of the heading: 0 degrees gives (0, 1) and (1, 0).
  const TXY fwd{std::sin(h), std::cos(h)}, stbd{std::cos(h), -std::sin(h)};
  switch (sensor) {
    case kHeadline: return r;
    case kCodend:
      if (netLength == 0) return std::nullopt;
      // The codend trails the net's reference point, so the net lies one net length forward of it.
      return TXY{r.X + fwd.X * netLength, r.Y + fwd.Y * netLength};
    case kPortDoor:
    case kStarboardDoor:
    case kBothDoors: {
      if (sweep == 0) return std::nullopt;
      const double half = twin ? spread / 4 : spread / 2;
      const double back = Root(sweep * sweep - half * half);
      // The port door lies to port of the net, so the step back to the net goes to starboard.
      // Heading 0, spread 100 and sweep 130 put the net 50 east and 120 south of a port door.
      const double side = sensor == kPortDoor ? half : sensor == kStarboardDoor ? -half : 0;
      return TXY{r.X + stbd.X * side - fwd.X * back, r.Y + stbd.Y * side - fwd.Y * back};
    }
    default: return std::nullopt;
  }
}

double EffectiveSpread(double reported, double configured) { return reported < 25 ? configured : reported; }

double EstimateHeading(double heading, double course) {
  if (heading != 0) return heading;
  // Adding 540 and taking 180 off again folds the difference into the short way round: course 350
  // against heading 0 gives 10, not 350, and the heading stays.
  double d = std::fabs(std::fmod(course - heading + 540.0, 360.0) - 180.0);
  return d > 20 ? course : heading;
}

// Systems outside 2 to 6 keep Usable false, while HeightGood is still set from the flag. A net on
// the equator or on the zero meridian alone passes the position test.
TNetReadingUse NetReadingUse(int netSystem, unsigned f2, bool haveDepth, double netLat, double netLon) {
  TNetReadingUse u;
  u.HeightGood = (f2 & kF2BadNetHeight) == 0;
  if (netSystem == 2) {
    u.Usable = haveDepth && (f2 & (kF2BadNetDepth | kF2NoNetDepth)) == 0;
  } else if (netSystem >= 3 && netSystem <= 6) {
    u.Usable = (f2 & kF2BadNetPosition) == 0 && !(netLat == 0 && netLon == 0);
  }
  return u;
}

double NotusWire(const float s[6], bool twin) {
  // s holds channels 19, 20, 21, 22, 23, 28.
  if (twin) return std::round(s[2]);
  // Indices into s, in order of preference: channels 19, 23, 20 and 22.
  for (int i : {0, 4, 1, 3})
    if (s[i] != 0 && std::isfinite(s[i])) return std::round(s[i]);
  return 0;
}

std::string NotusSensorText(bool twin, bool first, bool second) {
  if (twin) return std::string(first ? "Port:On " : "Port:Off ") + (second ? "Strb:On" : "Strb:Off");
  return std::string(first ? "Snr1:On " : "Snr1:Off ") + (second ? "Snr2:On" : "Snr2:Off");
}

NetColour TNetColourState::Step(int code) {
  // Counted before the blink is handled, so a code other than 2 breaks the run even while
  // blinking. The seventh 2 in a row is the first to give orange.
  code2Run_ = code == 2 ? code2Run_ + 1 : 0;
  // Only codes 3 and 4 let a blink run on, so a red code shows at once.
  if (blink_ > 0 && code != 3 && code != 4) blink_ = 0;
  if (blink_ > 0) {
    // After the green that starts the blink, five more steps give green, default, green, default,
    // green; then the count returns to 0 and the next 3 starts afresh.
    const bool green = blink_ % 2 == 1;
    if (++blink_ > 5) blink_ = 0;
    return green ? kGreen : kDefault;
  }
  switch (code) {
    case 0:
    case 1: return kRed;
    case 2: return code2Run_ > 6 ? kOrange : kDefault;
    case 3: blink_ = 1; return kGreen;
    default: return kDefault;
  }
}

std::string RangeText(double x, bool metric) {
  char b[64];
  if (metric) {
    if (x > 1000) std::snprintf(b, sizeof b, "%.2fkm", x / 1000);
    else std::snprintf(b, sizeof b, "%.2fm", x);
  } else if (x >= 200) {
    // Nautical miles start at 200 m, which reads 0.11nm; shorter ranges stay in metres.
    std::snprintf(b, sizeof b, "%.2fnm", x / 1852);
  } else {
    std::snprintf(b, sizeof b, "%.2fm", x);
  }
  return b;
}

std::string PositionText(double x, bool latitude) {
  const double a = std::fabs(x);
  int deg = static_cast<int>(a);
  double minutes = std::round((a - deg) * 60 * 100) / 100;
  if (minutes >= 60) deg += 1, minutes = 0;  // 59.999' shows as the next degree
  char b[64];
  std::snprintf(b, sizeof b, "%d %05.2f%s", deg, minutes,
                latitude ? (x > 0 ? " N" : " S") : (x > 0 ? " E" : " W"));
  return b;
}

TNetOffset NetOffset(double bearing, double course, double range, int home, int maxLeft) {
  TNetOffset o;
  // fmod keeps the sign of its first argument, so a negative rest is lifted into 0..360 before 180
  // is taken off. Bearing 190 on course 0 gives an angle of 10, and 17.4 m at range 100.
  double e = std::fmod(bearing - course, 360.0);
  if (e < 0) e += 360;
  o.Angle = e - 180;  // 0 astern, -180..180
  o.Metres = std::fabs(range * std::sin(Rad(o.Angle)));
  const double clamped = std::clamp(o.Angle, -30.0, 30.0);
  // The picture moves against the angle and stops 4 pixels from the left edge at 30 degrees: with
  // home 100, an angle of 10 gives 100 - 32 = 68. The inner max keeps the upper limit from falling
  // below 0, which clamp does not allow.
  o.PictureLeft = std::clamp(home - static_cast<int>(std::trunc(clamped * (home - 4) / 30)), 0, std::max(0, maxLeft));
  return o;
}

int DialogScalePercent(int formScale) {
  if (formScale <= 0) return 100;
  // A form scale of 80 becomes 90; the two lines meet at 100.
  return formScale < 100 ? 50 + formScale / 2 : formScale;
}

// ---- fishing camera

TFishingFrame FrameFishing(TXYZ boat, TXYZ net, bool netShown, double distance, double cameraZ) {
  TFishingFrame f;
  f.Pivot = {(boat.X + net.X) / 2, netShown ? (boat.Y + net.Y) / 2 : boat.Y, (boat.Z + net.Z) / 2};
  f.Distance = distance;
  f.CameraZ = cameraZ;
  const double s = std::hypot(net.X - boat.X, net.Z - boat.Z);
  // The margin of 2 keeps small changes in the gap from moving the camera. At distance 100 a gap
  // of 101 changes nothing, while 150 sets the distance to 150 and a camera at -100 to -150.
  if (s < 1024 && s > distance + 2) {
    f.Widened = true;
    f.Distance = s;
    f.CameraZ = std::copysign(s, cameraZ);
  }
  return f;
}

double CameraLiftAboveTerrain(double cameraHeight, double terrainHeight) {
  const double cam = std::round(cameraHeight), ground = std::round(terrainHeight);
  // The extra 1 puts the camera above the ground and not level with it: height 10 over terrain 12
  // rises by 3. Equal rounded heights give 0.
  return cam < ground ? ground - cam + 1 : 0;
}

}  // namespace net
