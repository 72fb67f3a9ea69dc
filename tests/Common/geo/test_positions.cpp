/*
 * Checks the depth texts and unit conversions, then the position texts, degree-and-minute
 * splitting, distances, millionths of a degree and destination points of uLLFunctions. The depth
 * unit is program-wide state, so tests change it through a Unit object that puts metres back when
 * it goes out of scope. The rest passes values in and results out, and the checks dwell on the
 * edges: signs, minutes that round up to 60, the 180th meridian, and outputs that must stay as
 * they were when input is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Common/geo/Mapstuff.h"
#include "Common/geo/UnitConversion.h"
#include "Common/geo/uLLFunctions.h"

using namespace uLLFunctions;

namespace {

// Restores the program-wide depth unit.
struct Unit {
    explicit Unit(int u) { UnitConversion::SetDepthUnit(u); }
    // Goes back to metres, not to the previous unit; the check for unit 0 at the end of DepthTexts
    // relies on this.
    ~Unit() { UnitConversion::SetDepthUnit(UnitConversion::kMetres); }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(UnitConversion, DepthTexts)
{
    // Units are 0 metres, 1 fathoms, 2 feet: 10 m is 32.8 ft, shown as 33ft, and 5.47 fathoms,
    // shown as 5.5fm. Whole metres round halves to the even number, so 2.5 gives 2 and 3.5 gives
    // 4. A small negative depth that rounds to zero shows no minus sign.
    struct Case {
        int unit;
        bool whole;
        float metres;
        const char* text;
    } cases[] = {
        {2, true, 10.0f, "33ft"},   {1, false, 10.0f, "5.5fm"}, {0, false, 10.0f, "10.0m"},
        {0, true, 2.5f, "2m"},      {0, true, 3.5f, "4m"},      {0, false, -0.04f, "0.0m"},
        {1, true, 100.0f, "55fm"},  {2, false, 1.0f, "3.3ft"},
    };
    for (const Case& c : cases) {
        Unit u(c.unit);
        EXPECT_EQ(UnitConversion::DepthText(c.whole, c.metres), c.text) << c.unit << " " << c.metres;
    }
    {
        Unit u(1);
        EXPECT_STREQ(UnitConversion::DepthUnitSuffix(), "fm");
        EXPECT_FLOAT_EQ(UnitConversion::DepthUnitToMetres(1.0f), 1.8288f);
        EXPECT_FLOAT_EQ(UnitConversion::MetresToDepthUnit(10.0f), 5.46807f);
    }
    {
        Unit u(2);
        EXPECT_FLOAT_EQ(UnitConversion::DepthUnitToMetres(10.0f), 3.048f);
    }
    EXPECT_THROW(UnitConversion::SetDepthUnit(3), std::out_of_range);
    // The refused unit 3 has not replaced the current one.
    EXPECT_EQ(UnitConversion::DepthUnit(), 0);
    EXPECT_DOUBLE_EQ(UnitConversion::NmToMetres(2.5), 4630.0);
    EXPECT_NEAR(UnitConversion::ScaleByCosLat(60.0, 10.0), 5.0, 1e-12);
}

TEST(uLLFunctions, PositionTexts)
{
    // Exactly 90 or 180 degrees, of either sign, counts as no position, while 190 folds to 170 W.
    // The display form has three decimals of minutes where the plain text has four.
    struct Case {
        bool lat;
        double v;
        const char* text;
        const char* display;
    } cases[] = {
        {true, -41.5, "S 41 30.0000", "41\u00BA 30.000'S"},
        {true, 0.0, "N 0 00.0000", "0\u00BA 00.000'N"},
        {false, 190.0, "W 170 00.0000", "170\u00BA 00.000'W"},
        {false, 174.8, "E 174 48.0000", "174\u00BA 48.000'E"},
        {true, 5.0916666667, "N 5 05.5000", "5\u00BA 05.500'N"},
        {true, 90.0, "N/A", "Bad Pos"},
        {true, -90.0, "N/A", "Bad Pos"},
        {false, -180.0, "N/A", "Bad Pos"},
        {false, 180.0, "N/A", "Bad Pos"},
        {true, kNaN, "N/A", "Bad Pos"},
        // Minutes that would print as 60 carry into the degrees.
        {true, 12.9999999999, "N 13 00.0000", "13\u00BA 00.000'N"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LatLongText(c.lat, c.v), c.text) << c.v;
        EXPECT_EQ(LatLongDisplayText(c.lat, c.v), c.display) << c.v;
    }
    // The flag is true for longitude here, the reverse of the first argument of LatLongText.
    EXPECT_EQ(MicroToLatLongText(-41500000, false), "S 41 30.0000");
    EXPECT_EQ(MicroToLatLongText(190000000, true), "W 170 00.0000");
}

TEST(uLLFunctions, DegreesAndMinutes)
{
    // The degrees' sign governs the minutes: with negative degrees the minutes are subtracted, so
    // 30 and -41 give -41.5, while -30 and -41 give -40.5. With zero degrees the minutes keep
    // their own sign.
    struct Case {
        double minutes, degrees, result;
    } cases[] = {{30, 41, 41.5}, {-30, 0, -0.5}, {30, -41, -41.5}, {-30, -41, -41.0 - -30.0 / 60.0}, {0, 0, 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(DegMinToDegrees(c.minutes, c.degrees), c.result);

    // The sign, if kept, goes on the degrees alone. 5.12345678 becomes 5.123457, and 0.123457 * 60
    // is 7.40742, so 7.41 is returned both as text and as number.
    struct Split {
        bool keepSign;
        double value;
        const char* degrees;
        const char* minutes;
        int d;
        double m;
    } splits[] = {
        {true, -41.5, "-41", "30.00", -41, 30.0},
        {false, -41.5, "41", "30.00", 41, 30.0},
        {true, 13.0, "13", "0.00", 13, 0.0},
        {false, 5.12345678, "5", "7.41", 5, 7.41},
        {true, 0.9999999, "1", "0.00", 1, 0.0},  // rounded to 6 decimals first
    };
    for (const Split& s : splits) {
        std::string d, m;
        DegMinStrings(d, m, s.keepSign, s.value);
        EXPECT_EQ(d, s.degrees) << s.value;
        EXPECT_EQ(m, s.minutes) << s.value;
        int di = 0;
        double mv = 0;
        DegMinValues(di, mv, s.keepSign, s.value);
        EXPECT_EQ(di, s.d);
        EXPECT_DOUBLE_EQ(mv, s.m);
    }

    std::string deg, frac;
    DegMinToDecimalTexts(deg, frac, 30, 41);
    EXPECT_EQ(deg, "41");
    EXPECT_EQ(frac, "5");
    DegMinToDecimalTexts(deg, frac, 20, 7);
    EXPECT_EQ(frac, "33333333");
    // 0.0006 / 60 is 0.00001: the fraction text must keep its leading zeros, or it would read as
    // 0.1.
    DegMinToDecimalTexts(deg, frac, 0.0006, 7);
    EXPECT_EQ(frac, "00001");
}

TEST(uLLFunctions, Distances)
{
    EXPECT_EQ(Distance(41.5, 174.2, 41.5, 174.2), 0.0);
    // One minute of latitude is shorter than a nautical mile of 1852 m at the equator, because the
    // earth is flattened.
    EXPECT_NEAR(Distance(0, 0, 1.0 / 60, 0), 1843, 1);
    // A pure east-west distance is never lost to rounding (the arcsine argument is clamped).
    for (double lat : {0.0, 10.0, 45.0, 60.0, -75.0}) {
        for (double dl : {1e-6, 0.01, 1.0, 30.0}) {
            const double d = Distance(lat, 20.0, lat, 20.0 + dl);
            EXPECT_TRUE(std::isfinite(d));
            EXPECT_GT(d, 0.0) << lat << " " << dl;
        }
    }
    // The same east-west gap of 0.0053 degrees at 60 N (about 296 m) wherever it lies: by
    // Greenwich, either side of the 180th meridian, ending on it, and with longitudes in 0..360.
    {
        const double atGreenwich = Distance(60, -0.00265, 60, 0.00265);
        EXPECT_NEAR(atGreenwich, 296, 2);
        // Each pair is 0.0053 degrees apart the short way round. For 179.9982 and -179.9965 that
        // is 0.0018 + 0.0035, although plain subtraction gives 359.9947.
        struct Gap {
            double lon1, lon2;
        } gaps[] = {{179.9982, -179.9965}, {-179.9965, 179.9982}, {179.9947, 180.0}, {180.0, -179.9947},
                    {-180.0, 179.9947}, {180.0035, 179.9982}, {359.99735, 0.00265}};
        for (const Gap& g : gaps)
            EXPECT_NEAR(Distance(60, g.lon1, 60, g.lon2), atGreenwich, 0.01) << g.lon1 << " " << g.lon2;
        EXPECT_NEAR(Distance(60, 180.0, 60, -180.0), 0.0, 1e-6) << "one meridian, two names";
        // North-south across the meridian: the net astern of a boat heading south-east.
        EXPECT_NEAR(Distance(60.001, 179.9990, 59.999, -179.9990), Distance(60.001, -0.0010, 59.999, 0.0010), 0.01);
    }
    EXPECT_GT(Distance(0, 0, 0, 180), 1.9e7);
    EXPECT_TRUE(std::isfinite(Distance(10, 0, -10, 180)));

    // Below 200 m the text is in metres; from 200 m on it is in nautical miles with two decimals,
    // so 200 / 1852 = 0.108 shows as 0.11.
    struct Text {
        double metres;
        const char* text;
    } texts[] = {{199.9, "199.9 m"}, {200.0, "0.11 nm"}, {0.0, "0.0 m"}, {1852.0 * 1234.5, "1,234.50 nm"},
                 {1852.0 * 1234567.0, "1,234,567.00 nm"}};
    for (const Text& t : texts) EXPECT_EQ(DistanceText(t.metres), t.text);

    const double d = Distance(50, 0, 50.5, 0);  // about 55.6 km
    // The expected text is built from Distance itself, so this checks the choice of unit and the
    // format, not the length.
    EXPECT_EQ(DistanceBetweenText(true, 50, 0, 50.5, 0), [&] {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f km", d / 1000.0);
        return std::string(buf);
    }());
    EXPECT_EQ(DistanceBetweenText(true, 50, 0, 50, 0), "0.0 m");
    EXPECT_EQ(DistanceBetweenText(false, 50, 0, 50, 0), "0.0 m");
    EXPECT_NE(DistanceBetweenText(false, 50, 0, 50.5, 0).find(" nm"), std::string::npos);
}

TEST(uLLFunctions, Millionths)
{
    std::int32_t lat = 0, lon = 0;
    // Longitude comes first among the inputs but latitude first among the outputs. The longitude
    // is stored in 0..360, so -3.5 becomes 356.5.
    LatLongToMicroDegrees(-3.5, 41.25, lat, lon);
    EXPECT_EQ(lat, 41250000);
    EXPECT_EQ(lon, 356500000);
    // Formed in single precision: 174.123456 has no exact float, so the stored value is the float's.
    LatLongToMicroDegrees(174.123456, -41.123456, lat, lon);
    EXPECT_EQ(lon, static_cast<std::int32_t>(std::nearbyint(static_cast<float>(174.123456 * 1e6))));
    EXPECT_EQ(lon, 174123456);
    EXPECT_EQ(lat, -41123456);
    // Floats of this size are 32 apart, so 359987654.3 lands on 359987648, about 6 millionths of a
    // degree off.
    EXPECT_EQ(DegreesToMicro360(true, 359.9876543), 359987648);  // the float's nearest
    EXPECT_EQ(DegreesToMicro360(true, -1.0), 359000000);
    EXPECT_EQ(DegreesToMicro360(false, -1.0), -1000000);
    EXPECT_EQ(DegreesToMicro(-179.5), -179500000);
    EXPECT_DOUBLE_EQ(MicroToDegrees(190000000, true), -170.0);
    EXPECT_DOUBLE_EQ(MicroToDegrees(190000000, false), 190.0);
    EXPECT_DOUBLE_EQ(MicroToDegrees(-500000, true), -0.5);
    EXPECT_THROW(DegreesToMicro(kNaN), GeoError);
    // 3000 degrees is 3,000,000,000 millionths, more than a 32-bit signed integer holds.
    EXPECT_THROW(DegreesToMicro(3000.0), GeoError);
    lat = 7;
    lon = 8;
    // The latitude is valid, yet it must not be written either: both values have to be converted
    // before an output is touched.
    EXPECT_THROW(LatLongToMicroDegrees(kNaN, 1.0, lat, lon), GeoError);
    EXPECT_EQ(lat, 7);
    EXPECT_EQ(lon, 8);
}

TEST(uLLFunctions, RoundingAndDestination)
{
    EXPECT_DOUBLE_EQ(RoundToDecimals(2, 2.5678), 2.57);
    EXPECT_DOUBLE_EQ(RoundToDecimals(2, -2.5678), -2.57);
    EXPECT_DOUBLE_EQ(RoundToDecimals(2, 2.5649), 2.56);

    double lat = 1, lon = 2;
    // Zero distance has its own result code but still writes the start point to the outputs,
    // unlike refused input below.
    EXPECT_EQ(DestinationPoint(45, lat, lon, -41.3, 174.8, 0), Mapstuff::kZeroDistance);
    EXPECT_DOUBLE_EQ(lat, -41.3);
    EXPECT_DOUBLE_EQ(lon, 174.8);
    EXPECT_EQ(DestinationPoint(90, lat, lon, -41.3, 174.8, 40000), Mapstuff::kOk);
    // The results are rounded to six decimals, which is why they can be compared almost exactly.
    EXPECT_DOUBLE_EQ(lat, -41.299009);
    EXPECT_DOUBLE_EQ(lon, 175.277593);
    lat = 1;
    lon = 2;
    EXPECT_EQ(DestinationPoint(90, lat, lon, kNaN, 174.8, 40000), Mapstuff::kBadInput);
    EXPECT_EQ(lat, 1);
    EXPECT_EQ(lon, 2);
}
