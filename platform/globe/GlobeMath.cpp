/*
 * Turns longitude and latitude into view pixels and back for a sphere and two flat maps, and
 * writes coordinates as degrees and minutes. Drawing and hit-testing share one scale: ScaleFactor
 * times kGlobeRadius gives pixels per radian, so DegToPixel and PixelToUnits undo each other.
 * Model gives the unturned position, and the view's centre and scale are then applied to it.
 * Setters keep the size at least one pixel and the centre in range, so the conversions need not
 * check them again.
 */
#include "platform/globe/GlobeMath.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace globe {
namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
// Mercator stops short of the poles, where its stretch grows without bound.
constexpr double kMercatorLimit = 85.0;

double mercatorY(double latDeg) {
  const double l = std::clamp(latDeg, -kMercatorLimit, kMercatorLimit) * kRad;
  return std::log(std::tan(kPi / 4 + l / 2));
}
// Brings an angle into -180 up to but not including 180: 190 becomes -170, -190 becomes 170 and
// 180 becomes -180. The second step is needed because fmod keeps the sign of its input.
double wrap180(double d) {
  if (!std::isfinite(d)) return 0;
  d = std::fmod(d + 180.0, 360.0);
  if (d < 0) d += 360.0;
  return d - 180.0;
}
}  // namespace

bool ProjectionFromName(const std::string& name, TProjectionKind& kind) {
  std::string n;
  for (char c : name) n += char(std::tolower(static_cast<unsigned char>(c)));
  if (n == "tsphericalprj") kind = TProjectionKind::Spherical;
  else if (n == "tmercatorprj") kind = TProjectionKind::Mercator;
  else if (n == "tcartesianprj") kind = TProjectionKind::Cartesian;
  else return false;
  return true;
}

const char* ProjectionName(TProjectionKind kind) {
  switch (kind) {
    case TProjectionKind::Mercator: return "TMercatorPrj";
    case TProjectionKind::Cartesian: return "TCartesianPrj";
    default: return "TSphericalPrj";
  }
}

// At least one pixel each way, so the scale is never zero when conversions divide by it.
void TGlobeView::SetSize(int width, int height) {
  w_ = std::max(width, 1);
  h_ = std::max(height, 1);
}

void TGlobeView::SetXRotation(double deg) { lat0_ = std::isfinite(deg) ? std::clamp(deg, -90.0, 90.0) : 0.0; }
void TGlobeView::SetYRotation(double deg) { lon0_ = wrap180(deg); }

// On the sphere, 5% beyond the radius leaves a small gap between rim and view edge. Flat maps take
// the smaller of the scales fitting width and height, then turn it into an altitude. A Cartesian
// 800 by 400 view fits both ways and gives 90 degrees of arc. This must not call ScaleFactor,
// which comes back here when the altitude is 0.
double TGlobeView::WholeGlobeAltitude() const {
  const double half = std::min(w_, h_) / 2.0;
  if (kind_ == TProjectionKind::Spherical) return kGlobeRadius * 1.05;
  const double yMax = kind_ == TProjectionKind::Mercator ? mercatorY(kMercatorLimit) : kPi / 2;
  const double scale = std::min((w_ / 2.0) / (kPi * kGlobeRadius), (h_ / 2.0) / (yMax * kGlobeRadius));
  return half / scale;
}

double TGlobeView::Altitude() const { return altitude_ > 0 ? altitude_ : WholeGlobeAltitude(); }

double TGlobeView::ScaleFactor() const { return (std::min(w_, h_) / 2.0) / Altitude(); }

void TGlobeView::Model(TProjectionKind k, double lonDeg, double latDeg, double out[3]) {
  if (k == TProjectionKind::Spherical) {
    const double la = latDeg * kRad, lo = lonDeg * kRad;
    out[0] = std::cos(la) * std::sin(lo);
    out[1] = std::sin(la);
    out[2] = std::cos(la) * std::cos(lo);
    return;
  }
  out[0] = lonDeg * kRad;
  out[1] = k == TProjectionKind::Mercator ? mercatorY(latDeg) : latDeg * kRad;
  out[2] = 0;
}

void TGlobeView::FlatCentre(double& mx, double& my) const {
  mx = lon0_ * kRad;
  my = kind_ == TProjectionKind::Mercator ? mercatorY(lat0_) : lat0_ * kRad;
}

