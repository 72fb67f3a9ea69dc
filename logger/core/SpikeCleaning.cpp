#include "logger/core/SpikeCleaning.h"

#include "Common/geo/Mercator.h"
#include "platform/peano/PeanoCurve.h"

namespace SvcThreads {

peano::TXPoint CleaningPoint(const TPeanoDataBase& coder, std::uint32_t block, std::int32_t pcode, double depth,
                             double lo, double hi, double count) {
    peano::TXPoint p;
    p.Depth = static_cast<float>((depth - lo) * 100.0 / (hi - lo));
    double cx = 0, cy = 0, lat = 0, lon = 0;
    coder.BlockCellToPosition(pcode, block, cx, cy);
    Mercator::EqualAreaToLatLong(cy, cx, lat, lon);
    p.Latitude = static_cast<float>(lat);
    p.Longitude = static_cast<float>(lon);
    p.Count = static_cast<float>(count);
    p.Code = pcode;  // the stored code itself: spikes are deleted by it
    return p;
}

double CleaningRadius(bool fine) { return fine ? 200.0 : 500.0; }

int CleanPoints(std::vector<peano::TXPoint>& points, int level, bool fine, double lo, double hi,
                const std::vector<char>* held, const std::vector<char>* fresh, peano::CleanupStore* store) {
    // Radius, deviation limit, noise factor, neighbour count, neighbours per side, largest share
    // removed, stand-out share.
    const float radius = static_cast<float>(CleaningRadius(fine));
    const float high[7] = {radius, 85, 50, 1, 1, 50, 30};
    const float normal[7] = {radius, 220, 80, 1, 2, 50, 80};
    const float* c = level >= 2 ? high : normal;
    int n = static_cast<int>(points.size()), first = n, unused = 0;
    const peano::DepthScale scale{lo, hi, fine ? 0.1 : 1.0};
    const char* hold = held && held->size() == points.size() ? held->data() : nullptr;
    const char* changed = fresh && fresh->size() == points.size() ? fresh->data() : nullptr;
    // A database's cells are those of a code of its level's bits and 32 more: the first one's side.
    const int bits = (fine ? TPeanoDataBase::kFineLevel : TPeanoDataBase::kCoarseLevel) + 32;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const double side = peano::pn2polar_lowleft(0, x0, y0, bits) && peano::pn2polar_topright(0, x1, y1, bits) ? x1 - x0 : 0.0;
    peano::cleanup(n, points.data(), c[0], c[1], c[2], c[3], c[4], c[5], c[6], 1, first, unused, &scale, hold, changed, store,
                   side);
    return first;
}

}  // namespace SvcThreads
