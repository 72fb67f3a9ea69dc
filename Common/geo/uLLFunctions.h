#pragma once
// Position texts, distances, the integer millionths of a degree that the marks and lines tables
// store, and the destination point from a start, a bearing and a distance.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace uLLFunctions {

class GeoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

double DegMinToDegrees(double minutes, double degrees);
// Whole degrees as text; up to 8 characters after the decimal point of minutes / 60.
void DegMinToDecimalTexts(std::string& degreeText, std::string& fractionText, double minutes, int degrees);

// "S 41 30.0000"; "N/A" out of range (a latitude within -90..90, a longitude -180..180, both open).
std::string LatLongText(bool isLatitude, double value);
// "41º 30.000'S" (degree sign U+00BA); "Bad Pos" out of range.
std::string LatLongDisplayText(bool isLatitude, double value);

// The degree and minute edit fields of a value, first rounded to 6 decimals.
void DegMinStrings(std::string& degreeText, std::string& minuteText, bool keepSign, double value);
void DegMinValues(int& degrees, double& minutes, bool keepSign, double value);

// Metres on the WGS-84 ellipsoid (haversine with the radius of curvature at the mean latitude).
double Distance(double lat1, double lon1, double lat2, double lon2);
// "0.11 nm" from 200 m on, "199.9 m" below.
std::string DistanceText(double metres);
std::string DistanceBetweenText(bool metric, double lat1, double lon1, double lat2, double lon2);

// Millionths of a degree as stored: longitude in 0..360, each value formed in single precision
// and rounded half to even. A value that is not finite or does not fit raises GeoError.
void LatLongToMicroDegrees(double lon, double lat, std::int32_t& latMicro, std::int32_t& lonMicro);
std::int32_t DegreesToMicro360(bool to360, double degrees);
std::int32_t DegreesToMicro(double degrees);
double MicroToDegrees(std::int32_t micro, bool backTo180);
std::string MicroToLatLongText(std::int32_t micro, bool isLongitude);

// The first dropped digit decides: 5 and above away from zero.
double RoundToDecimals(int n, double value);

// End point on WGS-84, rounded to 6 decimals; the direct solution's code (0 and 25 are success;
// any other leaves lat and lon untouched).
int DestinationPoint(int bearing, double& lat, double& lon, double startLat, double startLon, double metres);

}  // namespace uLLFunctions
