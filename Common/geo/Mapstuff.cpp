/*
 * Holds the ellipsoid and datum tables and solves the direct geodesic problem on a chosen
 * ellipsoid. VincentyDirect checks its input, takes the axes through GetEllipsoid, iterates the
 * arc length on an auxiliary sphere until it settles, and then derives the end point and the back
 * azimuth, using the Wrap functions, which rest on FloatMod. It writes its outputs into the struct
 * it was given, and on a failure code those fields stay as they were. The tables are constant and
 * no state is kept between calls.
 */
#include "Common/geo/Mapstuff.h"

#include <cmath>

namespace Mapstuff {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
// The iteration settles in a handful of rounds; this bounds a pathological case.
constexpr int kMaxIterations = 200;
// In radians of arc; over an earth radius of about 6.4 million metres this is some 0.3 micrometres
// on the ground.
constexpr double kTolerance = 5e-14;

// Rows are addressed by number from DatumStruct::ellipsoid and VincentyStruct::Ellipsoid, so
// inserting or moving a row would silently give datums another shape.
constexpr std::array<EllipseStruct, kEllipsoidCount + 1> kEllipsoids{{
    {0, 0, ""},
    {6377563.396, 6356256.909, "Airy"},
    {6377340.189, 6356034.448, "Airy Modified"},
    {6378160.0, 6356774.719, "Australian National"},
    {6377397.155, 6356078.963, "Bessel 1841"},
    {6378206.4, 6356583.8, "Clark 1866"},
    {6378249.145, 6356514.87, "Clarke 1880"},
    {6377276.345, 6356075.413, "Everest"},
    {6377304.063, 6356103.039, "Everest Modified"},
    {6378166.0, 6356784.284, "Fischer 1960"},
    {6378155.0, 6356773.32, "Fischer 1960 Modified"},
    {6378150.0, 6356768.337, "Fischer 1968"},
    {6378160.0, 6356774.516, "Geodetic Reference 1967"},
    {6378137.0, 6356752.314, "Geodetic Reference 1980"},
    {6378200.0, 6356818.17, "Helmert"},
    {6378270.0, 6356794.343, "Hough"},
    {6378388.0, 6356911.946, "International"},
    {6378245.0, 6356863.019, "Krassovsky"},
    {6378160.0, 6356774.719, "South American 1969"},
    {6378165.0, 6356783.287, "WGS-60"},
    {6378145.0, 6356759.769, "WGS-66"},
    {6378135.0, 6356750.52, "WGS-72"},
    {6378137.0, 6356752.314, "WGS-84"},
}};

// The number is a row of kEllipsoids: 5 in the NAD27 entries is Clark 1866, and 22 in WGS 1984 is
// WGS-84.
constexpr std::array<DatumStruct, kDatumCount + 1> kDatums{{
    {0, ""},
    {6, "Adindan"},
    {17, "Afgooye"},
    {16, "Ain El Abd 1970"},
    {3, "Anna 1 Astro"},
    {6, "ARC 1950"},
    {6, "ARC 1960"},
    {16, "Ascension Island 1958"},
    {16, "Astro B4 Sorol Atoll"},
    {16, "Astro Beacon E"},
    {16, "Astro Dos 71/4"},
    {16, "Astronomic Station 1952"},
    {3, "Australian Geodetic 1966"},
    {3, "Australian Geodetic 1984"},
    {16, "Bellevue IGN"},
    {5, "Bermuda 1957"},
    {16, "Bogota Observatory"},
    {16, "Campo Inchauspe"},
    {16, "Canto Astro 1966"},
    {6, "Cape South Africa"},
    {6, "Cape Canaveral"},
    {5, "Carthage"},
    {16, "Chatham 1971"},
    {16, "Chua Astro"},
    {16, "Corrego Alegre"},
    {4, "Djakarta"},
    {16, "Dos 1968"},
    {16, "Easter Island 1967"},
    {16, "European 1950"},
    {16, "European 1979"},
    {16, "*Finland Hayford"},
    {16, "Gandajika Base"},
    {16, "Geodetic Datum 1949"},
    {5, "Guam 1963"},
    {16, "Gux 1 Astro"},
    {16, "Hjorsey 1955"},
    {16, "Hong Kong 1963"},
    {7, "Indian"},
    {16, "*Indian Thailand"},
    {2, "Ireland 1965"},
    {16, "ISTS 073 Astro 1969"},
    {16, "Johnson Island 1961"},
    {7, "Kandawala"},
    {16, "Kergulen Island"},
    {8, "Kertau 1948"},
    {5, "L. C. 5 Astro"},
    {6, "Liberia 1964"},
    {5, "*Luzon Mindanao"},
    {5, "Luzon Phillipines"},
    {6, "Mahe 1971"},
    {16, "Marco Astro"},
    {4, "Massawa"},
    {6, "Merchich"},
    {16, "Midway Astro 1961"},
    {6, "Minna"},
    {5, "NAD27 Alaska"},
    {5, "NAD27 Bahamas"},
    {5, "NAD27 Canada"},
    {5, "NAD27 Canal Zone"},
    {5, "NAD27 Caribbean"},
    {5, "NAD27 Central America"},
    {5, "NAD27 Conus"},
    {5, "NAD27 Cuba"},
    {5, "NAD27 Greenland"},
    {5, "NAD27 Mexico"},
    {5, "NAD27 San Salvador"},
    {13, "NAD83"},
    {6, "*Nahrwn Masirah Island"},
    {6, "*Nahrwn Saudi Arabia"},
    {6, "*Nahrwn United Arab Emirates"},
    {6, "*Naparima BWI"},
    {16, "Observatorio 1966"},
    {14, "Old Egyptian"},
    {5, "Old Hawaiian"},
    {6, "Oman"},
    {1, "Ord Survey G. Britian 1936"},
    {16, "Pico De Las Nieves"},
    {16, "Pitcairn Astro 1967"},
    {16, "Prov. So. America 1956"},
    {16, "Prov. So. Chilean 1963"},
    {5, "Puerto Rico"},
    {16, "Qatar National"},
    {16, "Qornoq"},
    {16, "Reunion"},
    {16, "Rome 1940"},
    {16, "*RT 90 Sweden"},
    {16, "Santo (DOS)"},
    {16, "Sao Braz"},
    {16, "Sapper Hill 1943"},
    {4, "Schwarzeck"},
    {18, "South American 1969"},
    {10, "South Asia"},
    {16, "Southeast Base - Maderia"},
    {16, "Southwest Base - Azores"},
    {7, "Timbalai 1948"},
    {4, "Tokyo"},
    {16, "Tristan Astro 1968"},
    {6, "Viti Levu 1916"},
    {15, "Wake-Eniwetok 1960"},
    {19, "WGS 1960"},
    {20, "WGS 1966"},
    {21, "WGS 1972"},
    {22, "WGS 1984"},
    {16, "Zanderij"},
}};

}  // namespace

