/*
 * Moves a simulated vessel along a widening square spiral and turns each step into NMEA sentences
 * plus roughness and hardness values. One program-wide state holds the spiral, so every tick goes
 * on from the last one until SetSimStart resets it.
 */
#include "instrumenthub/sim/SimUtil.h"

#include <cmath>
#include <cstdio>

#include "Common/geo/DegMin.h"

namespace SimUtil {

TSpiralState& Spiral() {
  static TSpiralState state;
  return state;
}

void SetSimStart(double latitude, double longitude) {
  TSpiralState& s = Spiral();
  // A fresh state also restores the northward direction and the leg of 5 steps.
  s = TSpiralState{};
  s.latitude = latitude;
  s.longitude = longitude;
}

void NextSimulatedPosition(double& latitude, double& longitude, int& quadrant) {
  Advance(Spiral(), latitude, longitude, quadrant);
}

void Advance(TSpiralState& s, double& latitude, double& longitude, int& quadrant) {
  const int c = ++s.steps;
  const double leg = s.legLength;
  switch (s.direction) {
    case 1:
      s.latitude += s.step;
      // The quadrant changes partway along a leg. On the first leg of 5 steps the limit is 1.67,
      // so step 1 is in quadrant 4 and steps 2 to 5 are in quadrant 1.
      quadrant = c >= leg / 3 ? 1 : 4;
      break;
    case 2:
      s.longitude -= s.step;
      quadrant = c >= leg / 3 ? 2 : 1;
      break;
    case 3:
      s.latitude -= s.step;
      quadrant = c >= leg / 2 ? 3 : 2;
      break;
    default:
      s.longitude += s.step;
      quadrant = c >= leg / 2 ? 4 : 3;
      break;
  }
  if (c == s.legLength) {
    s.steps = 0;
    // Growing after every second leg gives lengths of 5, 5, 10, 10, 15, 15, which keeps the spiral
    // from closing on itself.
    if (s.direction == 2 || s.direction == 4) s.legLength += 5;
    s.direction = s.direction % 4 + 1;
  }
  latitude = s.latitude;
  longitude = s.longitude;
}

std::string GgaCoordinate(double value, bool latitude) {
  // 185.5 becomes -174.5.
  if (!latitude && value > 180) value -= 360;
  if (!std::isfinite(value) || std::fabs(value) > (latitude ? 90 : 180)) return {};
  const auto dm = geo_detail::SplitDegMin(latitude, value, 4);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld%07.4f,%s", dm.degrees, dm.minutes, dm.letter);
  return buf;
}

TSimTick ControlledSimTick(const TQuadrant quadrants[4], const std::string& pcTimeHhmmss) {
  TSimTick t;
  double lat = 0, lon = 0;
  NextSimulatedPosition(lat, lon, t.quadrant);
  // Advance sets the quadrant to 1 to 4, hence the index less one.
  const TQuadrant& q = quadrants[t.quadrant - 1];
  t.sentences.push_back("$SDDBT,,," + q.depth + ",M,,F");
  t.sentences.push_back("$GPZDA," + pcTimeHhmmss + ",23,07,2006,-12,0");
  t.roughness = q.roughness;
  t.hardness = q.hardness;
  t.position = "$GPGGA,011944," + GgaCoordinate(lat, true) + "," + GgaCoordinate(lon, false) +
               ",1,7,1.7,0,M,19,M,,";
  return t;
}

}  // namespace SimUtil
