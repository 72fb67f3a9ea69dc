/*
 * Splits one coordinate into whole degrees, minutes and a hemisphere letter, and settles the
 * minute carry at the caller's print precision before any text is made.
 */
#include "Common/geo/DegMin.h"

#include <cmath>

namespace geo_detail {

DegMin SplitDegMin(bool isLatitude, double value, int decimals)
{
    if (!isLatitude && value > 180.0) value -= 360.0;
    DegMin d;
    d.letter = isLatitude ? (value >= 0 ? "N" : "S") : (value >= 0 ? "E" : "W");
    const double a = std::fabs(value);
    if (!std::isfinite(a) || a > 1.0e15) {
        d.minutes = a;  // prints as it is; no whole degrees to take
        return d;
    }
    const double whole = std::trunc(a);
    d.degrees = static_cast<long long>(whole);
    d.minutes = (a - whole) * 60.0;
    // With 4 decimals half is 0.00005, so 59.99996 minutes becomes the next whole degree.
    const double half = 0.5 * std::pow(10.0, -decimals);
    if (d.minutes >= 60.0 - half) {
        d.degrees += 1;
        d.minutes = 0.0;
    }
    return d;
}

}  // namespace geo_detail