const std::array<EllipseStruct, kEllipsoidCount + 1>& Ellipsoids() { return kEllipsoids; }
const std::array<DatumStruct, kDatumCount + 1>& Datums() { return kDatums; }

double RoundDecimals(int n, double x)
{
    // y is held as a double: 1.005 is 1.00499999..., its product 100.49999..., so it rounds down.
    const double scale = std::pow(10.0, n);
    const double y = x * scale;
    // Beyond 4e18 there is no fraction left to round (and no integer type to hold it).
    if (!std::isfinite(y) || std::fabs(y) >= 4.0e18) return x;
    const double whole = std::trunc(y);
    // The integer division turns the first dropped digit into the carry: 1 for 5 to 9, 0 below, -1
    // for -5 to -9. For n = 2 and x = -2.375, y is -237.5, whole is -237, digit is -5, and the
    // result is -238 / 100 = -2.38.
    const auto digit = static_cast<long long>(std::trunc((y - whole) * 10.0));
    return (whole + static_cast<double>(digit / 5)) / scale;
}

// Floored remainder, so the result takes the sign of y, unlike std::fmod: FloatMod(-90, 360) is
// -90 - 360 * -1 = 270.
double FloatMod(double x, double y) { return x - y * std::floor(x / y); }

// Shifting by half a period before the modulus and back after it centres the range on zero. The
// upper edge is excluded, so pi / 2 itself comes back as -pi / 2, which is why VincentyDirect does
// not wrap a latitude that is already in range.
double WrapLatitude(double x) { return FloatMod(x + kPi / 2.0, kPi) - kPi / 2.0; }
double WrapLongitude(double x) { return FloatMod(x + kPi, 2.0 * kPi) - kPi; }
double WrapAzimuth(double x) { return FloatMod(x, 2.0 * kPi); }

int GetEllipsoid(EllipseStruct& e, int index)
{
    // Row 0 is refused as well, since its zero axes would make the flattening 0 / 0. On a bad
    // index e is left untouched.
    if (index < 1 || index > kEllipsoidCount) return kBadEllipsoid;
    e = kEllipsoids[static_cast<std::size_t>(index)];
    return kOk;
}

