#pragma once
// Depths are held and stored in metres; only texts and edit fields use the selected unit.
#include <string>

namespace UnitConversion {

inline constexpr int kMetres = 0;
inline constexpr int kFathoms = 1;
inline constexpr int kFeet = 2;

// The program-wide depth unit (metres at start). Units other than 0..2 raise std::out_of_range.
void SetDepthUnit(int unit);
int DepthUnit();
// "m", "fm" or "ft".
const char* DepthUnitSuffix();

float MetresToDepthUnit(float metres);
float DepthUnitToMetres(float value);
// The converted depth as a whole number or with one decimal, then the suffix without a blank.
std::string DepthText(bool asWhole, float metres);

double ScaleByCosLat(double latitude, double value);
double NmToMetres(double value);

}  // namespace UnitConversion
