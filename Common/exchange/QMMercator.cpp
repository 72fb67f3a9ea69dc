/*
 * Converts between longitude/latitude and spherical Mercator, scaled by kRadius in the free
 * functions and unscaled in TMerc, which maps picture columns and rows back to positions.
 */
#include "Common/exchange/QMMercator.h"

#include <cmath>

namespace qmmercator {

namespace {
constexpr double kDeg = M_PI / 180.0;
}

void LatLongToMercator(double lon, double lat, double& x, double& y) {
  x = kRadius * lon * kDeg;
  y = kRadius * std::log(std::tan((45.0 + lat / 2.0) * kDeg));
}

void MercatorToLatLong(double y, double x, double& lat, double& lon) {
  lat = 90.0 - 2.0 * std::atan(std::exp(-y / kRadius)) / kDeg;
  lon = x / kRadius / kDeg;
}

TMerc::TMerc(double west, double east, double south, double north, int width, int height) {
  SetSize(width, height);
  SetWindow(west, east, south, north);
}

void TMerc::SetWindow(double west, double east, double south, double north) {
  west_ = west;
  east_ = east;
  south_ = south;
  north_ = north;
  span_ = east - west;
  yNorth_ = MercY(north);
  ySouth_ = MercY(south);
  yRange_ = yNorth_ - ySouth_;
}

void TMerc::SetSize(int width, int height) {
  width_ = width == 0 ? 1 : width;
  height_ = height == 0 ? 1 : height;
}

// Latitudes must stay inside the poles: at -90 the tangent is 0 and the logarithm minus infinity.
double TMerc::MercY(double lat) { return std::log(std::tan((lat / 2.0 + 45.0) * kDeg)); }

double TMerc::YToLat(double row) const {
  // Rows are evenly spaced in Mercator y, not in latitude. Row 0 gives the north edge and row
  // height_ the south edge.
  const double y = yNorth_ - row * yRange_ / height_;
  return 90.0 - 2.0 * std::atan(std::exp(-y)) / kDeg;
}

double TMerc::XToLong(double column) const { return column * span_ / width_ + west_; }

}  // namespace qmmercator
