/*
 * Converts between degrees, Mercator metres and equal-area metres on one sphere, and maps a
 * latitude/longitude window onto pixels. The free functions share the flag g360, which decides the
 * form in which longitudes are held. TMerc reads it through NormalizeLongitude when its window is
 * set and again in LongToX, so a frame has to be set anew after the mode changes. SetWindow caches
 * the Mercator edges and SetSize the pixel size; the mappings combine the two.
 */
#include "Common/geo/Mercator.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Common/geo/DegMin.h"

namespace Mercator {
namespace {

std::atomic<bool> g360{false};
constexpr double kRad = Pi / 180.0;

}  // namespace

void SetLongitude360(bool on) { g360.store(on); }
bool Longitude360() { return g360.load(); }

double NormalizeLongitude(double lon)
{
    if (g360.load()) {
        if (lon < 0) lon += 360.0;
    } else if (lon > 180.0) {
        lon -= 360.0;
    }
    return lon;
}

void LatLongToMercator(double lon, double lat, double& x, double& y)
{
    x = (NormalizeLongitude(lon) - Lon0) * R * kRad;
    // Latitude -90 gives the logarithm of 0, minus infinity, so latitudes must stay inside the
    // poles.
    y = R * std::log(std::tan((lat / 2.0 + 45.0) * kRad));
}

void MercatorToLatLong(double y, double x, double& lat, double& lon)
{
    lat = 90.0 - 2.0 * std::atan(std::exp(-y / R)) / kRad;
    lon = x / R / kRad + Lon0;
}

void LatLongToEqualArea(double lon, double lat, double& x, double& y)
{
    const double l = lon >= 0 ? lon : lon + 360.0;
    x = R * (l - Lon0) * kRad;
    y = R * std::sin(lat * kRad);
}

void EqualAreaToLatLong(double y, double x, double& lat, double& lon)
{
    lat = std::asin(y / R) / kRad;
    lon = x / R / kRad + Lon0;
}

void MercatorToEqualAreaY(double mercY, double x, double& outX, double& equalAreaY)
{
    outX = x;
    // The inverse Mercator gives the latitude in radians, and R * sin of it is the equal-area
    // height. x is the same in both planes.
    const double phi = Pi / 2.0 - 2.0 * std::atan(std::exp(-mercY / R));
    equalAreaY = R * std::sin(phi);
}

void EqualAreaToMercator(double equalAreaY, double x, double& outX, double& mercY)
{
    // Equal-area x runs from 0 to 2 pi R, so outside 360 mode the western half moves back below
    // zero: 30,000,000 becomes -10,000,000.
    outX = (!g360.load() && x >= HalfCircumference) ? x - 2.0 * HalfCircumference : x;
    mercY = R * std::log(std::tan(std::asin(equalAreaY / R) / 2.0 + Pi / 4.0));
}

std::string FormatDegMin(bool isLatitude, double value)
{
    const geo_detail::DegMin d = geo_detail::SplitDegMin(isLatitude, value, 4);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%lld %1.4f %s", d.degrees, d.minutes, d.letter);
    return buf;
}

std::string FormatNmeaDegMin(bool isLatitude, double value)
{
    const geo_detail::DegMin d = geo_detail::SplitDegMin(isLatitude, value, 3);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%03lld%06.3f,%s", d.degrees, d.minutes, d.letter);
    return buf;
}

}  // namespace Mercator

namespace {

// Pixel positions go to drawing code as ints: keep them finite and in range.
int pixel(double v)
{
    const float f = static_cast<float>(v);
    if (std::isnan(f)) return 0;
    // The limits are tested before the cast, because converting a float that does not fit an int
    // is undefined.
    constexpr float kLimit = 1.0e9f;
    if (f > kLimit) return static_cast<int>(kLimit);
    if (f < -kLimit) return -static_cast<int>(kLimit);
    return static_cast<int>(std::trunc(f));
}

}  // namespace

TMerc::TMerc(double west, double east, double south, double north, int width, int height)
    : west0_(west), east0_(east), south0_(south), north0_(north)
{
    SetSize(width, height);
    SetWindow(north, south, east, west);
}

void TMerc::SetWindow(double north, double south, double east, double west)
{
    using namespace Mercator;
    west_ = NormalizeLongitude(west);
    east_ = NormalizeLongitude(east);
    north_ = north;
    south_ = south;
    span_ = east_ - west_;
    mercNorth_ = MercY(north_);
    mercSouth_ = MercY(south_);
    mercSpan_ = mercNorth_ - mercSouth_;
    metreWest_ = R * Pi / 180.0 * (west_ - Lon0);
    metreWidth_ = R * Pi / 180.0 * (east_ - Lon0) - metreWest_;
}

void TMerc::SetSize(int width, int height)
{
    width_ = width;
    height_ = height;
}

void TMerc::GetWindow(double& west, double& east, double& north, double& south) const
{
    west = west_;
    east = east_;
    north = north_;
    south = south_;
}

// The creation longitudes were kept as given, so SetWindow normalises them again under the mode in
// force now.
void TMerc::Reset() { SetWindow(north0_, south0_, east0_, west0_); }

double TMerc::MercY(double lat)
{
    // On a unit sphere, without R; the pixel mappings need only ratios, and PixelToMetres
    // multiplies by R itself.
    return std::log(std::tan((45.0 + lat / 2.0) * Mercator::Pi / 180.0));
}

int TMerc::LatToY(double lat) const { return pixel((mercNorth_ - MercY(lat)) * height_ / mercSpan_); }

int TMerc::LongToX(double lon) const
{
    return pixel((Mercator::NormalizeLongitude(lon) - west_) * width_ / (east_ - west_));
}

double TMerc::YToLat(double row) const
{
    const double m = mercNorth_ - row * mercSpan_ / height_;
    return 90.0 - 2.0 * std::atan(std::exp(-m)) * 180.0 / Mercator::Pi;
}

double TMerc::XToLong(double column) const { return column * (east_ - west_) / width_ + west_; }

void TMerc::PixelToMetres(double column, double row, double& x, double& y) const
{
    x = column * metreWidth_ / width_ + metreWest_;
    y = (mercNorth_ - row * mercSpan_ / height_) * Mercator::R;
}
