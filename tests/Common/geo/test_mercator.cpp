/*
 * Checks the Mercator and equal-area projections against closed formulas and their own inverses,
 * then longitude folding, the degree-and-minute texts and the TMerc frame that maps a geographic
 * window onto pixels. Folding depends on a program-wide 360 mode, so a test that needs it holds a
 * Mode360 object while it should be on. Mind the argument order: the forward projections give x
 * then y, while the inverses take y first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Common/geo/Mercator.h"

using namespace Mercator;

namespace {

constexpr double kRad = Pi / 180.0;

// Restores the program-wide 360 mode after a test that sets it.
struct Mode360 {
    explicit Mode360(bool on) { SetLongitude360(on); }
    // Switches the mode off, not back to its earlier value, so an inner guard would end an outer
    // one's mode.
    ~Mode360() { SetLongitude360(false); }
};

}  // namespace

TEST(Mercator, SphereHasHalfCircumferenceOfTwentyMillionMetres)
{
    EXPECT_NEAR(HalfCircumference, 20000000.0, 0.01);
}

TEST(Mercator, ClosedFormsAtManyLatitudes)
{
    for (double lat = -85.0; lat <= 85.0; lat += 0.73) {
        double x, y;
        LatLongToMercator(12.5, lat, x, y);
        // asinh(tan(lat)) equals ln(tan(45 + lat / 2)), the form EdgeCases uses at 60 degrees,
        // where the angle is 75.
        EXPECT_NEAR(y, R * std::asinh(std::tan(lat * kRad)), 1e-6) << lat;
        EXPECT_NEAR(x, R * 12.5 * kRad, 1e-6);
        double lat2, lon2;
        MercatorToLatLong(y, x, lat2, lon2);
        EXPECT_NEAR(lat2, lat, 1e-10);
        EXPECT_NEAR(lon2, 12.5, 1e-10);

        double ex, ey;
        LatLongToEqualArea(-12.5, lat, ex, ey);
        EXPECT_NEAR(ey, R * std::sin(lat * kRad), 1e-6);
        EXPECT_NEAR(ex, R * 347.5 * kRad, 1e-6);
        EqualAreaToLatLong(ey, ex, lat2, lon2);
        EXPECT_NEAR(lat2, lat, 1e-9);
        EXPECT_NEAR(lon2, 347.5, 1e-9);

        double mx, my;
        MercatorToEqualAreaY(y, 5.0, mx, my);
        EXPECT_EQ(mx, 5.0);
        EXPECT_NEAR(my, R * std::sin(lat * kRad), 1e-5);
        EqualAreaToMercator(my, 5.0, mx, my);
        // The limit is wider because this direction magnifies errors by 1 / cos(lat) squared,
        // about 130 times at 85 degrees.
        EXPECT_NEAR(my, y, 1e-4);
    }
}

TEST(Mercator, EdgeCases)
{
    double x, y;
    LatLongToMercator(0, 0, x, y);
    EXPECT_NEAR(y, 0.0, 1e-9);
    LatLongToMercator(0, 60, x, y);
    EXPECT_NEAR(y, R * std::log(std::tan(75 * kRad)), 1e-6);
    EXPECT_NEAR(y, 8.38e6, 0.01e6);

    // Outside the 360 mode 190 is -170 for Mercator x; equal-area x always uses 0..360.
    LatLongToMercator(190, 0, x, y);
    EXPECT_NEAR(x, R * -170 * kRad, 1e-6);
    LatLongToEqualArea(-170, 0, x, y);
    EXPECT_NEAR(x, R * 190 * kRad, 1e-6);

    EqualAreaToMercator(0, HalfCircumference, x, y);
    EXPECT_EQ(x, HalfCircumference - 2 * HalfCircumference);
    EqualAreaToMercator(0, HalfCircumference - 1, x, y);
    EXPECT_EQ(x, HalfCircumference - 1);
}

TEST(Mercator, NormalizeLongitudeTakesOneStep)
{
    // At most one turn is added or taken away, so 600 becomes 240 and -400 becomes -40, both still
    // outside their mode's range.
    struct Case {
        bool mode360;
        double in, out;
    } cases[] = {{false, 190, -170}, {false, 180, 180}, {false, -170, -170}, {false, 600, 240},
                 {true, -170, 190},  {true, 190, 190},  {true, -400, -40}};
    for (const Case& c : cases) {
        Mode360 m(c.mode360);
        EXPECT_EQ(NormalizeLongitude(c.in), c.out) << c.mode360 << " " << c.in;
    }
    Mode360 m(true);
    double x, y;
    EqualAreaToMercator(0, HalfCircumference, x, y);
    EXPECT_EQ(x, HalfCircumference);
}

TEST(Mercator, DegMinTexts)
{
    // The NMEA form pads degrees to three digits for latitudes too. In the carry case 0.99999999 *
    // 60 is 59.9999994 minutes, which four decimals would show as 60.0000.
    struct Case {
        bool lat;
        double v;
        const char* degMin;
        const char* nmea;
    } cases[] = {
        {true, 13.0, "13 0.0000 N", "01300.000,N"},
        {true, -41.5, "41 30.0000 S", "04130.000,S"},
        {false, 200.0, "160 0.0000 W", "16000.000,W"},
        {false, 174.8, "174 48.0000 E", "17448.000,E"},
        {true, 0.0, "0 0.0000 N", "00000.000,N"},
        // Minutes that would print as 60 carry into the degrees.
        {true, 41.99999999, "42 0.0000 N", "04200.000,N"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDegMin(c.lat, c.v), c.degMin);
        EXPECT_EQ(FormatNmeaDegMin(c.lat, c.v), c.nmea);
    }
}

TEST(TMerc, FrameMapsWindowOntoPixels)
{
    TMerc m(-10.0, 10.0, 40.0, 60.0, 800, 600);
    EXPECT_EQ(m.LatToY(60.0), 0);
    EXPECT_EQ(m.LatToY(40.0), 600);
    EXPECT_LT(m.LatToY(61.0), 0);
    EXPECT_EQ(m.LongToX(-10.0), 0);
    EXPECT_EQ(m.LongToX(10.0), 800);
    EXPECT_EQ(m.LongToX(0.0), 400);
    EXPECT_EQ(m.LongToX(-9.99), 0);  // truncated, not rounded
    EXPECT_DOUBLE_EQ(m.XToLong(400), 0.0);
    EXPECT_NEAR(m.YToLat(0), 60.0, 1e-12);
    EXPECT_NEAR(m.YToLat(600), 40.0, 1e-12);
    // Aiming at the middle of the row keeps a tiny rounding error from truncating to the row
    // above.
    for (int row = 0; row <= 600; row += 37) EXPECT_NEAR(m.LatToY(m.YToLat(row + 0.5)), row, 0) << row;

    double x, y, mx, my;
    m.PixelToMetres(800, 0, x, y);
    LatLongToMercator(10.0, 60.0, mx, my);
    EXPECT_NEAR(x, mx, 1e-6);
    EXPECT_NEAR(y, my, 1e-6);
    EXPECT_NEAR(m.MetreWidth(), R * 20 * kRad, 1e-6);
    EXPECT_EQ(m.LongitudeSpan(), 20.0);

    // The order here is north, south, east, west, unlike the constructor's west, east, south,
    // north.
    m.SetWindow(51, 50, 2, 1);
    double w, e, n, s;
    m.GetWindow(w, e, n, s);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(e, 2);
    EXPECT_EQ(n, 51);
    EXPECT_EQ(s, 50);
    m.SetSize(100, 100);
    EXPECT_EQ(m.LatToY(50), 100);
    // Brings back the constructor's window but keeps the size given to SetSize.
    m.Reset();
    m.GetWindow(w, e, n, s);
    EXPECT_EQ(w, -10);
    EXPECT_EQ(n, 60);
    EXPECT_EQ(m.Width(), 100);

    // A window across the date line in 360 mode.
    Mode360 mode(true);
    // East becomes 190, so 20 degrees span 200 pixels. Longitude -175 counts as 185, 15 degrees
    // from the west edge, hence column 150.
    TMerc d(170.0, -170.0, -10.0, 10.0, 200, 100);
    d.GetWindow(w, e, n, s);
    EXPECT_EQ(e, 190.0);
    EXPECT_EQ(d.LongToX(-175.0), 150);
    EXPECT_EQ(d.LongToX(180.0), 100);
}
