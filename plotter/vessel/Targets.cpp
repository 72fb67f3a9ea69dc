/*
 * Keeps radar targets in a fixed table searched by number, and turns a reading into HUD text, a
 * map position or a model direction without touching that table.
 */
#include "plotter/vessel/Targets.h"

#include <cmath>
#include <cstdio>

#include "Common/geo/uLLFunctions.h"
#include "Common/livedata/ShipDataX.h"

namespace targets {

int TTargetTable::Find(int number) const {
  for (int i = 0; i < kTableSize; ++i)
    if (entries_[size_t(i)].InUse && entries_[size_t(i)].Number == number) return i;
  return -1;
}

// Does not look for the number first, so call Find before it: a repeat would take a second slot.
int TTargetTable::Add(const TTargetReading& r) {
  for (int i = 0; i < kTableSize; ++i) {
    TTargetEntry& e = entries_[size_t(i)];
    if (e.InUse) continue;
    e.Filled = 1;
    e.InUse = 1;
    e.Number = int16_t(r.Number);
    e.CpaTime = float(r.TimeToCpa), e.Cpa = float(r.Cpa), e.Bearing = float(r.Bearing);
    e.Kind = 'T';
    e.Range = float(r.Range), e.Course = float(r.Heading), e.Speed = float(r.Speed);
    return i;
  }
  return -1;
}

void TTargetTable::Clear() { entries_.fill(TTargetEntry{}); }

int TTargetTable::InUseCount() const {
  int n = 0;
  for (const auto& e : entries_) n += e.InUse ? 1 : 0;
  return n;
}

std::string TargetHudText(const TTargetReading& r) {
  char buf[160];
  // Longer text is cut at 159 characters plus the terminator.
  std::snprintf(buf, sizeof buf, "Spd:%.1fkt Rng:%.1fnm Brg:%.0f Hdg:%.0f\n\r CPA:%.1fnm CPAT:%.1fm", r.Speed, r.Range,
                r.Bearing, r.Heading, r.Cpa, r.TimeToCpa);
  return buf;
}

bool TargetPosition(double boatLat, double boatLon, double bearing, double rangeNm, double& lat, double& lon) {
  const int b = int(std::lround(bearing));
  // A nautical mile is 1852 m: 2.5 nm goes in as 4630 m.
  const int code = uLLFunctions::DestinationPoint(b, lat, lon, boatLat, boatLon, rangeNm * 1852.0);
  return code == 0 || code == 25;
}

void TargetDirection(double course, float& x, float& z) {
  // Turns a clockwise-from-north course into a counterclockwise-from-east angle: course 90 gives
  // (1, 0), course 0 gives (0, -1), so north is -z.
  const double a = (90.0 - course) * M_PI / 180.0;
  x = float(std::cos(a));
  z = float(-std::sin(a));
}

}  // namespace targets