bool TGlobeView::DegToPixel(double lonDeg, double latDeg, double& px, double& py) const {
  const double s = ScaleFactor() * kGlobeRadius;  // pixels per radian of arc
  const double cx = w_ / 2.0, cy = h_ / 2.0;
  if (kind_ == TProjectionKind::Spherical) {
    double m[3];
    // Taking the centre longitude off first turns the globe about its polar axis; the tilt by the
    // centre latitude follows. Afterwards z points towards the viewer, so its sign tells near side
    // from far.
    Model(kind_, lonDeg - lon0_, latDeg, m);
    const double c = std::cos(lat0_ * kRad), sn = std::sin(lat0_ * kRad);
    double y = m[1] * c - m[2] * sn;
    const double z = m[1] * sn + m[2] * c;
    double x = m[0];
    bool front = z >= 0;
    if (!front) {
      // A far-side point is pulled onto the rim, so outlines crossing it close there.
      const double r = std::hypot(x, y);
      // The point exactly opposite the centre has no direction to the rim, so it stays at the
      // middle rather than dividing by zero.
      if (r > 1e-12) {
        x /= r;
        y /= r;
      }
    }
    px = cx + s * x;
    py = cy - s * y;
    return front;
  }
  double mx, my;
  FlatCentre(mx, my);
  double m[3];
  Model(kind_, lonDeg, latDeg, m);
  double dx = m[0] - mx;
  // The map repeats round the world; the copy nearest the centre is the one shown.
  if (dx > kPi) dx -= 2 * kPi;
  // With the centre at 170 and a point at -170, dx is -340 degrees and becomes 20, just right of
  // the centre.
  if (dx < -kPi) dx += 2 * kPi;
  px = cx + s * dx;
  py = cy - s * (m[1] - my);
  return kind_ != TProjectionKind::Mercator || std::abs(latDeg) <= kMercatorLimit;
}

bool TGlobeView::UnitsToPixel(const TPointLL& p, double& px, double& py) const {
  return DegToPixel(UnitsToDeg(p.x), UnitsToDeg(p.y), px, py);
}

namespace {
double arcBetween(double lon1, double lat1, double lon2, double lat2) {
  const double a = std::sin(lat1 * kRad) * std::sin(lat2 * kRad) +
                   std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::cos((lon2 - lon1) * kRad);
  // Rounding can push the cosine slightly past 1 for equal or opposite points, and acos would then
  // give NaN.
  return std::acos(std::clamp(a, -1.0, 1.0));
}
}  // namespace

bool TGlobeView::BoxMayShow(double minLon, double minLat, double maxLon, double maxLat) const {
  // Written as a negation so that a NaN width also counts as may show.
  if (!(maxLon - minLon < 180)) return true;
  const double s = ScaleFactor() * kGlobeRadius;  // pixels per radian
  const double margin = 4.0 / s;                  // a few pixels for line widths
  if (kind_ == TProjectionKind::Spherical) {
    // Half the view's diagonal in globe radii. At 1 or more a whole hemisphere can be seen; below
    // that, asin turns it into the arc from the centre to the view's corner.
    const double d = std::hypot(w_, h_) / 2.0 / s;
    const double view = d >= 1 ? kPi / 2 : std::asin(d);
    const double cLon = (minLon + maxLon) / 2, cLat = (minLat + maxLat) / 2;
    // The box is treated as a circle round its middle, reaching the farthest of its corners and
    // edge midpoints. It may show when the two centres are no farther apart than both radii and
    // the margin.
    double box = 0;
    for (double lo : {minLon, cLon, maxLon})
      for (double la : {minLat, cLat, maxLat}) box = std::max(box, arcBetween(cLon, cLat, lo, la));
    return arcBetween(lon0_, lat0_, cLon, cLat) <= view + box + margin;
  }
  double mx, my;
  FlatCentre(mx, my);
  const double hw = w_ / 2.0 / s + margin, hh = h_ / 2.0 / s + margin;
  double lo[3], hi[3];
  Model(kind_, minLon, minLat, lo);
  Model(kind_, maxLon, maxLat, hi);
  if (hi[1] < my - hh || lo[1] > my + hh) return false;
  // Tries the box and its copies one turn either way. With the centre at 179, a box from -180 to
  // -170 is found as 180 to 190.
  for (int k = -1; k <= 1; ++k)
    if (hi[0] + 2 * kPi * k >= mx - hw && lo[0] + 2 * kPi * k <= mx + hw) return true;
  return false;
}

