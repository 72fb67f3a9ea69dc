/*
 * Turns the typed texts of a manual point into a database write and an entry in the height
 * source's list. Both adds take the same path: position() parses and checks the coordinates and
 * projects them, the value is parsed and checked against its range, the cell is written, and the
 * list entry follows. The first step that fails returns at once with its message.
 */
#include "plotter/chart/MakePointCore.h"

#include <cmath>
#include <cstdio>

#include "Common/geo/Mercator.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/settings/uORV_Classes.h"
#include "plotter/chart/PointEditCore.h"

namespace chart {

using uORV_Classes::BenthoraRecord;
using uORV_Classes::LakeRecord;

// For example, 10 "Feet" at a depth scale of 10 gives 10 x 0.3048 x 10 = 30.48 cell units.
float TMakePointCore::ToScaledDepth(double value, const std::string& unit, int depthScale) {
  float factor = 1.0f;
  if (unit == "Fathoms") factor = 1.8288f;
  else if (unit == "Feet") factor = 0.3048f;
  return static_cast<float>(value) * factor * static_cast<float>(depthScale);
}

// Zero counts as North and as East. The two indexes run opposite ways: a positive latitude gives
// 0, a positive longitude gives 1. The buffer holds even the largest finite float, 39 digits with
// the point, six decimals and the terminator.
void TMakePointCore::PositionTexts(float lat, float lon, std::string& latText, int& ns, std::string& lonText,
                                   int& we) {
  char b[48];
  std::snprintf(b, sizeof b, "%.6f", std::fabs(lat));
  latText = b;
  ns = lat >= 0 ? 0 : 1;
  std::snprintf(b, sizeof b, "%.6f", std::fabs(lon));
  lonText = b;
  we = lon >= 0 ? 1 : 0;
}

// Judges one character without its neighbours, so a second point or a minus in the middle passes.
bool TMakePointCore::KeyAllowed(char c, bool allowMinus) {
  return (c >= '0' && c <= '9') || c == '.' || c == '\b' || (allowMinus && c == '-');
}

std::string TMakePointCore::Filter(const std::string& text, bool allowMinus) {
  std::string out;
  // Backspace is a valid key but no text, so it is dropped here although KeyAllowed accepts it.
  for (char c : text)
    if (c != '\b' && KeyAllowed(c, allowMinus)) out += c;
  return out;
}

// On failure x and y stay as they were and only the message is set.
bool TMakePointCore::position(const std::string& latText, bool south, const std::string& lonText, bool west,
                              double& x, double& y, TMakePointOutcome& out) const {
  double lat = 0, lon = 0;
  if (!ParseNumber(latText, lat)) {
    out.Message = "Latitude value enter is not a valid number. Manual point entry cancelled";
    return false;
  }
  if (!ParseNumber(lonText, lon)) {
    out.Message = "Longitude value entered is not a valid number. Manual point entry cancelled";
    return false;
  }
  // The chart's Mercator frame ends at 85 degrees; a longitude beyond 180 is no place.
  if (std::fabs(lat) > 85) {
    out.Message = "Latitude beyond 85 degrees. Manual point entry cancelled";
    return false;
  }
  if (std::fabs(lon) > 180) {
    out.Message = "Longitude beyond 180 degrees. Manual point entry cancelled";
    return false;
  }
  if (south) lat = -lat;
  if (west) lon = -lon;
  // Longitude goes first in this call, the reverse of the order in position()'s own parameters.
  Mercator::LatLongToMercator(lon, lat, x, y);
  return true;
}

TMakePointOutcome TMakePointCore::AddDepth(const std::string& latText, bool south, const std::string& lonText,
                                           bool west, const std::string& depthText, const std::string& unit) {
  TMakePointOutcome out;
  double x = 0, y = 0, value = 0;
  if (!position(latText, south, lonText, west, x, y, out)) return out;
  if (!ParseNumber(depthText, value)) {
    out.Message = "Invalid depth value. Manual point entry cancelled";
    out.Focus = "edtDepth";
    return out;
  }
  // A scale below 1 is raised to 1, or every depth would become zero.
  const int scale = std::max(1, static_cast<int>(BenthoraRecord.DepthScale));
  const float depth = ToScaledDepth(value, unit, scale);
  const float lake = LakeRecord.Active ? static_cast<float>(LakeRecord.LakeAltitude) * scale : 0.0f;
  // Depth counts downwards and z upwards, both in scaled units. 12.5 m at scale 10 over a lake at
  // 100 m gives depth 125 and z = -125 + 1000 = 875.
  const float z = std::trunc(-depth) + lake;
  // The finite test is needed because comparisons with NaN are false and would let it through.
  // Depth and z are both held to 32767: at scale 10, 3276.8 m makes 32768 and is refused.
  if (!std::isfinite(depth) || std::fabs(std::nearbyint(depth)) > 32767 || std::fabs(z) > 32767) {
    out.Message = "The depth does not fit the database (at most 3276.7 m inshore, 32767 m deep sea). "
                  "Manual point entry cancelled";
    out.Focus = "edtDepth";
    return out;
  }
  // The write gets the depth without the lake altitude, while the list entry below gets z, which
  // includes it. A null source ends like a failed write.
  if (!source_ || !source_->UpdateSounding(depth, static_cast<float>(x), static_cast<float>(y))) {
    out.Message = "The depth point was not stored; no point added.";
    out.Focus = "edtDepth";
    return out;
  }
  source_->AddManualSounding({static_cast<float>(x), static_cast<float>(y), z});
  out.Added = true;
  out.Status = "Depth point added.";
  out.Focus = "edtDepth";
  return out;
}

TMakePointOutcome TMakePointCore::AddRH(const std::string& latText, bool south, const std::string& lonText,
                                        bool west, const std::string& roughText, const std::string& hardText) {
  TMakePointOutcome out;
  double x = 0, y = 0, rough = 0, hard = 0;
  if (!position(latText, south, lonText, west, x, y, out)) return out;
  if (!ParseNumber(roughText, rough) || rough != std::trunc(rough) || rough < 0 || rough > 10000) {
    out.Message = "Invalid roughness value. Manual point entry cancelled";
    out.Focus = "edtRough";
    return out;
  }
  if (!ParseNumber(hardText, hard) || hard != std::trunc(hard) || hard < 0 || hard > 10000) {
    out.Message = "Invalid hardness value. Manual point entry cancelled";
    out.Focus = "edtHard";
    return out;
  }
  // Hardness precedes roughness here, but roughness comes first in the list entry below. The limit
  // of 10000 keeps both casts to 16 bits exact.
  if (!source_ || !source_->UpdateRoughness(0, 0, static_cast<float>(x), static_cast<float>(y), 1,
                                            static_cast<int16_t>(hard), static_cast<int16_t>(rough))) {
    out.Message = "The roughness/hardness point was not stored; no point added.";
    out.Focus = "edtRough";
    return out;
  }
  source_->AddManualRH({static_cast<float>(x), static_cast<float>(y), static_cast<int32_t>(rough),
                        static_cast<int32_t>(hard)});
  out.Added = true;
  out.Status = "Rough/Hard point added.";
  out.Focus = "edtRough";
  return out;
}

}  // namespace chart