int VincentyDirect(VincentyStruct& v)
{
    if (!std::isfinite(v.Lat1) || !std::isfinite(v.Lon1) || !std::isfinite(v.Azimuth) ||
        !std::isfinite(v.DistanceMetres))
        return kBadInput;
    const double phi1 = v.Lat1 * kRad, lambda1 = v.Lon1 * kRad, alpha1 = v.Azimuth * kRad;
    const double s = v.DistanceMetres;
    // Tested before the ellipsoid, so a zero distance returns this code even with a bad index. The
    // end point is the start exactly as given, not wrapped.
    if (s == 0) {
        v.Lat2 = v.Lat1;
        v.Lon2 = v.Lon1;
        v.BackAzimuth = 0;
        return kZeroDistance;
    }
    EllipseStruct e;
    if (GetEllipsoid(e, v.Ellipsoid) != kOk) return kBadEllipsoid;
    const double a = e.a, b = e.b, f = (a - b) / a;

    // The reduced latitude U1 carries the start from the ellipsoid to the auxiliary sphere, on
    // which the geodesic is a great circle.
    const double tanU1 = (1 - f) * std::tan(phi1);
    const double U1 = std::atan(tanU1);
    const double sinU1 = std::sin(U1), cosU1 = std::cos(U1);
    const double sinAlpha1 = std::sin(alpha1), cosAlpha1 = std::cos(alpha1);
    // Arc from the equator crossing to the start. A plain atan can be off by pi on southward
    // headings, but sigma1 is used only as cos(2 * sigma1 + sigma), where that adds one full turn.
    const double sigma1 = std::atan(tanU1 / cosAlpha1);
    const double sinAlpha = cosU1 * sinAlpha1;
    const double cos2Alpha = 1 - sinAlpha * sinAlpha;

    // Vincenty's series: A turns the distance into a first angle and B scales the correction in
    // the loop. On a sphere u2 is 0, so A is 1, B is 0 and the loop settles in its first round.
    const double u2 = cos2Alpha * (a * a - b * b) / (b * b);
    const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
    const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));

    double sigma = s / (b * A);
    double twoSigmaM = 0;
    bool settled = false;
    for (int i = 0; i < kMaxIterations; ++i) {
        const double previous = sigma;
        twoSigmaM = 2 * sigma1 + sigma;
        const double c2sm = std::cos(twoSigmaM), sinS = std::sin(sigma), cosS = std::cos(sigma);
        const double deltaSigma =
            B * sinS *
            (c2sm + B / 4 * (cosS * (-1 + 2 * c2sm * c2sm) - B / 6 * c2sm * (-3 + 4 * sinS * sinS) * (-3 + 4 * c2sm * c2sm)));
        // Rebuilt from the fixed distance term in each round rather than added up, so errors of
        // earlier rounds do not pile up.
        sigma = s / (b * A) + deltaSigma;
        if (std::fabs(sigma - previous) <= kTolerance) {
            settled = true;
            break;
        }
    }
    if (!settled) return kNoConvergence;

    // The loop's last value was formed from the previous sigma, so the midpoint angle is taken
    // again from the settled one.
    twoSigmaM = 2 * sigma1 + sigma;
    const double sinS = std::sin(sigma), cosS = std::cos(sigma), c2sm = std::cos(twoSigmaM);
    const double t = sinU1 * sinS - cosU1 * cosS * cosAlpha1;
    double phi2 = std::atan2(sinU1 * cosS + cosU1 * sinS * cosAlpha1, (1 - f) * std::sqrt(sinAlpha * sinAlpha + t * t));
    const double lambda = std::atan2(sinS * sinAlpha1, cosU1 * cosS - sinU1 * sinS * cosAlpha1);
    const double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
    const double L =
        lambda - (1 - C) * f * sinAlpha * (sigma + C * sinS * (c2sm + C * cosS * (-1 + 2 * c2sm * c2sm)));
    const double lambda2 = lambda1 + L;
    const double alpha2 = std::atan2(sinAlpha, cosAlpha1 * cosU1 * cosS - sinU1 * sinS);

    // atan2 already gives [-pi/2, pi/2]; wrapping would turn the north pole into the south one.
    if (phi2 < -kPi / 2 || phi2 > kPi / 2) phi2 = WrapLatitude(phi2);
    // alpha2 is the forward heading at the end point; half a turn less points back to the start. A
    // heading of 90 degrees gives -90, which the steps below bring to 270.
    double back = (WrapAzimuth(alpha2) - kPi) / kRad;
    if (back > 360) back -= 360;
    if (back < 0) back += 360;
    if (back >= 360) back = 0;  // -1e-15 + 360 rounds to 360

    v.Lat2 = phi2 / kRad;
    v.Lon2 = WrapLongitude(lambda2) / kRad;
    v.BackAzimuth = back;
    return kOk;
}

}  // namespace Mapstuff