TPointLL TGlobeView::PixelToUnits(double px, double py) const {
  const TPointLL off{kOffGlobe, kOffGlobe, 0};
  if (!std::isfinite(px) || !std::isfinite(py)) return off;
  const double s = ScaleFactor() * kGlobeRadius;
  const double X = (px - w_ / 2.0) / s, Y = (h_ / 2.0 - py) / s;
  double lat, lon;
  if (kind_ == TProjectionKind::Spherical) {
    const double r2 = X * X + Y * Y;
    if (r2 > 1.0) return off;
    // The positive root picks the near side of the sphere; the next lines undo the tilt made in
    // DegToPixel.
    const double zp = std::sqrt(1.0 - r2);
    const double c = std::cos(lat0_ * kRad), sn = std::sin(lat0_ * kRad);
    const double y = Y * c + zp * sn;
    const double z = -Y * sn + zp * c;
    lat = std::asin(std::clamp(y, -1.0, 1.0)) / kRad;
    lon = lon0_ + std::atan2(X, z) / kRad;
  } else {
    double mx, my;
    FlatCentre(mx, my);
    // Only the vertical position can be off a flat map; sideways the map repeats, and wrap180
    // folds the longitude back.
    const double gx = mx + X, gy = my + Y;
    if (kind_ == TProjectionKind::Mercator) {
      if (std::abs(gy) > mercatorY(kMercatorLimit)) return off;
      lat = (2 * std::atan(std::exp(gy)) - kPi / 2) / kRad;
    } else {
      if (std::abs(gy) > kPi / 2) return off;
      lat = gy / kRad;
    }
    lon = gx / kRad;
  }
  lon = wrap180(lon);
  return {DegToUnits(lon), DegToUnits(lat), 0};
}

std::string FormatCoordinate(int64_t units, const std::string& format) {
  const int64_t a = units < 0 ? -units : units;
  // Hundredths of a minute, rounded: 900 units each.
  const int64_t th = (a + 450) / 900;
  const int64_t deg = th / 6000, minutes = (th % 6000) / 100, hund = th % 100;
  std::string out;
  char buf[32];
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char code = char(std::toupper(static_cast<unsigned char>(format[i + 1])));
      bool known = true;
      switch (code) {
        case 'D': std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(deg)); break;
        case 'M': std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(minutes)); break;
        case 'I': std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(hund)); break;
        // The letter follows the sign of the unrounded value, so a tiny southern latitude shown as
        // zero still reads S. Zero itself reads N or E.
        case 'N': std::snprintf(buf, sizeof buf, "%s", units < 0 ? "S" : "N"); break;
        case 'E': std::snprintf(buf, sizeof buf, "%s", units < 0 ? "W" : "E"); break;
        default: known = false;
      }
      if (known) {
        out += buf;
        ++i;
        continue;
      }
    }
    // An unknown code loses nothing: the percent sign is copied here and its letter on the next
    // pass. A percent sign at the end is copied too.
    out += format[i];
  }
  return out;
}

TDegMin UnitsToDegMin(int64_t units) {
  const int64_t a = units < 0 ? -units : units;
  int64_t deg = a / kUnitsPerDegree;
  const int64_t rem = a % kUnitsPerDegree;
  // A thousandth of a minute is 90 units, and the remainder below that is dropped before rounding
  // to hundredths. For 5,399,600 units this gives 59995, which rounds to 6000 and carries to 1
  // degree 0.00.
  const int64_t thousandths = (rem / kUnitsPerMinute) * 1000 + (rem % kUnitsPerMinute) / 90;
  int64_t hundredths = (thousandths + 5) / 10;
  if (hundredths >= 6000) {
    ++deg;
    hundredths -= 6000;
  }
  TDegMin r;
  r.degrees = static_cast<int>(units < 0 ? -deg : deg);
  r.minutes = hundredths / 100.0;
  // Needed beside the signed degrees: half a degree south has degrees 0, which cannot hold a sign.
  r.positive = units >= 0;
  return r;
}

}  // namespace globe
