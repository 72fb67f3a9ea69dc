/*
 * Formats positions and distances, converts degrees to and from stored integer millionths, and
 * finds distances and destination points. The position texts first pass inRange, then leave the
 * split and the minute carry to SplitDegMin at the precision they print. Conversions to millionths
 * go through toMicro, which throws GeoError for a value that does not fit. DestinationPoint uses
 * the direct solution in Mapstuff, while Distance has its own formula and constants, so the two
 * need not agree to the last digit.
 */
#include "Common/geo/uLLFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Common/geo/DegMin.h"
#include "Common/geo/Mapstuff.h"

namespace uLLFunctions {
namespace {

constexpr double kA = 6378137.0;
constexpr double kE2 = 0.006739496742337;
constexpr double kDeg = 0.017453;  // the distance routine's own shortened factor

std::string format(const char* fmt, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// A number with "," between thousands and "." before the decimals ("#,###,##0.00").
std::string grouped(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    const std::string s = buf;
    // Infinity and NaN print as letters, which must not be broken up by commas.
    if (!std::isfinite(v)) return s;
    const std::size_t start = s[0] == '-' ? 1 : 0;
    std::size_t end = s.find('.');
    if (end == std::string::npos) end = s.size();
    std::string out = s.substr(0, start);
    for (std::size_t i = start; i < end; ++i) {
        // A comma goes in where the digits left before the point are a multiple of 3: "1234567.50"
        // has end = 7, so at i = 1 and i = 4, giving "1,234,567.50". The test on start keeps
        // "-123" from becoming "-,123".
        if (i > start && (end - i) % 3 == 0) out += ',';
        out += s[i];
    }
    return out + s.substr(end);
}

bool inRange(bool isLatitude, double& value)
{
    // Changes the caller's value, so the text is made from the reduced longitude. Exactly 180 is
    // not reduced and then fails the open range; NaN fails both comparisons.
    if (!isLatitude && value > 180.0) value -= 360.0;
    return isLatitude ? (value > -90.0 && value < 90.0) : (value > -180.0 && value < 180.0);
}

std::int32_t toMicro(double degrees)
{
    // A float carries 24 bits, so between 134 and 268 million its steps are 16 wide: 174.12345
    // degrees is stored as 174123456.
    const float f = static_cast<float>(degrees * 1000000.0);
    // 2147483520 is the largest float below 2^31; anything above it would overflow the cast.
    if (!std::isfinite(f) || std::fabs(f) > 2147483520.0f)
        throw GeoError("Position " + format("%g", degrees) + " cannot be stored in millionths of a degree");
    return static_cast<std::int32_t>(std::nearbyint(f));
}

}  // namespace

double DegMinToDegrees(double minutes, double degrees)
{
    // A minus on either part makes the whole position negative, so a value with 0 degrees can
    // carry its sign in the minutes: degrees 0 and minutes -30 give -0.5.
    if (degrees >= 0 && minutes >= 0) return degrees + minutes / 60.0;
    const double m = degrees >= 0 ? std::fabs(minutes) : minutes;
    return -(std::fabs(degrees) + m / 60.0);
}

void DegMinToDecimalTexts(std::string& degreeText, std::string& fractionText, double minutes, int degrees)
{
    degreeText = std::to_string(degrees);
    std::string s = format("%.15g", minutes / 60.0);
    if (s.find_first_of("eE") != std::string::npos) {
        // No exponent form: it has no digits after the point that mean what the field shows.
        s = format("%.15f", minutes / 60.0);
        while (s.size() > 1 && s.back() == '0') s.pop_back();
    }
    const std::size_t dot = s.find('.');
    // Cut at 8 digits, not rounded: 20 minutes gives 33333333. Without a decimal point the number
    // itself is used, so 0 minutes gives "0".
    fractionText = dot == std::string::npos ? s.substr(0, 8) : s.substr(dot + 1, 8);
}

std::string LatLongText(bool isLatitude, double value)
{
    if (!inRange(isLatitude, value)) return "N/A";
    const geo_detail::DegMin d = geo_detail::SplitDegMin(isLatitude, value, 4);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %lld %07.4f", d.letter, d.degrees, d.minutes);
    return buf;
}

std::string LatLongDisplayText(bool isLatitude, double value)
{
    if (!inRange(isLatitude, value)) return "Bad Pos";
    const geo_detail::DegMin d = geo_detail::SplitDegMin(isLatitude, value, 3);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld\u00BA %06.3f'%s", d.degrees, d.minutes, d.letter);
    return buf;
}

void DegMinValues(int& degrees, double& minutes, bool keepSign, double value)
{
    // Going through 6-decimal text removes binary noise before the split: 41.9999999 becomes
    // 42.000000, hence 42 degrees and 0 minutes.
    const double v = std::strtod(format("%.6f", value).c_str(), nullptr);
    const double whole = std::trunc(v);
    // Clamped before the cast, since a double outside the int range may not be converted. NaN
    // passes through the clamp and ends as 0 degrees.
    const double clamped = std::clamp(keepSign ? whole : std::fabs(whole), -2147483647.0, 2147483647.0);
    degrees = std::isfinite(clamped) ? static_cast<int>(clamped) : 0;
    const double a = std::fabs(v);
    const double frac = a - std::trunc(a);
    minutes = frac == 0 ? 0.0 : std::strtod(format("%.2f", frac * 60.0).c_str(), nullptr);
}

void DegMinStrings(std::string& degreeText, std::string& minuteText, bool keepSign, double value)
{
    int degrees = 0;
    double minutes = 0;
    DegMinValues(degrees, minutes, keepSign, value);
    degreeText = std::to_string(degrees);
    minuteText = format("%.2f", minutes);
}

double Distance(double lat1, double lon1, double lat2, double lon2)
{
    // The longitude gap the short way round: across the 180th meridian (or between -180..180 and
    // 0..360 forms) the plain difference is near 360 degrees, which the shortened factor no longer
    // turns into a whole circle.
    const double dPhi = (lat1 - lat2) * kDeg, dLambda = std::remainder(lon1 - lon2, 360.0) * kDeg;
    const double phiM = (lat1 + lat2) / 2.0 * kDeg;
    const double sinPhiM = std::sin(phiM);
    const double w = 1.0 - kE2 * sinPhiM * sinPhiM;
    // M is the radius of curvature along the meridian and N the one across it, both at the mean
    // latitude.
    const double M = kA * (1.0 - kE2) / std::pow(w, 1.5);
    const double N = kA / std::sqrt(w);
    const double cos1 = std::cos(lat1 * kDeg), cos2 = std::cos(lat2 * kDeg);
    const double sDp = std::sin(dPhi / 2.0), sDl = std::sin(dLambda / 2.0);
    // Rounding can take the arcsine arguments just past 1: clamp, so the result is never NaN.
    const double h = std::clamp(sDp * sDp + sDl * sDl * cos1 * cos2, 0.0, 1.0);
    const double c = 2.0 * std::asin(std::sqrt(h));
    // Identical points stop here, since the next line would divide by sin(0).
    if (c == 0) return 0.0;
    // The sine rule gives the sine of the course, which then weighs the two radii: due north r
    // comes to M, due east to N.
    double ratio = cos2 * std::sin(dLambda) / std::sin(c);
    ratio = std::isfinite(ratio) ? std::clamp(ratio, -1.0, 1.0) : 0.0;
    const double alpha = std::asin(ratio);
    const double sa = std::sin(alpha), ca = std::cos(alpha);
    const double r = M * N / (M * sa * sa + N * ca * ca);
    const double d = c * r;
    // Coordinates that are not finite end here as a distance of 0.
    return std::isnan(d) ? 0.0 : d;
}

std::string DistanceText(double metres)
{
    if (metres >= 200.0) return grouped(metres / 1852.0, 2) + " nm";
    return grouped(metres, 1) + " m";
}

std::string DistanceBetweenText(bool metric, double lat1, double lon1, double lat2, double lon2)
{
    const double d = Distance(lat1, lon1, lat2, lon2);
    if (!metric) return DistanceText(d);
    if (d >= 1000.0) return grouped(d / 1000.0, 2) + " km";
    return grouped(d, 1) + " m";
}

void LatLongToMicroDegrees(double lon, double lat, std::int32_t& latMicro, std::int32_t& lonMicro)
{
    // Both values are converted before either output is written, so a GeoError leaves the two
    // outputs as they were.
    const std::int32_t la = toMicro(lat);
    const std::int32_t lo = toMicro(lon < 0 ? lon + 360.0 : lon);
    latMicro = la;
    lonMicro = lo;
}

std::int32_t DegreesToMicro360(bool to360, double degrees)
{
    return toMicro(to360 && degrees < 0 ? degrees + 360.0 : degrees);
}

std::int32_t DegreesToMicro(double degrees) { return toMicro(degrees); }

double MicroToDegrees(std::int32_t micro, bool backTo180)
{
    double d = micro * 0.000001;
    if (backTo180 && d > 180.0) d -= 360.0;
    return d;
}

std::string MicroToLatLongText(std::int32_t micro, bool isLongitude)
{
    // The stored 0..360 longitude is passed on as it is, because inRange takes the 360 off.
    return LatLongText(!isLongitude, MicroToDegrees(micro, false));
}

double RoundToDecimals(int n, double value) { return Mapstuff::RoundDecimals(n, value); }

int DestinationPoint(int bearing, double& lat, double& lon, double startLat, double startLon, double metres)
{
    Mapstuff::VincentyStruct v;
    v.Lat1 = startLat;
    v.Lon1 = startLon;
    v.Azimuth = bearing;
    v.DistanceMetres = metres;
    v.Ellipsoid = Mapstuff::kWGS84;
    const int code = Mapstuff::VincentyDirect(v);
    // A zero distance counts as success because the solution has then copied the start into Lat2
    // and Lon2.
    if (code != Mapstuff::kOk && code != Mapstuff::kZeroDistance) return code;
    lat = RoundToDecimals(6, v.Lat2);
    lon = RoundToDecimals(6, v.Lon2);
    return code;
}

}  // namespace uLLFunctions
