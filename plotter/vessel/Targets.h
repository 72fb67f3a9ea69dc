#pragma once
// Radar (ARPA) targets: the table of the targets on screen, the HUD text of the displayed
// target and where a target stands from the boat.
#include <array>
#include <cstdint>
#include <string>

struct TTargetReading;

namespace targets {

constexpr int kTableSize = 21;

// One entry: the values of the target's first report.
struct TTargetEntry {
  uint8_t Filled = 0;
  int16_t Number = 0;
  int16_t InUse = 0;
  float CpaTime = 0, Cpa = 0, Bearing = 0;
  char Kind = 'T';
  float Range = 0, Course = 0, Speed = 0;
};

class TTargetTable {
public:
  // The in-use entry of the target, or -1.
  int Find(int number) const;
  // Fills the first free entry; -1 when the table is full (the target is drawn, not remembered).
  int Add(const TTargetReading& r);
  void Clear();  // every entry free
  const TTargetEntry& Entry(int i) const { return entries_[size_t(i)]; }
  int InUseCount() const;

private:
  std::array<TTargetEntry, kTableSize> entries_{};
};

// "Spd:0.0kt Rng:0.0nm Brg:0 Hdg:0" LF CR " CPA:0.0nm CPAT:0.0m".
std::string TargetHudText(const TTargetReading& r);

// The target's position from the boat's: bearing rounded to whole degrees, range in nautical
// miles. False when the position cannot be computed.
bool TargetPosition(double boatLat, double boatLon, double bearing, double rangeNm, double& lat, double& lon);

// Direction of the target model for a course in degrees: x = cos(90 - c), z = -sin(90 - c).
void TargetDirection(double course, float& x, float& z);

}  // namespace targets
