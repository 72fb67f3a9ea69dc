#pragma once
// The controlled simulation: a vessel steaming a square spiral, and the sentences of one tick.

#include <string>
#include <vector>

namespace SimUtil {

struct TSpiralState {
  double latitude = 0, longitude = 0;  // degrees
  int direction = 1;                   // 1 north, 2 west, 3 south, 4 east
  int steps = 0;
  int legLength = 5;
  double step = 0.0001;  // degrees
};

// The program-wide spiral.
TSpiralState& Spiral();
void SetSimStart(double latitude, double longitude);
void NextSimulatedPosition(double& latitude, double& longitude, int& quadrant);
// The same on a given state.
void Advance(TSpiralState& s, double& latitude, double& longitude, int& quadrant);

// A GGA coordinate: whole degrees, minutes as "00.0000", a comma and the hemisphere letter;
// empty outside -90..90 (latitudes) or -180..180 (longitudes, after a value above 180 loses 360).
std::string GgaCoordinate(double value, bool latitude);

struct TQuadrant {
  std::string depth;  // the depth edit's text
  double roughness = 0, hardness = 0;
};

// One timer tick's feed: the depth and date sentences, then the roughness and hardness to inject,
// then the position sentence.
struct TSimTick {
  int quadrant = 0;
  std::vector<std::string> sentences;  // depth, date
  double roughness = 0, hardness = 0;
  std::string position;                // GGA
};
TSimTick ControlledSimTick(const TQuadrant quadrants[4], const std::string& pcTimeHhmmss);

}  // namespace SimUtil
