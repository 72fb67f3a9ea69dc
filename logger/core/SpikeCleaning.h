#pragma once
// What the cell writer hands the spike cleaning: one stored cell as a cleaning point, and the
// parameters of each cleaning level.
#include <cstdint>
#include <vector>

#include "Common/peano/Peano.h"
#include "platform/peano/PeanoCleanup.h"

namespace SvcThreads {

// A stored cell of `block`: its depth (metres, positive) in percent of the fetched range lo..hi
// (hi > lo), its centre's latitude and longitude and its count.
peano::TXPoint CleaningPoint(const TPeanoDataBase& coder, std::uint32_t block, std::int32_t pcode, double depth,
                             double lo, double hi, double count);

// The reach of a cell's neighbourhood in metres: the inshore database's or the deep-sea one's.
double CleaningRadius(bool fine);

// Cleans the points at a level (1 normal, 2 or more high; fine: the inshore database, depths in
// tenths of a metre, else whole metres) whose percent depths span lo..hi metres: the points to
// delete end at positions first..size-1; returns first.
// held[i] non-zero: the point's line goes on beyond it, so it is not judged yet. fresh, where
// given: fresh[i] non-zero for the points new or changed since these points were last cleaned;
// the others are judged only where one of those lies among their neighbours. A store kept between
// calls saves each call its storage for every point, and lets it judge only the window around
// the fresh points that their neighbours reach.
int CleanPoints(std::vector<peano::TXPoint>& points, int level, bool fine, double lo, double hi,
                const std::vector<char>* held = nullptr, const std::vector<char>* fresh = nullptr,
                peano::CleanupStore* store = nullptr);

}  // namespace SvcThreads
