#pragma once
// Positions on the suite's one sphere: Mercator metres (the plane of the terrain and the 2D
// chart), cylindrical equal-area metres (the plane of the Peano cells) and back, and TMerc, a
// frame mapping a latitude/longitude window onto a pixel rectangle. Degrees in and out.
#include <string>

namespace Mercator {

// pi R = 20,000,000 m.
inline constexpr double R = 6366197.724;
inline constexpr double Lon0 = 0.0;
inline constexpr double Pi = 3.14159265358979323846;
inline constexpr double HalfCircumference = Pi * R;

// 360 mode (program-wide, off at start): longitudes held in 0..360 while the loaded area
// crosses the date line.
void SetLongitude360(bool on);
bool Longitude360();

// One step only: in 360 mode a negative value gains 360, otherwise one above 180 loses 360.
double NormalizeLongitude(double lon);

void LatLongToMercator(double lon, double lat, double& x, double& y);
void MercatorToLatLong(double y, double x, double& lat, double& lon);
// x always from the 0..360 form of the longitude, whatever the mode.
void LatLongToEqualArea(double lon, double lat, double& x, double& y);
void EqualAreaToLatLong(double y, double x, double& lat, double& lon);
void MercatorToEqualAreaY(double mercY, double x, double& outX, double& equalAreaY);
void EqualAreaToMercator(double equalAreaY, double x, double& outX, double& mercY);

// "%d %1.4f %s": whole degrees, minutes, hemisphere letter.
std::string FormatDegMin(bool isLatitude, double value);
// Degrees "000", minutes "00.000", ",", hemisphere letter.
std::string FormatNmeaDegMin(bool isLatitude, double value);

}  // namespace Mercator

class TMerc {
public:
    TMerc(double west, double east, double south, double north, int width, int height);

    void SetWindow(double north, double south, double east, double west);
    void SetSize(int width, int height);
    void GetWindow(double& west, double& east, double& north, double& south) const;
    // Back to the window given at creation.
    void Reset();

    static double MercY(double lat);
    // Pixel row (0 at the north edge) and column, truncated toward zero in single precision.
    int LatToY(double lat) const;
    int LongToX(double lon) const;
    double YToLat(double row) const;
    double XToLong(double column) const;
    void PixelToMetres(double column, double row, double& x, double& y) const;

    int Width() const { return width_; }
    int Height() const { return height_; }
    double LongitudeSpan() const { return span_; }
    double MetreWest() const { return metreWest_; }
    double MetreWidth() const { return metreWidth_; }

private:
    double west_ = 0, east_ = 0, north_ = 0, south_ = 0;
    double west0_, east0_, south0_, north0_;
    int width_ = 0, height_ = 0;
    double span_ = 0, mercNorth_ = 0, mercSouth_ = 0, mercSpan_ = 0, metreWest_ = 0, metreWidth_ = 0;
};
