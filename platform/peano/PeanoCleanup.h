#pragma once
// Spike detection over the stored soundings of one region: which cells hold a depth that does not
// fit the cells around them. Deterministic: the same points in the same order give the same
// result on every machine (no randomness, ties go to the lower index).
#include <cstdint>

namespace peano {

// One stored cell as the cleaner sees it.
struct TXPoint {
    float Latitude = 0;   // degrees
    float Longitude = 0;  // degrees
    float Depth = 0;      // percent of the region's depth range (0..100)
    float Count = 0;      // stored sample count
    std::int32_t Code = 0;  // the cell's stored PCODE: the caller deletes by it
};

inline constexpr int kXPArraySize = 8001;
// A cell whose count reached this is locked (the averaging caps counts there): never a spike.
inline constexpr float kLockedCount = 32767;

// Finds the spikes among points[0..n-1] and moves them to the end: on return the points kept are
// at 0..first-1 and the spikes at first..n-1 (both groups keep their relative order); n is not
// changed. `judged` receives the number of points that had enough neighbours to be judged.
//
// A point is judged against its neighbours: the other points within `radius` metres whose count
// is at least `minNeighbourCount`. With fewer than `minNeighbours` of them it is kept. Its
// deviation is the distance between its depth and the ground the neighbours describe: their
// least-squares plane at the point (their median where fewer than three points or a line give no
// plane), so that a slope is no deviation. It is a spike candidate when the deviation exceeds
//   - `deviationLimit` tenths of a percent of the depth range (the depths are percentages), and
//   - `spreadFactor` / 20 times the neighbours' median distance from that ground (80 gives 4
//     times, 50 gives 2.5 times), so that a point in rough ground, where the neighbours differ
//     among themselves, is not taken for a spike,
// and when it stands out from at least `standOutShare` percent of its neighbours: its distance
// from the ground exceeds theirs by more than the deviation limit, on the same side (a point at
// the foot of a step stands out from only part of them).
// Locked cells are never candidates. Candidates go in rounds: a candidate goes when no candidate
// neighbour deviates as much (a spike's neighbours look odd only because of it; two points that
// only disagree with each other both stay); the rest is judged again without the removed points,
// at most 16 rounds. At most `maxRemovedShare` percent of the points are removed: beyond that the
// region is more noise than spikes, and the remaining candidates stay.
//
// `mode` 1 is the only mode (spikes to the end). Non-finite values and n outside
// 0..kXPArraySize leave everything as it was with first = n.
void cleanup(int& n, TXPoint* points, float radius, float deviationLimit, float spreadFactor,
             float minNeighbourCount, float minNeighbours, float maxRemovedShare, float standOutShare,
             int mode, int& first, int& judged);

}  // namespace peano
