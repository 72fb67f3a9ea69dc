/*
 * Converts between metres, grid cells, scene units and compass angles, and formats the results as
 * readout text. No state is kept here; the key and mouse zoom steps change the TLens they are
 * given. CursorText is put together from RangeText and BearingText, and ConvertDepthUnit goes
 * through metres with the two helpers below. Conversions that divide by a scale or cell size
 * return 0 when it is 0.
 */
#include "plotter/frame/FrameMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace frame {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Single-precision factors, as the unit conversions of the depth texts use.
float toMetres(float v, int unit) {
  // Unit 1 is the fathom of 1.8288 m and unit 2 the foot of 0.3048 m; any other number passes
  // through as metres.
  switch (unit) {
    case 1: return v * 1.8288f;
    case 2: return v * 0.3048f;
    default: return v;
  }
}
float fromMetres(float m, int unit) {
  switch (unit) {
    case 1: return m * 0.546807f;
    case 2: return m * 3.2808f;
    default: return m;
  }
}

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
}  // namespace

// With depthScale 10 and scaleZ 2, 12.8 m gives 10 x 12.8 / 128 x 2 = 2 scene units; SceneZToDepth
// undoes this.
double DepthToSceneZ(double metres, int depthScale, double scaleZ) { return depthScale * metres / 128.0 * scaleZ; }

double SceneZToDepth(double z, int depthScale, double scaleZ) {
  if (scaleZ == 0 || depthScale == 0) return 0;
  return z / scaleZ * 128.0 / depthScale;
}

double MetresToCells(double metres, int cellSize) { return cellSize > 0 ? metres / cellSize : 0; }
double CellsToMetres(double cells, int cellSize) { return cells * cellSize; }

double HeadingVectorMetres(double sog, int minutes) {
  // Tested before the negative case, so a stopped boat gets 200 whatever the minutes are. 10 knots
  // for 1 minute gives about 1296 m.
  if (sog == 0) return 200;
  if (sog < 0 || minutes < 0) return 0;
  return 0.51444444 * sog * 60 * minutes * 4.2;
}

float SkyZoomFactor(bool skyActive, float distanceToTarget) {
  if (!skyActive) return 1;
  return std::max(1.f, distanceToTarget / 76.1558f);
}

void CubeHeadingDirection(float heading, float& x, float& z) {
  // Heading 0 gives (0, 1) and heading 90 gives (-1, 0), as east is -x in the scene.
  const double a = (90.0 - heading) * kPi / 180.0;
  x = float(-std::cos(a));
  z = float(std::sin(a));
}

double VectorAzimuth(double x, double y) {
  // (1, 0) gives 0, (0, 1) gives 90, and (0, -1) gives -90, which wraps to 270.
  double a = std::atan2(-x, y) * 180.0 / kPi + 90.0;
  if (a < 0) a += 360;
  return a;
}

double CompassHeading(double x, double, double z) {
  double a = std::atan2(-x, z) * 180.0 / kPi + 90.0;
  if (a < 0) a += 360;
  return a;
}

double CompassTilt(double, double y, double z) {
  // The result is folded into 0 to 180: y = -1, z = 1 gives -135 - 90, so 225, then -135, and 135
  // in the end.
  double t = std::fabs(std::atan2(-z, y) * 180.0 / kPi - 90.0);
  if (t > 180) t -= 360;
  return std::fabs(t);
}

std::string HeadingText(double heading) {
  // Compass degrees 0.0 .. 359.9: no "-0.0" from a heading a hair west of north, no "360.0".
  double h = std::fmod(std::nearbyint(heading * 10) / 10, 360.0);
  if (h < 0) h += 360;
  if (h >= 359.95) h = 0;
  // A heading of -0.04 rounds to -0.0, which passes both tests above; adding 0.0 drops its sign.
  return fmt("%.1f", h + 0.0) + "\u00B0T";
}

double ScreenBearing(double dx, double dz) {
  // Scene x grows west (grid east is -x) and z north.
  double b = std::atan2(-dx, dz) * 180.0 / kPi;
  if (b < 0) b += 360;
  // A tiny negative angle plus 360 can round to exactly 360.
  if (b >= 360) b -= 360;
  return b;
}

std::string BearingText(double bearing) {
  int b = int(std::nearbyint(bearing));
  b %= 360;
  if (b < 0) b += 360;
  char s[8];
  std::snprintf(s, sizeof s, "%03d", b);
  return s;
}

std::string RangeText(double metres, bool metric) {
  if (metric) return metres > 1000 ? fmt("%.2f", metres / 1000.0) + "km" : fmt("%.2f", metres) + "m";
  return metres >= 200 ? fmt("%.2f", metres / 1852.0) + "nm" : fmt("%.2f", metres) + "m";
}

std::string CursorText(double rangeMetres, bool metric, double bearing, double depthInUnit, const std::string& unit) {
  char d[32];
  std::snprintf(d, sizeof d, "%03.0f", std::nearbyint(depthInUnit) + 0.0);  // + 0.0: no "-00"
  return "Cursor: Rng " + RangeText(rangeMetres, metric) + " Brg " + BearingText(bearing) + " Depth " + d + " " + unit;
}

void KeyZoomIn(TLens& l) {
  if (l.SceneScale == 1 && l.FocalLength < 50)
    l.FocalLength += 2;
  else
    l.SceneScale += 1;
}

void KeyZoomOut(TLens& l) {
  if (l.SceneScale != 1)
    l.SceneScale -= 1;
  else if (l.FocalLength > 22)
    l.FocalLength -= 2;
}

void MouseZoom(TLens& l, float factor) {
  // The clamps stop a step where focal length hands over to scale: 40 x 1.5 gives 50, not 60, and
  // the next step in changes the scale.
  if (factor > 1) {
    if (l.SceneScale == 1 && l.FocalLength < 50)
      l.FocalLength = std::min(50.f, l.FocalLength * factor);
    else
      l.SceneScale *= factor;
  } else {
    if (l.SceneScale > 1)
      l.SceneScale = std::max(1.f, l.SceneScale * factor);
    else if (l.FocalLength > 22)
      l.FocalLength = std::max(22.f, l.FocalLength * factor);
  }
}

float SkyMouseZoom(float distance, float factor) {
  if ((factor > 1 && distance < 256) || (factor < 1 && distance > 3)) return distance * factor;
  return distance;
}

int ConvertDepthUnit(double value, int oldUnit, int newUnit) {
  // 10 in unit 1 is 18.288 m, which is 59.999 in unit 2 and rounds to 60.
  const float m = toMetres(float(value), oldUnit);
  return int(std::nearbyint(fromMetres(m, newUnit)));
}

TPanelSize InfoPanelSize(int size, int windowWidth) {
  TPanelSize p;
  if (size <= 0) {
    p.Visible = false;
    return p;
  }
  // Sizes above 1 keep the defaults of TPanelSize. A width of exactly 1270 takes the smaller set.
  if (size == 1) {
    if (windowWidth > 1270)
      p.TitleWidth = 155, p.TitleFont = 8, p.TextFont = 10;
    else
      p.TitleWidth = 148, p.TitleFont = 6, p.TextFont = 8;
  }
  return p;
}

}  // namespace frame
