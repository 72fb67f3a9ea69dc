#pragma once
// Globe units, the three projections of the globe view, pixel <-> globe-unit conversion and the
// coordinate formatter. Plain maths: no window, no GL, so tests drive it without a display.
#include <cstdint>
#include <string>

namespace globe {

// 1 degree = 5,400,000 units; 1 minute of arc (one nautical mile) = 90,000 units.
inline constexpr int64_t kUnitsPerDegree = 5400000;
inline constexpr int64_t kUnitsPerMinute = 90000;
inline constexpr double kUnitsPerNauticalMile = 90000.0;
inline constexpr double kUnitsPerMetre = 90000.0 / 1852.0;
// A pixel off the globe converts to this value for both coordinates.
inline constexpr int kOffGlobe = 972000000;
// Radius of the globe in units: one degree of arc is kUnitsPerDegree long.
inline constexpr double kGlobeRadius = 5400000.0 * 180.0 / 3.14159265358979323846;

inline int DegToUnits(double deg) { return static_cast<int>(deg * kUnitsPerDegree + (deg < 0 ? -0.5 : 0.5)); }
inline double UnitsToDeg(int64_t u) { return double(u) / kUnitsPerDegree; }

struct TPointLL {
  int x = 0;  // longitude, units, east positive
  int y = 0;  // latitude, units, north positive
  double h = 0;
  bool operator==(const TPointLL& o) const { return x == o.x && y == o.y; }
};
inline TPointLL PointLLFromDeg(double lonDeg, double latDeg, double h = 0) {
  return {DegToUnits(lonDeg), DegToUnits(latDeg), h};
}

enum class TProjectionKind { Spherical, Mercator, Cartesian };
// "TSphericalPrj", "TMercatorPrj", "TCartesianPrj"; an unknown name is false and leaves `kind`.
bool ProjectionFromName(const std::string& name, TProjectionKind& kind);
const char* ProjectionName(TProjectionKind kind);

// One view of the globe: projection, centre (the X rotation is the centre latitude and the Y
// rotation the centre longitude, degrees), altitude and the size of the view in pixels.
// Altitude is in globe units: half the shorter side of the view shows that many units. 0 asks
// for the whole globe; reading gives the effective value.
class TGlobeView {
 public:
  TProjectionKind Projection() const { return kind_; }
  void SetProjection(TProjectionKind k) { kind_ = k; }
  void SetSize(int width, int height);
  int Width() const { return w_; }
  int Height() const { return h_; }

  double XRotation() const { return lat0_; }
  double YRotation() const { return lon0_; }
  void SetXRotation(double deg);  // held within -90..90
  void SetYRotation(double deg);  // wrapped into -180..180
  double CentreLatitude() const { return lat0_; }
  double CentreLongitude() const { return lon0_; }
  void SetCentre(double latDeg, double lonDeg) {
    SetXRotation(latDeg);
    SetYRotation(lonDeg);
  }
  void CentreOn(const TPointLL& p) { SetCentre(UnitsToDeg(p.y), UnitsToDeg(p.x)); }

  double Altitude() const;  // effective value
  void SetAltitude(double units) { altitude_ = units > 0 ? units : 0; }
  double WholeGlobeAltitude() const;
  // Pixels per globe unit.
  double ScaleFactor() const;
  void ResetScaleFactor() { altitude_ = 0; }

  // A pixel (from the top-left) to globe units; both kOffGlobe when the pixel is off the globe.
  TPointLL PixelToUnits(double px, double py) const;
  // Globe units to a pixel; false when the point lies on the far side of the globe or outside
  // the projection's range. (px, py) are set either way (a far-side point lands on the rim).
  bool UnitsToPixel(const TPointLL& p, double& px, double& py) const;
  bool DegToPixel(double lonDeg, double latDeg, double& px, double& py) const;

  // Model coordinates of the projection before the view's turn and scale: unit-sphere (x, y, z)
  // for the sphere; (x, y, 0) in radians of arc for the flat maps (Mercator y is the stretched
  // latitude). The renderer feeds these to GL with the matching matrix.
  static void Model(TProjectionKind k, double lonDeg, double latDeg, double out[3]);
  // False when no part of the longitude/latitude box (degrees) can show in the view; true when
  // it may (a cheap test, erring towards true).
  bool BoxMayShow(double minLon, double minLat, double maxLon, double maxLat) const;
  // Flat maps: the model coordinates of the centre.
  void FlatCentre(double& mx, double& my) const;

 private:
  TProjectionKind kind_ = TProjectionKind::Spherical;
  int w_ = 1, h_ = 1;
  double lat0_ = 0, lon0_ = 0;
  double altitude_ = 0;
};

// Formats a coordinate in globe units. Codes (letters in either case): %D whole degrees (two
// digits at least), %M whole minutes (two digits), %I hundredths of a minute (two digits), %N "N"
// or "S", %E "E" or "W"; other characters are copied. South and west show the letter, no sign.
// Hundredths are rounded; minutes that round to 60 carry into the degrees.
std::string FormatCoordinate(int64_t units, const std::string& format);

// Whole degrees (signed), minutes to two decimals and hemisphere of one centre coordinate,
// minutes taken to thousandths first. Minutes that round to 60.00 carry into the degrees.
struct TDegMin {
  int degrees = 0;
  double minutes = 0;
  bool positive = true;  // north or east
};
TDegMin UnitsToDegMin(int64_t units);

}  // namespace globe
