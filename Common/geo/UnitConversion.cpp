/*
 * Converts depths between metres and the program-wide unit and formats them with its suffix. The
 * unit is one atomic index into parallel tables, and the range check in SetDepthUnit keeps the
 * lookups of the other functions inside them.
 */
#include "Common/geo/UnitConversion.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace UnitConversion {
namespace {

std::atomic<int> gUnit{kMetres};
constexpr float kToUnit[] = {1.0f, 0.546807f, 3.2808f};
constexpr float kToMetres[] = {1.0f, 1.8288f, 0.3048f};
constexpr const char* kSuffix[] = {"m", "fm", "ft"};

}  // namespace

void SetDepthUnit(int unit)
{
    if (unit < kMetres || unit > kFeet) throw std::out_of_range("Depth unit " + std::to_string(unit) + " is not 0, 1 or 2");
    gUnit.store(unit);
}

int DepthUnit() { return gUnit.load(); }
const char* DepthUnitSuffix() { return kSuffix[gUnit.load()]; }

float MetresToDepthUnit(float metres) { return metres * kToUnit[gUnit.load()]; }
float DepthUnitToMetres(float value) { return value * kToMetres[gUnit.load()]; }

std::string DepthText(bool asWhole, float metres)
{
    // Read once, so that factor and suffix belong to the same unit even if another thread changes
    // it meanwhile.
    const int unit = gUnit.load();
    const float v = metres * kToUnit[unit];
    char buf[64];
    if (asWhole)
        std::snprintf(buf, sizeof buf, "%.0f", std::nearbyint(static_cast<double>(v)));
    else
        std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
    std::string text = buf;
    // A depth of -0.04 prints as "-0.0"; its sign is dropped.
    if (text == "-0" || text == "-0.0") text.erase(0, 1);
    return text + kSuffix[unit];
}

double ScaleByCosLat(double latitude, double value) { return value * std::cos(latitude * 0.017453292519943295); }

double NmToMetres(double value) { return value * 1852.0; }

}  // namespace UnitConversion
