/*
 * Checks the ellipsoid and datum tables, the rounding and wrapping helpers, and VincentyDirect,
 * which goes from a start point, azimuth and distance to an end point and back azimuth. Most
 * geodesic checks go through solve(), which fills a VincentyStruct, checks the result code and
 * returns the struct for further checks. Fixed cases cover refusals, the pole and the
 * antimeridian; a seeded random run then compares each usable ellipsoid with GeographicLib.
 */
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "Common/geo/Mapstuff.h"

using namespace Mapstuff;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Marks an expected value that a case leaves unchecked; test it with std::isnan, as NaN is unequal
// even to itself.
constexpr double kSkip = std::numeric_limits<double>::quiet_NaN();

// Difference of two angles in degrees, folded into [-180, 180).
double angleDiff(double a, double b)
{
    // fmod keeps the sign of a - b and stays under a full turn, so one correction is enough: 179
    // and -179 give 358, then -2.
    double d = std::fmod(a - b, 360.0);
    if (d >= 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

VincentyStruct solve(double lat, double lon, double az, double s, int ellipsoid, int expected = kOk)
{
    VincentyStruct v;
    v.Lat1 = lat;
    v.Lon1 = lon;
    v.Azimuth = az;
    v.DistanceMetres = s;
    v.Ellipsoid = ellipsoid;
    EXPECT_EQ(VincentyDirect(v), expected);
    return v;
}

}  // namespace

TEST(Mapstuff, Tables)
{
    EXPECT_EQ(Ellipsoids().size(), 23u);
    EXPECT_EQ(Datums().size(), 104u);
    EllipseStruct e;
    // Index 0 is refused although the table has 23 entries, so usable indices run from 1 to 22. A
    // refused lookup leaves e untouched.
    for (int bad : {0, 23, -1}) EXPECT_EQ(GetEllipsoid(e, bad), kBadEllipsoid);
    EXPECT_TRUE(e.name.empty());
    ASSERT_EQ(GetEllipsoid(e, 22), kOk);
    EXPECT_EQ(e.a, 6378137.0);
    EXPECT_EQ(e.b, 6356752.314);
    EXPECT_EQ(e.name, "WGS-84");
    ASSERT_EQ(GetEllipsoid(e, 1), kOk);
    EXPECT_EQ(e.name, "Airy");
    EXPECT_NEAR(e.a / (e.a - e.b), 299.325, 0.001);
    // The minor axis is kept to the millimetre, so the inverse flattening is 298.257220 and not
    // the defining 298.257223563; the tolerance is tight enough to tell them apart.
    EXPECT_NEAR(6378137.0 / (6378137.0 - 6356752.314), 298.257220, 1e-6);
    for (int i = 1; i <= kEllipsoidCount; ++i) EXPECT_LE(Ellipsoids()[i].name.size(), 30u);

    struct Datum {
        int index, ellipsoid;
        const char* name;
    } datums[] = {{1, 6, "Adindan"},          {30, 16, "*Finland Hayford"}, {66, 13, "NAD83"},
                  {75, 1, "Ord Survey G. Britian 1936"}, {91, 10, "South Asia"}, {102, 22, "WGS 1984"},
                  {103, 16, "Zanderij"}};
    for (const Datum& d : datums) {
        EXPECT_EQ(Datums()[d.index].name, d.name);
        EXPECT_EQ(Datums()[d.index].ellipsoid, d.ellipsoid);
    }
    for (int i = 1; i <= kDatumCount; ++i) {
        EXPECT_GE(Datums()[i].ellipsoid, 1);
        EXPECT_LE(Datums()[i].ellipsoid, kEllipsoidCount);
    }
}

TEST(Mapstuff, SmallRoutines)
{
    // Halves round away from zero, but the stored binary value decides: 1.005 is held just below
    // the half and gives 1.0, 2.345 just above it and gives 2.35.
    struct Round {
        int n;
        double x, expected;
    } rounds[] = {{2, 2.346, 2.35}, {2, -2.346, -2.35}, {2, 2.3449, 2.34}, {2, 1.005, 1.0}, {2, 2.345, 2.35},
                  {2, 0.125, 0.13}, {0, -0.5, -1.0},    {0, 0.49, 0.0},    {3, 1e300, 1e300}};
    for (const Round& r : rounds) EXPECT_DOUBLE_EQ(RoundDecimals(r.n, r.x), r.expected) << r.x;
    EXPECT_NEAR(WrapLongitude(3 * kPi / 2), -kPi / 2, 1e-15);
    EXPECT_NEAR(WrapAzimuth(-kPi / 2), 3 * kPi / 2, 1e-15);
    // Latitude wraps by pi and is not mirrored at the pole: 0.1 past the north pole becomes 0.1
    // above the south pole.
    EXPECT_NEAR(WrapLatitude(kPi / 2 + 0.1), -kPi / 2 + 0.1, 1e-15);
    EXPECT_DOUBLE_EQ(WrapLongitude(kPi), -kPi);
    EXPECT_DOUBLE_EQ(FloatMod(-1.0, 3.0), 2.0);
}

TEST(VincentyDirect, ResultCodes)
{
    // Zero distance is decided before the ellipsoid is looked up, so the unusable index 99 does
    // not matter. The back azimuth is 0 despite the azimuth of 45.
    VincentyStruct v = solve(12.5, -3.25, 45, 0, 99, kZeroDistance);
    EXPECT_EQ(v.Lat2, 12.5);
    EXPECT_EQ(v.Lon2, -3.25);
    EXPECT_EQ(v.BackAzimuth, 0);

    v = VincentyStruct{};
    v.Lat2 = 7;
    v.Lon2 = 8;
    v.BackAzimuth = 9;
    v.DistanceMetres = 1000;
    v.Ellipsoid = 0;
    EXPECT_EQ(VincentyDirect(v), kBadEllipsoid);
    EXPECT_EQ(v.Lat2, 7);
    v.Ellipsoid = 23;
    EXPECT_EQ(VincentyDirect(v), kBadEllipsoid);

    // Input that is not finite is refused instead of iterating on NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The braces follow member order: Lat1, Lon1, Lat2, Lon2, Azimuth, BackAzimuth,
    // DistanceMetres, Ellipsoid. The 7, 8 and 9 fill the outputs to show that a refusal leaves
    // them alone.
    for (VincentyStruct bad : {VincentyStruct{nan, 0, 7, 8, 0, 9, 1000, 22}, VincentyStruct{0, inf, 7, 8, 0, 9, 1000, 22},
                               VincentyStruct{0, 0, 7, 8, nan, 9, 1000, 22}, VincentyStruct{0, 0, 7, 8, 0, 9, inf, 22},
                               VincentyStruct{0, 0, 7, 8, 0, 9, nan, 22}}) {
        EXPECT_EQ(VincentyDirect(bad), kBadInput);
        EXPECT_EQ(bad.Lat2, 7);
        EXPECT_EQ(bad.Lon2, 8);
        EXPECT_EQ(bad.BackAzimuth, 9);
    }
}

TEST(VincentyDirect, KnownCases)
{
    // Along the equator the longitude gained is s / a in radians: 100000 / 6378137 is 0.0156786,
    // or 0.8983153 degrees.
    struct Case {
        double lat, lon, az, s, lat2, lon2, back, tol;
    } cases[] = {
        {0, 0, 90, 100000, 0, 0.8983153, 270, 1e-7},
        {-41.3, 174.8, 0, 40000, -40.93982, 174.8, 180, 1e-5},
        {-41.3, 174.8, 90, 40000, -41.29901, 175.27759, 269.68479, 1e-5},
        {89.9, 0, 0, 30000, 89.83141, -180, 0, 1e-5},  // over the pole: -180, never +180
        {10, 179.9, 90, 50000, kSkip, -179.64396, kSkip, 1e-5},  // across the antimeridian
    };
    for (const Case& c : cases) {
        const VincentyStruct v = solve(c.lat, c.lon, c.az, c.s, 22);
        if (!std::isnan(c.lat2)) {
            EXPECT_NEAR(v.Lat2, c.lat2, c.tol) << c.lat << " " << c.az;
        }
        EXPECT_NEAR(v.Lon2, c.lon2, c.tol) << c.lat << " " << c.az;
        if (!std::isnan(c.back)) {
            EXPECT_NEAR(v.BackAzimuth, c.back, c.tol) << c.lat << " " << c.az;
        }
        EXPECT_GE(v.BackAzimuth, 0);
        EXPECT_LT(v.BackAzimuth, 360);
    }
    EXPECT_EQ(solve(89.9, 0, 0, 30000, 22).Lon2, -180.0);
    // An end exactly at the north pole stays at +90 (the wrap alone would make it -90).
    EXPECT_EQ(solve(90.0, 0, 0, 1e-9, 22).Lat2, 90.0);
}

TEST(VincentyDirect, AgreesWithGeographicLibOnEveryEllipsoid)
{
    std::mt19937_64 rng(5111);
    std::uniform_real_distribution<double> ulat(-89.0, 89.0), ulon(-180.0, 180.0), uaz(0.0, 360.0);
    // The exponent is drawn evenly, so short distances are sampled as densely per decade as long
    // ones.
    std::uniform_real_distribution<double> ulog(0.0, 7.28);  // 1 m .. 19000 km
    double worstPos = 0, worstAz = 0;
    for (int e = 1; e <= kEllipsoidCount; ++e) {
        const EllipseStruct& el = Ellipsoids()[e];
        const GeographicLib::Geodesic g(el.a, (el.a - el.b) / el.a);
        for (int i = 0; i < 400; ++i) {
            const double lat = ulat(rng), lon = ulon(rng), az = uaz(rng), s = std::pow(10.0, ulog(rng));
            double lat2, lon2, azi2;
            g.Direct(lat, lon, az, s, lat2, lon2, azi2);
            const VincentyStruct v = solve(lat, lon, az, s, e);
            const double dLat = std::fabs(v.Lat2 - lat2);
            // Longitude degrees shrink with the cosine of latitude: at 60 degrees an error of 2e-8
            // counts as 1e-8, comparable with dLat. The fold keeps 180 and -180 from differing by
            // a full turn.
            const double dLon = std::fabs(angleDiff(v.Lon2, lon2)) * std::cos(lat2 * kPi / 180);
            const double dAz = std::fabs(angleDiff(v.BackAzimuth, azi2 + 180));
            worstPos = std::max({worstPos, dLat, dLon});
            worstAz = std::max(worstAz, dAz);
            // 1e-8 degree is about a millimetre.
            ASSERT_LT(dLat, 1e-8) << e << " " << lat << " " << lon << " " << az << " " << s;
            ASSERT_LT(dLon, 1e-8) << e << " " << lat << " " << lon << " " << az << " " << s;
            ASSERT_LT(dAz, 1e-7) << e << " " << lat << " " << lon << " " << az << " " << s;
            EXPECT_GE(v.Lon2, -180);
            EXPECT_LT(v.Lon2, 180);
        }
    }
    char worst[96];
    std::snprintf(worst, sizeof worst, "position %.3g deg, azimuth %.3g deg", worstPos, worstAz);
    // Goes into the test report, so accuracy lost within the limits still shows.
    RecordProperty("worst", worst);
}
