#pragma once
// Reference ellipsoids, geodetic datums and the direct geodesic solution (Vincenty): from a
// start, an azimuth and a distance to the end point and the reverse azimuth.
#include <array>
#include <string_view>

namespace Mapstuff {

struct EllipseStruct {
    double a = 0;  // semi-major axis, metres
    double b = 0;  // semi-minor axis, metres
    std::string_view name;
};

struct DatumStruct {
    int ellipsoid = 0;  // 1..22, into Ellipsoids
    std::string_view name;
};

struct VincentyStruct {
    double Lat1 = 0, Lon1 = 0;        // start, degrees, south and west negative
    double Lat2 = 0, Lon2 = 0;        // end, degrees (out)
    double Azimuth = 0;               // degrees clockwise from north
    double BackAzimuth = 0;           // degrees, 0..360 (out)
    double DistanceMetres = 0;
    int Ellipsoid = 22;               // 1..22
};

inline constexpr int kEllipsoidCount = 22;
inline constexpr int kDatumCount = 103;
inline constexpr int kWGS84 = 22;

// Result codes of GetEllipsoid and VincentyDirect.
inline constexpr int kOk = 0;
inline constexpr int kBadInput = 1;        // a start, azimuth or distance that is not finite
inline constexpr int kNoConvergence = 2;   // the iteration did not settle
inline constexpr int kBadEllipsoid = 7;
inline constexpr int kZeroDistance = 25;

// The tables, index 1..N (entry 0 is unused, so that an index reads as written).
const std::array<EllipseStruct, kEllipsoidCount + 1>& Ellipsoids();
const std::array<DatumStruct, kDatumCount + 1>& Datums();

// First dropped digit decides: 5 and above away from zero.
double RoundDecimals(int n, double x);
double FloatMod(double x, double y);
double WrapLatitude(double x);   // radians, into [-pi/2, pi/2)
double WrapLongitude(double x);  // radians, into [-pi, pi)
double WrapAzimuth(double x);    // radians, into [0, 2 pi)

int GetEllipsoid(EllipseStruct& e, int index);
int VincentyDirect(VincentyStruct& v);

}  // namespace Mapstuff
